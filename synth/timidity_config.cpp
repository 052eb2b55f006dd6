/*
 * Parses timidity.cfg text into a TimidityConfig and resolves patch files through a folder search
 * list. ParseTimidityConfig builds one ReadState and a FileReader for the top file; the reader
 * splits each line into words and dispatches on the first word, filling melodic banks, drumsets,
 * the default patch and the SoundFont list. Each "source" statement opens a nested FileReader on
 * the same ReadState, which carries the chain of open files, the limits on sourcing and the
 * running diagnostic count across the whole read. Each reader keeps its own line number, current
 * bank or drumset and once-per-file diagnostics. FindMelodic and FindDrum then look mappings up,
 * falling back to bank or drumset 0.
 */
#include "synth/timidity_config.h"

#include <charconv>
#include <filesystem>
#include <limits>
#include <set>
#include <system_error>
#include <utility>

namespace synth {

namespace {

// Uses the error_code overload, so a missing or unreadable path gives false instead of throwing.
bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Decimal integer with an optional sign; zero padding ("035") is decimal.
std::optional<int> ParseInt(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view digits = text;
  bool negative = false;
  if (digits.front() == '-' || digits.front() == '+') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // At most nine digits keeps the value below 2^31 - 1, so neither from_chars nor the negation can
  // overflow.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Trailing characters reject the whole word: "12abc" is no number.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return negative ? -value : value;
}

// A quoted word may be empty ("" or a quote cut off by the end of the line).
bool BeginsWith(const std::string& word, char c) {
  return !word.empty() && word.front() == c;
}

// '\n' is absent because Read already splits the text at newlines.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Splits a line into words. A word that begins with '#' ends the line (it is
// kept as the last word so that the caller can tell "#extension" apart); a
// word that begins with '"' runs to the closing quote.
std::vector<std::string> SplitWords(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    if (i >= line.size()) break;
    // A '#' only starts a comment at the beginning of a word; "a#b" stays one word.
    if (line[i] == '#') {
      std::size_t end = i;
      while (end < line.size() && !IsSpace(line[end])) ++end;
      words.emplace_back(line.substr(i, end - i));
      break;
    }
    if (line[i] == '"') {
      std::size_t close = line.find('"', i + 1);
      // An unclosed quote runs to the end of the line.
      if (close == std::string_view::npos) close = line.size();
      words.emplace_back(line.substr(i + 1, close - i - 1));
      // Text right after a closing quote starts a new word: `"a"b` gives "a" and "b". With an
      // unclosed quote, i passes the line's end and the loop stops.
      i = close + 1;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && !IsSpace(line[end])) ++end;
    words.emplace_back(line.substr(i, end - i));
    i = end;
  }
  return words;
}

// Shared by every FileReader of one ParseTimidityConfig call, so the limits and counters hold
// across all sourced files, not per file.
struct ReadState {
  const ConfigContext& context;
  TimidityConfig& config;
  std::vector<std::string> openFiles;  // the chain of files being read
  int sourced = 0;                     // files sourced so far in this read
  std::uint64_t textBytes = 0;         // bytes of the files sourced so far
  // Files read, by their path and nesting depth: a file is read once per depth.
  std::set<std::pair<std::string, std::size_t>> readAtDepth{};
  std::set<std::string> saidOnce{};  // kinds of "source" skipped, each said once per read
  int diagnostics = 0;               // given so far in this read
};

// Reads one file's text. bank_ and drums_ start at melodic bank 0 in every reader, so a sourced
// file neither inherits nor passes back its bank selection.
class FileReader {
 public:
  FileReader(ReadState& state, const std::string& fileName) : state_(state), fileName_(fileName) {}

  void Read(std::string_view text) {
    std::size_t start = 0;
    // Using <= reads a last line without a newline; text ending in '\n' yields one extra empty
    // line, which counts in the line numbers and is ignored.
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      ++lineNumber_;
      ReadLine(text.substr(start, end - start));
      start = end + 1;
    }
  }

 private:
  // The counter rises even without a callback, so the cap counts every problem. Problem number
  // kMaxConfigDiagnostics is shown with the note that more are hidden; later ones are dropped.
  void Diagnose(const std::string& message) {
    // A file that is no configuration at all (a picture named by mistake)
    // would give a line for nearly every line of it.
    if (++state_.diagnostics > kMaxConfigDiagnostics) return;
    if (!state_.context.diagnostics) return;
    if (state_.diagnostics == kMaxConfigDiagnostics) {
      state_.context.diagnostics(fileName_ + ":" + std::to_string(lineNumber_) + ": " + message +
                                 " (further problems of this configuration not shown)");
      return;
    }
    state_.context.diagnostics(fileName_ + ":" + std::to_string(lineNumber_) + ": " + message);
  }

