/*
 * Tests the TimidityConfig parser through Parse, which wires the three ConfigContext callbacks
 * into a Parsed record and serves "source" files from an in-memory map, so most cases never touch
 * the disk. The cases check patch lines and their options, bad lines that are skipped with exactly
 * one diagnostic each, other dialects reported once per kind and file, SoundFont statements,
 * nested sources and their limits, and lookup fallback. The PatchSearchList fixture builds a real
 * temporary tree to test folder search order. The last cases parse a corpus of real configurations
 * when it is present, and check that ReadConfigFile refuses anything but a small regular file.
 */
#include "synth/timidity_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/corpus.h"

namespace synth {
namespace {

// Parses text with a set of in-memory files for "source".
struct Parsed {
  // Filled in by ParseTimidityConfig; banks and drumsets map a bank or set number to a table whose
  // slots are indexed by program or note.
  TimidityConfig config;
  // Diagnostics in the order they were reported; most tests assert their exact count, because each
  // bad line must give exactly one.
  std::vector<std::string> diagnostics;
  // Folders passed to addFolder by dir lines, in the order given.
  std::vector<std::string> folders;
};

// The lambdas capture parsed and files by reference, so they are only valid during this call.
Parsed Parse(const std::string& text, const std::map<std::string, std::string>& files = {}) {
  Parsed parsed;
  ConfigContext context;
  context.diagnostics = [&](const std::string& d) { parsed.diagnostics.push_back(d); };
  context.addFolder = [&](const std::string& f) { parsed.folders.push_back(f); };
  context.openSource =
      [&](const std::string& name) -> std::optional<std::pair<std::string, std::string>> {
    auto it = files.find(name);
    // An unknown name yields nullopt, which the parser reports as one diagnostic and then goes on.
    if (it == files.end()) return std::nullopt;
    // The pair is the file's text and then its name.
    return std::make_pair(it->second, it->first);
  };
  // Every parse names its top file main.cfg: diagnostics must start with that name, and a source
  // line can reach the same name again through files.
  ParseTimidityConfig(text, "main.cfg", context, parsed.config);
  return parsed;
}

// Reads a slot directly, without FindMelodic's fallback to bank 0 or the default, so a test sees
// only what the lines themselves mapped; it returns nullptr when either the bank table or the slot
// is empty.
const PatchMapping* Melodic(const Parsed& p, int bank, int program) {
  auto it = p.config.banks.find(bank);
  if (it == p.config.banks.end()) return nullptr;
  const auto& slot = it->second.slots[static_cast<std::size_t>(program)];
  return slot ? &*slot : nullptr;
}

// Ends every line with a newline, so diagnostics print one per line in failure messages.
std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  return all;
}

TEST(TimidityConfigTest, PatchLinesAndTheirOptions) {
  auto mapping = [](std::string name) {
    PatchMapping m;
    m.name = std::move(name);
    return m;
  };
  struct Case {
    const char* text;
    // Chooses drumsets over banks; bank is then the drum set and program the note.
    bool drum;
    int bank, program;
    PatchMapping expected;
  };
  PatchMapping amped = mapping("Tone_000/005_Piano.pat");
  amped.amp = 50;
  amped.note = 60;
  PatchMapping left = mapping("x"), right = mapping("x"), center = mapping("x");
  PatchMapping full = mapping("x"), zero = mapping("x"), less = mapping("x");
  // Keywords map straight to MIDI pan values (left 0, center 64, right 127), while numbers from
  // -100 to 100 are scaled: 100 gives 127, -100 gives 0, and 0 gives 63, one below the center
  // keyword.
  left.pan = 0;
  right.pan = 127;
  center.pan = 64;
  full.pan = 127;
  zero.pan = 63;
  less.pan = 0;
  PatchMapping kept = mapping("x"), stripped = mapping("x");
  // keep= sets a flag to Off and strip= sets it to On; strip=tail is a plain bool with no keep=
  // form, and keep=tail is a bad line in the next test.
  kept.stripLoop = kept.stripEnvelope = PatchFlag::Off;
  stripped.stripLoop = stripped.stripEnvelope = PatchFlag::On;
  stripped.stripTail = true;
  PatchMapping kick = mapping("Drum_000/035_Kick_1.pat");
  kick.amp = 100;
  // Besides options, the cases cover tabs and leading spaces, trailing comments, CRLF line ends,
  // and quoted names that hold a space.
  const Case cases[] = {
      {"0 piano", false, 0, 0, mapping("piano")},
      {"bank 1\n5 Tone_000/005_Piano.pat amp=50 note=60", false, 1, 5, amped},
      {"drumset 0\n 035\tDrum_000/035_Kick_1.pat amp=100 \n", true, 0, 35, kick},
      {"7 x pan=left", false, 0, 7, left},
      {"7 x pan=right", false, 0, 7, right},
      {"7 x pan=center", false, 0, 7, center},
      {"7 x pan=100", false, 0, 7, full},
      {"7 x pan=0", false, 0, 7, zero},
      {"7 x pan=-100", false, 0, 7, less},
      {"7 x keep=loop keep=env", false, 0, 7, kept},
      {"7 x strip=loop strip=env strip=tail", false, 0, 7, stripped},
      {"\t7\tpiano\t# the piano", false, 0, 7, mapping("piano")},
      {"bank 2\r\n7 piano\r\n", false, 2, 7, mapping("piano")},
      {"7 \"grand piano.pat\" amp=10", false, 0, 7,
       [] {
         PatchMapping m;
         m.name = "grand piano.pat";
         m.amp = 10;
         return m;
       }()},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.text);
    EXPECT_TRUE(p.diagnostics.empty()) << c.text << "\n" << Joined(p.diagnostics);
    // A drum case looks its note up in drumsets, a melodic one its program in banks.
    const auto& tables = c.drum ? p.config.drumsets : p.config.banks;
    auto table = tables.find(c.bank);
    ASSERT_NE(table, tables.end()) << c.text;
    const auto& slot = table->second.slots[static_cast<std::size_t>(c.program)];
    ASSERT_TRUE(slot) << c.text;
    EXPECT_EQ(*slot, c.expected) << c.text;
  }
}

