#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace synth {

// The folders where patch and configuration files are looked for.
//
// A name is tried exactly as written first, then in each folder, most recently
// added first. A name that begins with '/' is only tried as written. Not
// thread-safe; one owner.
class PatchSearchList {
 public:
  // Puts a folder at the front of the list (an empty folder is ignored; a
  // trailing '/' is dropped).
  void AddFront(const std::string& folder);

  // The path of the first regular file that the name finds, or nothing.
  std::optional<std::string> Find(const std::string& name) const;

  // Like Find, but when nothing is found and the name does not end in ".pat",
  // the whole search is repeated with ".pat" appended.
  std::optional<std::string> FindPatch(const std::string& name) const;

  // Most recently added first.
  const std::deque<std::string>& folders() const { return folders_; }

 private:
  std::deque<std::string> folders_;
};

// Reads a whole file; nothing when it cannot be opened or read.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path);

// What a tri-state option of a patch line says: the instrument kind's default,
// or explicitly on or off.
enum class PatchFlag : std::int8_t { Default = -1, Off = 0, On = 1 };

// One patch line: the patch file name and its options.
struct PatchMapping {
  std::string name;  // as written in the configuration
  int amp = -1;      // amplification in percent (0..800), -1 = normalise the peak
  int note = -1;     // fixed note 0..127, -1 = the sample follows the key
  int pan = -1;      // 0 (left) .. 127 (right), -1 = the patch's own panning
  PatchFlag stripLoop = PatchFlag::Default;      // On = strip the loop, Off = keep it
  PatchFlag stripEnvelope = PatchFlag::Default;  // On = strip the envelope, Off = keep it
  bool stripTail = false;                        // cut the sample after its loop

  bool operator==(const PatchMapping&) const = default;
};

// 128 slots: programs of a melodic bank, or notes of a drum set.
struct PatchTable {
  std::array<std::optional<PatchMapping>, 128> slots;
  int Count() const;
};

// The instrument mapping of a timidity.cfg (the TiMidity 0.2 language, with
// the later dialect's extra statements recognised and skipped).
struct TimidityConfig {
  std::map<int, PatchTable> banks;     // melodic bank number 0..127 -> programs
  std::map<int, PatchTable> drumsets;  // drum set number 0..127 -> notes
  std::optional<PatchMapping> defaultPatch;

  // The mapping for a melodic program: its bank, else bank 0, else the
  // default patch. Nothing when none of them is mapped.
  const PatchMapping* FindMelodic(int bank, int program) const;
  // The mapping for a drum note: its set, else set 0.
  const PatchMapping* FindDrum(int drumset, int note) const;
};

// Environment of a configuration read.
struct ConfigContext {
  // Receives one-line diagnostics.
  std::function<void(const std::string&)> diagnostics;
  // Opens a file named by "source" (through the search list, in real use).
  // Returns its text and the path it was found at; nothing when not found.
  std::function<std::optional<std::pair<std::string, std::string>>(const std::string&)> openSource;
  // Called for every folder of a "dir" statement, in the order written.
  std::function<void(const std::string&)> addFolder;
};

// Reads configuration text into `config`, adding to what it already holds.
// `fileName` names the text in diagnostics and guards against a file that
// sources itself. Bad lines are skipped with a diagnostic; statements of other
// dialects are skipped with one diagnostic per kind and file. Nested "source"
// statements go at most kMaxSourceDepth deep, and one read sources at most
// kMaxSourcedFiles files in all (one diagnostic when the rest are skipped), so
// that files naming each other many times over cannot keep the reader busy
// for ever.
void ParseTimidityConfig(std::string_view text, const std::string& fileName,
                         const ConfigContext& context, TimidityConfig& config);

inline constexpr int kMaxSourceDepth = 50;
inline constexpr int kMaxSourcedFiles = 1000;

}  // namespace synth