  // One diagnostic for each kind of skipped "source" in the whole read.
  void DiagnoseOncePerRead(const std::string& kind, const std::string& message) {
    // saidOnce lives in the shared state, so this holds across all files of the read.
    if (state_.saidOnce.insert(kind).second) Diagnose(message);
  }

  // One diagnostic per kind of skipped statement or option in this file.
  void DiagnoseOnce(const std::string& kind, const std::string& message) {
    // diagnosedKinds_ belongs to this reader, so each sourced file may report the same kind once
    // more.
    if (diagnosedKinds_.insert(kind).second) Diagnose(message);
  }

  void ReadLine(std::string_view line) {
    std::vector<std::string> words = SplitWords(line);
    if (words.empty()) return;
    // SplitWords only ever leaves a '#' word last. "#extension" is diagnosed only when it stands
    // alone on its line; any other '#' word is a comment and is dropped.
    if (BeginsWith(words.back(), '#')) {
      if (words.size() == 1 && words[0] == "#extension") {
        DiagnoseOnce("#extension", "skipped unsupported statement \"#extension\"");
        return;
      }
      words.pop_back();
      if (words.empty()) return;
    }
    const std::string& keyword = words[0];
    if (keyword == "dir") {
      if (words.size() < 2) return Diagnose("\"dir\" without a folder");
      for (std::size_t i = 1; i < words.size(); ++i) {
        // Every folder is passed in order; without an addFolder callback the words are ignored.
        if (state_.context.addFolder) state_.context.addFolder(words[i]);
      }
    } else if (keyword == "source") {
      if (words.size() < 2) return Diagnose("\"source\" without a file name");
      // Each named file is read to its end at this point, before the rest of this line and file.
      for (std::size_t i = 1; i < words.size(); ++i) Source(words[i]);
    } else if (keyword == "bank" || keyword == "drumset") {
      std::optional<int> number = words.size() >= 2 ? ParseInt(words[1]) : std::nullopt;
      if (!number || *number < 0 || *number > 127) {
        return Diagnose("\"" + keyword + "\" needs a number 0..127");
      }
      drums_ = keyword == "drumset";
      // Applies to the program lines that follow in this file only.
      bank_ = *number;
    } else if (keyword == "default") {
      if (words.size() < 2) return Diagnose("\"default\" without a patch name");
      // A failed mapping leaves any earlier default in place.
      if (auto mapping = ReadMapping(words, 1)) state_.config.defaultPatch = std::move(*mapping);
    } else if (keyword == "soundfont") {
      ReadSoundFont(words);
    } else if (keyword == "font") {
      ReadFontRule(words);
    } else if (std::optional<int> number = ParseInt(keyword)) {
      if (*number < 0 || *number > 127) return Diagnose("program " + keyword + " outside 0..127");
      if (words.size() < 2) return Diagnose("program " + keyword + " without a patch name");
      std::optional<PatchMapping> mapping;
      if (words[1] == "%font") {
        mapping = ReadFontMapping(words);
      } else if (BeginsWith(words[1], '%')) {
        // Other '%' patch kinds are skipped, reported once per kind per file.
        return DiagnoseOnce(words[1], "skipped unsupported patch kind \"" + words[1] + "\"");
      } else {
        mapping = ReadMapping(words, 1);
      }
      if (mapping) {
        auto& tables = drums_ ? state_.config.drumsets : state_.config.banks;
        // A later line for the same bank and slot replaces the earlier mapping.
        tables[bank_].slots[static_cast<std::size_t>(*number)] = std::move(*mapping);
      }
    } else {
      DiagnoseOnce(keyword, "skipped unsupported statement \"" + keyword + "\"");
    }
  }

