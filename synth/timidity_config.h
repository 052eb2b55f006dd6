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

#include "host/regular_file.h"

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

// The largest configuration file read, and the most configuration text one
// read takes in with the files it sources. Real ones have a few hundred
// kilobytes (TimGM6mb's, the largest Debian ships, 230 KB).
inline constexpr std::uint64_t kMaxConfigFileBytes = std::uint64_t{4} << 20;
inline constexpr std::uint64_t kMaxConfigTextBytes = std::uint64_t{16} << 20;

// Reads a whole configuration file: a regular file (never waited on) of at
// most kMaxConfigFileBytes, or why not.
host::FileBytes ReadConfigFile(const std::string& path);

// Reads the bytes of a whole regular file (never waited on), of any size;
// nothing when it cannot be opened or read. For files the caller trusts, such
// as a test's own; the player reads with ReadConfigFile and ReadPatchFile, and
// host::ReadWholeFile reads a settings file as text.
std::optional<std::vector<std::uint8_t>> ReadTrustedFileBytes(const std::string& path);

// What a tri-state option of a patch line says: the instrument kind's default,
// or explicitly on or off.
enum class PatchFlag : std::int8_t { Default = -1, Off = 0, On = 1 };

// The preset of a SoundFont that a "%font FILE BANK PROG [KEY]" line names.
struct FontPreset {
  int bank = 0;     // SoundFont bank 0..128 (128 holds the drum kits)
  int program = 0;  // preset 0..127
  int key = -1;     // key of a drum kit played for the note; -1 = the note itself

  bool operator==(const FontPreset&) const = default;
};

// One patch line: the patch file name and its options.
struct PatchMapping {
  std::string name;  // as written in the configuration
  // Set for "%font" lines: `name` is then a SoundFont file (.sf2 or .sf3).
  std::optional<FontPreset> font;
  int amp = -1;   // amplification in percent (0..800), -1 = normalise the peak
  int note = -1;  // fixed note 0..127, -1 = the sample follows the key
  int pan = -1;   // 0 (left) .. 127 (right), -1 = the patch's own panning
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

// A "font exclude|order BANK [PROG [KEY]]" statement about the presets of the
// SoundFont read last. Bank 128 means drum kits: PROG is then the drum set,
// KEY the note.
struct FontRule {
  bool exclude = false;  // else it sets the order of the presets it matches
  int order = 0;
  int bank = 0;
  int program = -1;  // -1 = every program of the bank
  int key = -1;      // -1 = every key

  bool Matches(int bank, int program, int key) const;
  bool operator==(const FontRule&) const = default;
};

// A whole SoundFont read by "soundfont FILE [order=N] [amp=N] [cutoff=N]
// [reso=N]". Its presets play programs and drum notes: with order 0 before
// the GUS patch lines, with order 1 only where no patch line maps them.
struct SoundFontEntry {
  std::string name;  // as written
  int order = 0;
  int amp = 100;                // percent of the SoundFont's own level, 0..800
  bool cutoff = true;           // the presets' low-pass filters
  bool resonance = true;        // and their resonance
  std::vector<FontRule> rules;  // in the order written; a later rule wins

  // The order a preset is searched in, or -1 when it is excluded.
  int OrderOf(int bank, int program, int key) const;
  bool operator==(const SoundFontEntry&) const = default;
};

// The instrument mapping of a timidity.cfg (the TiMidity 0.2 language, with
// the SoundFont statements of TiMidity++; its other extra statements are
// recognised and skipped).
struct TimidityConfig {
  std::map<int, PatchTable> banks;     // melodic bank number 0..127 -> programs
  std::map<int, PatchTable> drumsets;  // drum set number 0..127 -> notes
  std::optional<PatchMapping> defaultPatch;
  std::vector<SoundFontEntry> soundFonts;  // in the order read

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
// dialects are skipped with one diagnostic per kind and file; after
// kMaxConfigDiagnostics diagnostics, the rest of the read gives none. So that
// files naming each other many times over cannot keep the reader busy for
// ever, "source" reads a file once per nesting depth (a file that the files
// of one depth source again is skipped), at most kMaxSourceDepth deep, and at
// most kMaxSourcedFiles files and kMaxConfigTextBytes of text in all; each of
// these skips is said once per read.
void ParseTimidityConfig(std::string_view text, const std::string& fileName,
                         const ConfigContext& context, TimidityConfig& config);

inline constexpr int kMaxSourceDepth = 50;
inline constexpr int kMaxSourcedFiles = 1000;
inline constexpr int kMaxConfigDiagnostics = 100;

}  // namespace synth