TEST(TimidityConfigTest, BadLinesAreSkippedWithADiagnosticEach) {
  struct Case {
    const char* text;
    bool mapped;  // program 0 of bank 0 still mapped (only the option dropped)
  };
  // Programs must lie in 0..127. A bad bank line leaves the bank at 0, so the next line still maps
  // there. A bad option drops only itself, and the mapping is kept.
  const Case cases[] = {
      {"128 x", false},
      {"-1 x", false},
      {"0", false},
      {"bank 200\n0 x", true},
      {"bank\n0 x", true},
      {"0 x amp=900", true},
      {"0 x amp=loud", true},
      {"0 x pan=mid", true},
      {"0 x pan=101", true},
      {"0 x keep=tail", true},
      {"0 x note=128", true},
      {"0 x loud", true},
      {"dir", false},
      {"source", false},
      {"drumset x\n0 x", true},
      // Empty quoted words, and quotes cut off by the end of the file.
      {"\"", false},
      {"0 \"\"", false},
      {"0 x \"", true},
      {"0 \"%font", false},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.text);
    EXPECT_EQ(p.diagnostics.size(), 1u) << c.text << "\n" << Joined(p.diagnostics);
    const PatchMapping* m = Melodic(p, 0, 0);
    EXPECT_EQ(m != nullptr, c.mapped) << c.text;
    if (m) {
      // -1 is amp's unset value, so a rejected amp= leaves no partial value behind.
      EXPECT_EQ(m->amp, -1) << c.text;
    }
    if (!p.diagnostics.empty()) {
      // rfind with position 0 checks for a prefix: every diagnostic begins with the file name and
      // a colon.
      EXPECT_EQ(p.diagnostics[0].rfind("main.cfg:", 0), 0u) << p.diagnostics[0];
    }
  }
}

TEST(TimidityConfigTest, OtherDialectsAreDiagnosedOncePerKindAndFile) {
  const std::string text =
      "opt EFreverb=d\nopt s32kHz\n"
      "#extension altassign 1\n#extension comm 3 x\n"
      "0 %sample a.wav\n1 %sample b.wav\n"
      "2 x chorus=10 reverb=3\n3 y chorus=20\n"
      "map gm2 0 0 0 0\n"
      "source other.cfg\n";
  // Counting is per file, so opt in other.cfg gives a seventh diagnostic even though the main file
  // already reported opt.
  const std::string other = "opt p32a\n";
  Parsed p = Parse(text, {{"other.cfg", other}});
  // opt, #extension, %sample, chorus=, reverb=, map; then opt again in the
  // other file.
  EXPECT_EQ(p.diagnostics.size(), 7u) << Joined(p.diagnostics);
  ASSERT_NE(Melodic(p, 0, 2), nullptr);
  // chorus= and reverb= are reported but the patch is still mapped; only %sample lines map
  // nothing.
  EXPECT_EQ(Melodic(p, 0, 2)->name, "x");
  EXPECT_EQ(Melodic(p, 0, 0), nullptr);  // %sample patches are not mapped
}