  // "N %font FILE BANK PROG [KEY] [options]".
  std::optional<PatchMapping> ReadFontMapping(const std::vector<std::string>& words) {
    std::vector<std::optional<int>> numbers;
    // words[3..5] are read as bank, program and optional key, stopping at the first non-number;
    // options start at next. For "0 %font a.sf2 0 5 amp=80", numbers becomes {0, 5} and next is 5,
    // so amp=80 is read as an option.
    std::size_t next = 3;
    for (; next < words.size() && next < 6; ++next) {
      std::optional<int> value = ParseInt(words[next]);
      if (!value) break;
      numbers.push_back(value);
    }
    if (words.size() < 3 || words[2].empty() || numbers.size() < 2) {
      Diagnose("\"%font\" needs a file, a bank and a program");
      return std::nullopt;
    }
    FontPreset preset;
    preset.bank = *numbers[0];
    preset.program = *numbers[1];
    if (numbers.size() > 2) preset.key = *numbers[2];
    // The bank may be 128, one above the program range; when no key is given, preset.key keeps
    // FontPreset's default.
    if (preset.bank < 0 || preset.bank > 128 || preset.program < 0 || preset.program > 127 ||
        preset.key < -1 || preset.key > 127) {
      Diagnose("\"%font\" bank, program or key out of range");
      return std::nullopt;
    }
    PatchMapping mapping;
    mapping.name = words[2];
    mapping.font = preset;
    for (std::size_t i = next; i < words.size(); ++i) ReadOption(words[i], mapping);
    return mapping;
  }

  // "soundfont FILE [order=N] [amp=N] [cutoff=0|1] [reso=0|1] [remove]".
  void ReadSoundFont(const std::vector<std::string>& words) {
    if (words.size() < 2 || words[1].empty()) return Diagnose("\"soundfont\" without a file name");
    auto& fonts = state_.config.soundFonts;
    SoundFontEntry entry;
    entry.name = words[1];
    bool remove = false;
    for (std::size_t i = 2; i < words.size(); ++i) {
      const std::string& word = words[i];
      if (word == "remove") {
        remove = true;
        continue;
      }
      const std::size_t equals = word.find('=');
      const std::string key = word.substr(0, equals);
      // Every value is 0 or more; -1 stands for a missing or bad one.
      const int value =
          equals == std::string::npos ? -1 : ParseInt(word.substr(equals + 1)).value_or(-1);
      const bool flag = value == 0 || value == 1;
      if (key == "order" && flag) {
        entry.order = value;
      } else if (key == "amp" && value >= 0 && value <= 800) {
        entry.amp = value;
      } else if (key == "cutoff" && flag) {
        entry.cutoff = value == 1;
      } else if (key == "reso" && flag) {
        entry.resonance = value == 1;
      } else {
        Diagnose("bad \"soundfont\" option \"" + word + "\"");
      }
    }
    // An earlier entry with the same name is dropped with its font rules, so repeating a soundfont
    // line moves it to the end with fresh rules, and "remove" only deletes it.
    std::erase_if(fonts, [&](const SoundFontEntry& font) { return font.name == entry.name; });
    if (!remove) fonts.push_back(std::move(entry));
  }

  // "font exclude BANK [PROG [KEY]]" or "font order N BANK [PROG [KEY]]",
  // about the SoundFont read last.
  void ReadFontRule(const std::vector<std::string>& words) {
    FontRule rule;
    // Numbers start at words[2] after "exclude" and at words[3] after "order N".
    std::size_t first = 2;
    if (words.size() >= 2 && words[1] == "order") {
      std::optional<int> order = words.size() >= 3 ? ParseInt(words[2]) : std::nullopt;
      if (!order || (*order != 0 && *order != 1)) return Diagnose("\"font order\" needs 0 or 1");
      rule.order = *order;
      first = 3;
    } else if (words.size() >= 2 && words[1] == "exclude") {
      rule.exclude = true;
    } else {
      return Diagnose("\"font\" needs \"exclude\" or \"order\"");
    }
    std::vector<int> numbers;
    for (std::size_t i = first; i < words.size(); ++i) {
      std::optional<int> value = ParseInt(words[i]);
      // A non-number or a fourth number rejects the whole statement.
      if (!value || numbers.size() == 3) return Diagnose("bad \"font\" statement");
      numbers.push_back(*value);
    }
    if (numbers.empty()) return Diagnose("\"font\" without a bank");
    rule.bank = numbers[0];
    if (numbers.size() > 1) rule.program = numbers[1];
    if (numbers.size() > 2) rule.key = numbers[2];
    if (rule.bank < 0 || rule.bank > 128 || rule.program < -1 || rule.program > 127 ||
        rule.key < -1 || rule.key > 127) {
      return Diagnose("\"font\" bank, program or key out of range");
    }
    // Checked only after parsing, so a malformed statement reports its own problem first. The rule
    // goes to whichever entry is last in the list now.
    if (state_.config.soundFonts.empty()) return Diagnose("\"font\" before any \"soundfont\"");
    state_.config.soundFonts.back().rules.push_back(rule);
  }

