// The timidity.cfg reader as the instrument bank calls it. "source" opens
// files of a fixed in-memory set, never a file outside: the fuzzed text
// itself under its own name (a file that sources itself), a second fuzzed
// text (the part of the input after its first NUL byte), a fixed
// configuration in the style of freepats.cfg, and a chain of files each
// sourcing the next (deeper than the nesting limit).
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <map>
#include <utility>

#include "fuzz/fuzz_check.h"
#include "synth/timidity_config.h"

namespace {

constexpr std::string_view kFixed =
    "# a configuration as distributions ship them\n"
    "dir /usr/share/midi/freepats\n"
    "bank 0\n"
    "0 Tone_000/000_Acoustic_Grand_Piano.pat amp=120 pan=center\n"
    "25 Tone_000/025_Steel_String_Guitar.pat keep=loop keep=env\n"
    "drumset 0\n"
    "35 Drum_000/035_Kick_1.pat note=36 strip=tail\n"
    "source chain0.cfg\n";

void CheckMapping(const synth::PatchMapping& mapping) {
  FUZZ_CHECK(!mapping.name.empty());
  FUZZ_CHECK(mapping.amp >= -1 && mapping.amp <= 800);
  FUZZ_CHECK(mapping.note >= -1 && mapping.note <= 127);
  FUZZ_CHECK(mapping.pan >= -1 && mapping.pan <= 127);
}

void CheckTables(const std::map<int, synth::PatchTable>& tables) {
  for (const auto& [number, table] : tables) {
    FUZZ_CHECK(number >= 0 && number <= 127);
    for (const auto& slot : table.slots) {
      if (slot) CheckMapping(*slot);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view main = input.substr(0, split);
  const std::string_view second = split == std::string_view::npos ? "" : input.substr(split + 1);

  synth::ConfigContext context;
  context.diagnostics = [](const std::string& message) {
    FUZZ_CHECK(!message.empty() && message.find('\n') == std::string::npos);
  };
  synth::PatchSearchList folders;  // as the instrument bank keeps them
  context.addFolder = [&](const std::string& folder) { folders.AddFront(folder); };
  context.openSource =
      [&](const std::string& name) -> std::optional<std::pair<std::string, std::string>> {
    if (name == "timidity.cfg") return std::make_pair(std::string(main), "/fuzz/timidity.cfg");
    if (name == "second.cfg") return std::make_pair(std::string(second), "/fuzz/second.cfg");
    if (name == "freepats.cfg") return std::make_pair(std::string(kFixed), "/fuzz/freepats.cfg");
    int link = 0;
    if (name.starts_with("chain") && name.ends_with(".cfg")) {
      const std::string_view digits = std::string_view(name).substr(5, name.size() - 9);
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), link);
      if (error == std::errc() && end == digits.data() + digits.size() && link >= 0 && link < 100) {
        return std::make_pair("source chain" + std::to_string(link + 1) + ".cfg\n1 chained",
                              "/fuzz/chain" + std::to_string(link) + ".cfg");
      }
    }
    return std::nullopt;
  };

  synth::TimidityConfig config;
  synth::ParseTimidityConfig(main, "/fuzz/timidity.cfg", context, config);

  // An empty folder is ignored and a trailing '/' dropped.
  for (const std::string& folder : folders.folders()) {
    FUZZ_CHECK(!folder.empty() && (folder == "/" || folder.back() != '/'));
  }
  CheckTables(config.banks);
  CheckTables(config.drumsets);
  if (config.defaultPatch) CheckMapping(*config.defaultPatch);
  // The lookups the bank makes for a song.
  for (int bank : {0, 1, 127, 128}) {
    for (int program : {-1, 0, 35, 127, 128}) {
      if (const synth::PatchMapping* m = config.FindMelodic(bank, program)) CheckMapping(*m);
      if (const synth::PatchMapping* m = config.FindDrum(bank, program)) CheckMapping(*m);
    }
  }
  return 0;
}