TEST(TimidityConfigTest, SoundFontStatementsAndFontLines) {
  Parsed p = Parse(
      "soundfont \"a font.sf2\" order=1 amp=50 cutoff=0 reso=0\n"
      "font exclude 0 5\nfont order 0 128 0 35\n"
      "soundfont b.sf2\nsoundfont c.sf2\nsoundfont b.sf2 remove\n"
      "bank 8\n4 %font \"a font.sf2\" 8 4 amp=42 pan=0\n"
      "drumset 0\n36 %font c.sf2 128 0 35 note=40\n");
  EXPECT_TRUE(p.diagnostics.empty()) << Joined(p.diagnostics);
  // b.sf2 is added and then removed, so only a and c remain, in the order they were declared.
  ASSERT_EQ(p.config.soundFonts.size(), 2u);
  const SoundFontEntry& a = p.config.soundFonts[0];
  EXPECT_EQ(a.name, "a font.sf2");
  EXPECT_EQ(a.order, 1);
  EXPECT_EQ(a.amp, 50);
  // cutoff=0 and reso=0 turn these flags off.
  EXPECT_FALSE(a.cutoff);
  EXPECT_FALSE(a.resonance);
  // OrderOf takes bank, preset and note (-1 for melodic); "font exclude 0 5" gives -1 for bank 0
  // preset 5, and "font order 0 128 0 35" gives order 0 to drum bank 128, preset 0, note 35 only.
  EXPECT_EQ(a.OrderOf(0, 5, -1), -1);   // excluded
  EXPECT_EQ(a.OrderOf(0, 6, -1), 1);    // the font's own order
  EXPECT_EQ(a.OrderOf(128, 0, 35), 0);  // one drum moved before the patches
  EXPECT_EQ(a.OrderOf(128, 0, 36), 1);
  EXPECT_EQ(p.config.soundFonts[1].name, "c.sf2");  // b.sf2 was removed
  EXPECT_EQ(p.config.soundFonts[1].order, 0);

  const PatchMapping* strings = Melodic(p, 8, 4);
  ASSERT_NE(strings, nullptr);
  EXPECT_EQ(strings->name, "a font.sf2");
  // A melodic %font line sets a bank and preset with no note; the drum line at 207 also carries
  // note 35.
  EXPECT_EQ(strings->font, (FontPreset{8, 4, -1}));
  EXPECT_EQ(strings->amp, 42);
  // pan=0 becomes 63, the same scaling as on plain patch lines.
  EXPECT_EQ(strings->pan, 63);
  const auto& kick = p.config.drumsets.at(0).slots[36];
  ASSERT_TRUE(kick);
  EXPECT_EQ(kick->font, (FontPreset{128, 0, 35}));
  EXPECT_EQ(kick->note, 40);
}

TEST(TimidityConfigTest, BadSoundFontStatementsAreSkippedWithADiagnosticEach) {
  struct Case {
    const char* text;
    std::size_t fonts;  // soundfont entries kept
  };
  // A font line needs an earlier soundfont to attach to, and its numbers must be in range. A %font
  // bank of 129 or a preset of 128 is rejected, as is a missing preset.
  const Case cases[] = {
      {"soundfont", 0},
      {"soundfont a.sf2 order=2", 1},
      {"soundfont a.sf2 amp=900", 1},
      {"soundfont a.sf2 loud", 1},
      {"font exclude 0", 0},  // no soundfont yet
      {"soundfont a.sf2\nfont 0 0", 1},
      {"soundfont a.sf2\nfont exclude", 1},
      {"soundfont a.sf2\nfont exclude 129", 1},
      {"soundfont a.sf2\nfont order 2 0", 1},
      {"soundfont a.sf2\nfont exclude 0 1 2 3", 1},
      {"0 %font a.sf2 0", 0},
      {"0 %font a.sf2 0 128", 0},
      {"0 %font a.sf2 129 0", 0},
      {"0 %font", 0},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.text);
    EXPECT_EQ(p.diagnostics.size(), 1u) << c.text << "\n" << Joined(p.diagnostics);
    EXPECT_EQ(p.config.soundFonts.size(), c.fonts) << c.text;
    if (!p.config.soundFonts.empty()) {
      // No malformed font line adds a rule to the font that was kept.
      EXPECT_TRUE(p.config.soundFonts[0].rules.empty()) << c.text;
    }
    EXPECT_EQ(Melodic(p, 0, 0), nullptr) << c.text;
  }
}