  // The patch name at words[first] and the options after it. Bad options are
  // skipped; the mapping stays.
  std::optional<PatchMapping> ReadMapping(const std::vector<std::string>& words,
                                          std::size_t first) {
    PatchMapping mapping;
    mapping.name = words[first];
    // An empty name comes from a quoted "" word.
    if (mapping.name.empty()) {
      Diagnose("empty patch name");
      return std::nullopt;
    }
    for (std::size_t i = first + 1; i < words.size(); ++i) ReadOption(words[i], mapping);
    return mapping;
  }

  void ReadOption(const std::string& word, PatchMapping& mapping) {
    std::size_t equals = word.find('=');
    if (equals == std::string::npos) {
      Diagnose("skipped \"" + word + "\": not an option");
      return;
    }
    std::string key = word.substr(0, equals);
    std::string value = word.substr(equals + 1);
    // A bad value is reported and skipped; the mapping keeps its other options.
    auto bad = [&] { Diagnose("bad value in \"" + word + "\""); };
    if (key == "amp") {
      std::optional<int> amp = ParseInt(value);
      if (!amp || *amp < 0 || *amp > 800) return bad();
      mapping.amp = *amp;
    } else if (key == "note") {
      std::optional<int> note = ParseInt(value);
      if (!note || *note < 0 || *note > 127) return bad();
      mapping.note = *note;
    } else if (key == "pan") {
      if (value == "center") {
        mapping.pan = 64;
      } else if (value == "left") {
        mapping.pan = 0;
      } else if (value == "right") {
        mapping.pan = 127;
      } else {
        // -100 (left) .. 100 (right) onto 0..127, as TiMidity maps it.
        std::optional<int> pan = ParseInt(value);
        if (!pan || *pan < -100 || *pan > 100) return bad();
        // Integer division truncates: -100 gives 0, 0 gives 63 (10000 / 157) and 100 gives 127
        // (20000 / 157).
        mapping.pan = (*pan + 100) * 100 / 157;
      }
    } else if (key == "keep" || key == "strip") {
      // "strip" sets a flag On and "keep" sets it Off. Only "strip" accepts "tail", so "keep=tail"
      // is a bad value.
      PatchFlag flag = key == "strip" ? PatchFlag::On : PatchFlag::Off;
      if (value == "loop") {
        mapping.stripLoop = flag;
      } else if (value == "env") {
        mapping.stripEnvelope = flag;
      } else if (value == "tail" && key == "strip") {
        mapping.stripTail = true;
      } else {
        return bad();
      }
    } else {
      // Unknown keys are skipped, reported once per key per file.
      DiagnoseOnce(key + "=", "skipped unsupported option \"" + key + "=\"");
    }
  }

  void Source(const std::string& name) {
    // openFiles already holds the top file, so a "source" in the top file has depth 1.
    const std::size_t depth = state_.openFiles.size();
    if (depth >= static_cast<std::size_t>(kMaxSourceDepth)) {
      return DiagnoseOncePerRead("depth", "\"source " + name + "\" nested more than " +
                                              std::to_string(kMaxSourceDepth) +
                                              " deep; skipped, and all others as deep");
    }
    // Both limits are checked before opening, and textBytes counts only files already read, so one
    // large file can take the total past kMaxConfigTextBytes.
    if (state_.sourced >= kMaxSourcedFiles || state_.textBytes >= kMaxConfigTextBytes) {
      return DiagnoseOncePerRead(
          "total", "more than " + std::to_string(kMaxSourcedFiles) + " files or " +
                       std::to_string(kMaxConfigTextBytes >> 20) + " MiB sourced; \"source " +
                       name + "\" and all later ones skipped");
    }
    // Counted before opening, so failed opens also use up the file limit.
    ++state_.sourced;
    if (!state_.context.openSource) return Diagnose("cannot open \"" + name + "\"");
    auto opened = state_.context.openSource(name);
    if (!opened) return Diagnose("cannot open \"" + name + "\"");
    // opened->second names the opened file; matching any file still open in the chain is a cycle.
    for (const std::string& open : state_.openFiles) {
      if (open == opened->second) {
        return Diagnose("\"" + name + "\" sources itself; skipped");
      }
    }
    // Files that each source the next one twice would otherwise be read
    // 2^depth times; a file read again at the same depth adds nothing new.
    if (!state_.readAtDepth.insert({opened->second, depth}).second) {
      return DiagnoseOncePerRead("repeat", "\"source " + name +
                                               "\" skipped: read already at this depth "
                                               "(and so are later repeats)");
    }
    state_.textBytes += opened->first.size();
    state_.openFiles.push_back(opened->second);
    FileReader nested(state_, opened->second);
    nested.Read(opened->first);
    state_.openFiles.pop_back();
  }