TEST(TimidityConfigTest, CommentsAndBlankLines) {
  // # starts a comment at the start of a line or after whitespace; inside a word it is kept, and
  // #opt is a plain comment, not the #extension dialect.
  Parsed p = Parse("# comment\n\n   \n#opt x\n0 piano # trailing\n1 organ#not-a-comment\n");
  EXPECT_TRUE(p.diagnostics.empty()) << Joined(p.diagnostics);
  ASSERT_TRUE(Melodic(p, 0, 0) && Melodic(p, 0, 1));
  EXPECT_EQ(Melodic(p, 0, 0)->name, "piano");
  EXPECT_EQ(Melodic(p, 0, 1)->name, "organ#not-a-comment");
}

TEST(TimidityConfigTest, DirAddsEveryFolderInOrder) {
  // One dir line may name several folders; each goes to addFolder in turn.
  Parsed p = Parse("dir /a /b\ndir c\n");
  EXPECT_EQ(p.folders, (std::vector<std::string>{"/a", "/b", "c"}));
}

TEST(TimidityConfigTest, SourceReadsNestedFilesWithTheirOwnBank) {
  Parsed p = Parse("bank 1\nsource inner.cfg\n5 after\n",
                   {{"inner.cfg", "0 inner\nbank 3\n1 deeper\nsource deepest.cfg\n"},
                    {"deepest.cfg", "2 last\n"}});
  EXPECT_TRUE(p.diagnostics.empty()) << Joined(p.diagnostics);
  EXPECT_NE(Melodic(p, 0, 0), nullptr);  // a sourced file starts in bank 0
  EXPECT_NE(Melodic(p, 3, 1), nullptr);
  EXPECT_NE(Melodic(p, 0, 2), nullptr);
  EXPECT_NE(Melodic(p, 1, 5), nullptr);  // the outer file's bank is kept
}

TEST(TimidityConfigTest, SourceLoopsAndDeepChainsEnd) {
  // main.cfg sourcing itself gives one diagnostic, and the line after the source is still parsed.
  Parsed self = Parse("source main.cfg\n0 x\n", {{"main.cfg", "source main.cfg\n"}});
  EXPECT_EQ(self.diagnostics.size(), 1u) << Joined(self.diagnostics);
  EXPECT_NE(Melodic(self, 0, 0), nullptr);

  Parsed mutual = Parse("source a\n", {{"a", "source b\n0 a\n"}, {"b", "source a\n1 b\n"}});
  EXPECT_EQ(mutual.diagnostics.size(), 1u) << Joined(mutual.diagnostics);
  EXPECT_NE(Melodic(mutual, 0, 0), nullptr);
  EXPECT_NE(Melodic(mutual, 0, 1), nullptr);

  std::map<std::string, std::string> chain;
  // The chain f0..f99 hits the 50-deep limit before reaching f100, which is absent from the map,
  // so the depth message is the only one.
  for (int i = 0; i < 100; ++i) {
    chain["f" + std::to_string(i)] = "source f" + std::to_string(i + 1) + "\n";
  }
  Parsed deep = Parse("source f0\n", chain);
  ASSERT_EQ(deep.diagnostics.size(), 1u) << Joined(deep.diagnostics);
  EXPECT_NE(deep.diagnostics[0].find("nested more than 50 deep"), std::string::npos)
      << deep.diagnostics[0];

  // Files that each source the next one twice, 30 deep: 2^30 reads if every
  // "source" were followed; each file is read once.
  std::map<std::string, std::string> doubled;
  for (int i = 0; i < 30; ++i) {
    const std::string next = "g" + std::to_string(i + 1);
    doubled["g" + std::to_string(i)] = "source " + next + "\nsource " + next + "\n";
  }
  // Only the deepest file maps anything, so program 0 proves the chain was followed to its end.
  doubled["g30"] = "0 x\n";
  Parsed fanned = Parse("source g0\n1 y\n", doubled);
  ASSERT_EQ(fanned.diagnostics.size(), 1u) << Joined(fanned.diagnostics);
  EXPECT_NE(fanned.diagnostics[0].find("read already at this depth"), std::string::npos)
      << fanned.diagnostics[0];
  EXPECT_NE(Melodic(fanned, 0, 0), nullptr);
  EXPECT_NE(Melodic(fanned, 0, 1), nullptr);  // the line after the skipped sources

  // Many different files: the total is bounded too, with one diagnostic.
  std::map<std::string, std::string> wide;
  std::string many;
  // 1100 distinct files exceed the 1000-file total; the single diagnostic shows later sources are
  // refused without a message each.
  for (int i = 0; i < 1100; ++i) {
    wide["w" + std::to_string(i)] = "0 x\n";
    many += "source w" + std::to_string(i) + "\n";
  }
  Parsed widened = Parse(many + "1 y\n", wide);
  ASSERT_EQ(widened.diagnostics.size(), 1u) << Joined(widened.diagnostics);
  EXPECT_NE(widened.diagnostics[0].find("more than 1000 files"), std::string::npos)
      << widened.diagnostics[0];
  EXPECT_NE(Melodic(widened, 0, 1), nullptr);

  // A missing source costs one diagnostic and does not end parsing.
  Parsed missing = Parse("source nowhere.cfg\n0 x\n");
  EXPECT_EQ(missing.diagnostics.size(), 1u);
  EXPECT_NE(Melodic(missing, 0, 0), nullptr);
}

TEST(TimidityConfigTest, LookupFallsBackToBankZeroThenDefaultAndDrumSetZero) {
  // FindMelodic falls back from an unmapped bank to bank 0 and then to the default line; FindDrum
  // falls back to drum set 0 but has no default, and program 128 is out of range.
  Parsed p = Parse("bank 0\n1 one\nbank 8\n1 eight\ndrumset 0\n35 kick\ndefault piano amp=20\n");
  ASSERT_NE(p.config.FindMelodic(8, 1), nullptr);
  EXPECT_EQ(p.config.FindMelodic(8, 1)->name, "eight");
  EXPECT_EQ(p.config.FindMelodic(121, 1)->name, "one");
  EXPECT_EQ(p.config.FindMelodic(121, 2)->name, "piano");
  EXPECT_EQ(p.config.FindMelodic(121, 2)->amp, 20);
  EXPECT_EQ(p.config.FindDrum(25, 35)->name, "kick");
  EXPECT_EQ(p.config.FindDrum(0, 36), nullptr);
  EXPECT_EQ(p.config.FindMelodic(0, 128), nullptr);
}

class PatchSearchListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/melodeck-search-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* folder : {"/a", "/b", "/c"}) std::filesystem::create_directory(root_ + folder);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // Writes a one-byte file at root_ plus path.
  void Touch(const std::string& path) { std::ofstream(root_ + path) << "x"; }
  std::string root_;
};

TEST_F(PatchSearchListTest, ExactNameFirstThenNewestFolderFirst) {
  Touch("/a/piano.pat");
  Touch("/b/piano.pat");
  Touch("/b/organ");
  Touch("/b/organ.pat");
  Touch("/c/guitar.pat");
  PatchSearchList list;
  // AddFront puts each folder before the earlier ones, so the search order here is c, b, a.
  list.AddFront(root_ + "/a");
  // A trailing slash is accepted, and the result still joins to a single slash.
  list.AddFront(root_ + "/b/");
  list.AddFront(root_ + "/c");
  EXPECT_EQ(list.Find("piano.pat"), root_ + "/b/piano.pat");
  EXPECT_EQ(list.FindPatch("piano"), root_ + "/b/piano.pat");
  // The name as given is searched everywhere before ".pat" is tried.
  EXPECT_EQ(list.FindPatch("organ"), root_ + "/b/organ");
  EXPECT_EQ(list.FindPatch("guitar"), root_ + "/c/guitar.pat");
  // Exact paths win over the folders; absolute names are only tried as written.
  EXPECT_EQ(list.Find(root_ + "/a/piano.pat"), root_ + "/a/piano.pat");
  // An absolute name is not searched under the folders, so /piano.pat is not found under root_.
  EXPECT_EQ(list.Find("/piano.pat"), std::nullopt);
  // Rebuilds root_ as an absolute path, so FindPatch tries the name as written and then adds .pat
  // to it.
  EXPECT_EQ(list.FindPatch("/" + root_.substr(1) + "/a/piano"), root_ + "/a/piano.pat");
  // Folders are not files.
  list.AddFront(root_);
  EXPECT_EQ(list.Find("a"), std::nullopt);
  EXPECT_EQ(list.FindPatch("missing"), std::nullopt);
}