  ReadState& state_;
  std::string fileName_;
  int lineNumber_ = 0;
  bool drums_ = false;
  int bank_ = 0;
  std::set<std::string> diagnosedKinds_;
};

}  // namespace

void PatchSearchList::AddFront(const std::string& folder) {
  // An empty folder is ignored.
  if (folder.empty()) return;
  std::string cleaned = folder;
  while (cleaned.size() > 1 && cleaned.back() == '/') cleaned.pop_back();
  // Pushed to the front, so the folder added last is searched first.
  folders_.push_front(cleaned);
}

std::optional<std::string> PatchSearchList::Find(const std::string& name) const {
  if (name.empty()) return std::nullopt;
  // The name as written is tried first, relative to the working directory; an absolute name is
  // never tried inside the folders.
  if (IsRegularFile(name)) return name;
  if (name.front() == '/') return std::nullopt;
  for (const std::string& folder : folders_) {
    // Special-cased so the root folder gives "/name" and not "//name".
    std::string path = folder == "/" ? "/" + name : folder + "/" + name;
    if (IsRegularFile(path)) return path;
  }
  return std::nullopt;
}

std::optional<std::string> PatchSearchList::FindPatch(const std::string& name) const {
  if (auto path = Find(name)) return path;
  // Without a match, ".pat" is appended once, unless the name already ends in it.
  if (EndsWith(name, ".pat")) return std::nullopt;
  return Find(name + ".pat");
}

host::FileBytes ReadConfigFile(const std::string& path) {
  // Reads at most kMaxConfigFileBytes.
  return host::ReadRegularFile(path, kMaxConfigFileBytes);
}

std::optional<std::vector<std::uint8_t>> ReadTrustedFileBytes(const std::string& path) {
  // No size limit; only the bytes are kept, empty when the file cannot be read.
  return host::ReadRegularFile(path, std::numeric_limits<std::uint64_t>::max()).bytes;
}

bool FontRule::Matches(int bank, int program, int key) const {
  // A program or key below 0 matches any value; the bank must match exactly.
  return this->bank == bank && (this->program < 0 || this->program == program) &&
         (this->key < 0 || this->key == key);
}

int SoundFontEntry::OrderOf(int bank, int program, int key) const {
  int result = order;
  for (const FontRule& rule : rules) {
    // Rules are checked in order and the last match wins. With order 0 and the rules "order 1 0"
    // then "exclude 0 5", bank 0 program 5 gives -1 and program 6 gives 1.
    if (rule.Matches(bank, program, key)) result = rule.exclude ? -1 : rule.order;
  }
  return result;
}

int PatchTable::Count() const {
  int count = 0;
  for (const auto& slot : slots) count += slot.has_value();
  return count;
}

const PatchMapping* TimidityConfig::FindMelodic(int bank, int program) const {
  if (program < 0 || program > 127) return nullptr;
  // The requested bank first, then bank 0. When neither has the program, the default patch
  // answers. The pointer points into this config and stays valid only while the config is
  // unchanged.
  for (int b : {bank, 0}) {
    auto it = banks.find(b);
    if (it != banks.end() && it->second.slots[static_cast<std::size_t>(program)]) {
      return &*it->second.slots[static_cast<std::size_t>(program)];
    }
  }
  return defaultPatch ? &*defaultPatch : nullptr;
}

const PatchMapping* TimidityConfig::FindDrum(int drumset, int note) const {
  if (note < 0 || note > 127) return nullptr;
  // Same lookup as FindMelodic, but drums have no default patch to fall back on.
  for (int set : {drumset, 0}) {
    auto it = drumsets.find(set);
    if (it != drumsets.end() && it->second.slots[static_cast<std::size_t>(note)]) {
      return &*it->second.slots[static_cast<std::size_t>(note)];
    }
  }
  return nullptr;
}

void ParseTimidityConfig(std::string_view text, const std::string& fileName,
                         const ConfigContext& context, TimidityConfig& config) {
  // openFiles starts with the top file, so the top file sourcing itself is caught, and nesting
  // depth counts from 1.
  ReadState state{context, config, {fileName}};
  FileReader reader(state, fileName);
  reader.Read(text);
}

}  // namespace synth