TEST(TimidityConfigCorpusTest, EveryCorpusConfigurationParses) {
  const std::string folder = support::CorpusFolder("patches/cfg");
  // The corpus is optional, so without it the test is skipped rather than failed.
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << folder << " is not present";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    auto bytes = ReadTrustedFileBytes(entry.path().string());
    ASSERT_TRUE(bytes) << entry.path();
    Parsed p = Parse(std::string(bytes->begin(), bytes->end()));
    ++files;
    // No diagnostic repeats within one file (unknown kinds are reported once).
    std::map<std::string, int> seen;
    for (const std::string& d : p.diagnostics) {
      // Drops the text up to the first ": ", so the same message from different lines compares
      // equal.
      std::string message = d.substr(d.find(": ") + 2);
      // Only unsupported-kind messages must be unique; other diagnostics may repeat.
      if (message.find("unsupported") != std::string::npos) {
        EXPECT_EQ(++seen[message], 1) << entry.path() << ": " << message;
      }
    }
    int melodic = 0, drums = 0;
    for (const auto& [bank, table] : p.config.banks) melodic += table.Count();
    for (const auto& [set, table] : p.config.drumsets) drums += table.Count();
    const std::string name = entry.path().filename().string();
    if (name.find("freepats") != std::string::npos || name == "debian-wildmidi.cfg") {
      // Freepats maps a little over half of the General MIDI programs.
      EXPECT_GE(melodic, 60) << name;
      EXPECT_LE(melodic, 128) << name;
      EXPECT_GE(drums, 40) << name;
    }
    if (name.find("fluidr3") != std::string::npos || name == "debian-timgm6mb.cfg") {
      // Every line maps a SoundFont preset ("%font"); the GS file adds
      // variation banks and drum sets to the GM one.
      EXPECT_GE(melodic, name == "debian-fluidr3_gs.cfg" ? 30 : 128) << name;
      EXPECT_GE(drums, 40) << name;
      EXPECT_TRUE(p.diagnostics.empty()) << name << "\n" << Joined(p.diagnostics);
      for (const auto& [bank, table] : p.config.banks) {
        for (const auto& slot : table.slots) {
          if (slot) {
            // Every melodic slot in these files must come from a %font line.
            EXPECT_TRUE(slot->font) << name << " bank " << bank << ": " << slot->name;
          }
        }
      }
    }
    if (name == "kingbonj-eawpats.cfg") {
      EXPECT_GE(melodic, 128) << name;
      EXPECT_GE(drums, 100) << name;
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace synth

namespace synth {
namespace {

// A configuration named by mistake or malice is refused at once with its
// reason, never waited on or read without end.
TEST(TimidityConfigFileTest, OnlyABoundedRegularFileIsRead) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("melodeck-cfg-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string fifo = (dir / "fifo.cfg").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = (dir / "large.cfg").string();
  {
    std::ofstream file(large);
    file << "dir /usr/share/midi/freepats\n";
  }
  // Extends the file to one byte over kMaxConfigFileBytes without writing its contents.
  std::filesystem::resize_file(large, kMaxConfigFileBytes + 1);  // sparse
  const std::string small = (dir / "small.cfg").string();
  {
    std::ofstream file(small);
    file << "dir /x\n";
  }
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {large, "larger than 4 MiB"},
      {dir.string(), "is a folder"},
      {small, ""},
  };
  for (const auto& c : cases) {
    const host::FileBytes read = ReadConfigFile(c.path);
    EXPECT_EQ(read.error, c.error) << c.path;
    // Bytes are present exactly when the error is empty.
    EXPECT_EQ(read.bytes.has_value(), c.error.empty()) << c.path;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace synth
