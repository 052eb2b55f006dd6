/*
 * Tests InstrumentBank end to end through FluidSynth. The fixture writes patch files and a
 * TiMidity-style configuration into a temporary folder, and the bank reads it. Each song follows
 * the same order: AttachTo a fresh synth, LoadInstruments for the song's uses, play notes, stop
 * all sounds, render a block, UnloadInstruments. Rendered notes are checked for pitch by
 * autocorrelation and for level by peak. Further tests cover routing between patches and
 * SoundFonts, fallback banks, and the notices and diagnostics the bank reports through its two
 * callbacks.
 */
#include "synth/instrument_bank.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/synth/gus_patch_builder.h"
#include "tests/synth/sound_font_builder.h"

namespace synth {
namespace {

constexpr int kRate = 44100;
constexpr const char* kTimGm6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// The pitch of a tone by autocorrelation: the first lag whose correlation
// comes close to the best one, refined by a parabola through its neighbours.
double MeasureHz(const std::vector<float>& signal) {
  // Lags run from 22 to 882 frames, tones of about 2000 Hz down to 50 Hz. The signal must be
  // longer than maxLag + 1 frames, because n leaves room for the largest lag read.
  const int minLag = kRate / 2000, maxLag = kRate / 50;
  const int n = static_cast<int>(signal.size()) - maxLag - 1;
  std::vector<double> correlation(static_cast<std::size_t>(maxLag) + 2, 0.0);
  double best = 0.0;
  // One lag on each side of the searched range is computed as well, so every candidate has both
  // neighbours for the parabola.
  for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += signal[i] * signal[i + lag];
    correlation[static_cast<std::size_t>(lag)] = sum;
    if (lag >= minLag && lag <= maxLag) best = std::max(best, sum);
  }
  for (int lag = minLag; lag <= maxLag; ++lag) {
    const double a = correlation[lag - 1], b = correlation[lag], c = correlation[lag + 1];
    // The first local peak within 90% of the best is taken, not the best itself, because multiples
    // of the period correlate almost as well. For 440 Hz the period is 100.23 frames: lag 100,
    // shift about 0.23.
    if (b >= 0.9 * best && b >= a && b >= c) {
      const double shift = 0.5 * (a - c) / (a - 2 * b + c);
      return kRate / (lag + shift);
    }
  }
  return 0.0;
}

double Cents(double measured, double expected) {
  // 880 against 440 gives 1200.
  return 1200.0 * std::log2(measured / expected);
}

double Peak(const std::vector<float>& signal) {
  double peak = 0.0;
  for (float v : signal) peak = std::max(peak, static_cast<double>(std::abs(v)));
  return peak;
}

class Synth {
 public:
  // Reverb and chorus are off, so the rendered signal is only the voices themselves.
  Synth() {
    settings_ = new_fluid_settings();
    fluid_settings_setnum(settings_, "synth.sample-rate", kRate);
    fluid_settings_setint(settings_, "synth.reverb.active", 0);
    fluid_settings_setint(settings_, "synth.chorus.active", 0);
    fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
    synth_ = new_fluid_synth(settings_);
  }
  ~Synth() {
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
  }
  fluid_synth_t* get() { return synth_; }

  // Left channel of `frames` rendered frames.
  std::vector<float> Render(int frames) {
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    // Left and right go to separate buffers with a stride of 1; only the left is returned.
    fluid_synth_write_float(synth_, frames, left.data(), 0, 1, right.data(), 0, 1);
    return left;
  }

 private:
  fluid_settings_t* settings_;
  fluid_synth_t* synth_;
};

class InstrumentBankTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bank_.SetNotices([this](const std::string& text) { notices_.push_back(text); });
    // mkdtemp replaces the X's in place, so the array afterwards holds the folder's name.
    char pattern[] = "/tmp/melodeck-bank-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // A 440 Hz sine, ten periods looped; the loop end falls between frames.
    test::TestSample sine;
    sine.data = test::SineBytes(4000, 440.0, kRate);
    // 10 × 44100 / 440.0 = 1002.27 frames. The loop end is 1102.27 frames, or 2204.55 bytes:
    // loopEnd 2204 with fraction round(0.55 × 16) = 9, in the high nibble.
    const double loopEnd = (100 + 10 * kRate / 440.0) * 2;  // bytes
    // Byte 200 is frame 100, where the ten periods begin.
    sine.loopStart = 200;
    sine.loopEnd = static_cast<std::uint32_t>(loopEnd);
    sine.fractions = static_cast<std::uint8_t>(std::lround((loopEnd - sine.loopEnd) * 16) << 4);
    sine.modes = 0x01 | 0x04 | 0x20 | 0x40;  // 16-bit, looped, sustained, envelope
    WriteFile("sine.pat", test::BuildPatch({sine}));
    // The same with keyboard scaling 0 around note 64: a fixed-pitch sample.
    sine.scaleFrequency = 64;
    sine.scaleFactor = 0;
    WriteFile("unscaled.pat", test::BuildPatch({sine}));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  void WriteConfig(const std::string& text) {
    WriteFile("timidity.cfg", std::vector<std::uint8_t>(text.begin(), text.end()));
    // The folder is searched, so the bare patch names in the configuration resolve to the files
    // written above. The ASSERT ends only this helper.
    bank_.AddSearchFolder(dir_);
    ASSERT_TRUE(bank_.ReadConfig(dir_ + "/timidity.cfg"));
  }

  // Plays one key on a fresh synth and returns the held part of the note.
  std::vector<float> PlayKey(int key, std::vector<InstrumentUse> uses = {{false, 0, 0}},
                             int channel = 0, int bank = 0, int program = 0) {
    // Program selection below uses SoundFont id 1, that of the patches on a fresh synth.
    Synth synth;
    EXPECT_GE(bank_.AttachTo(synth.get()), 0);
    bank_.LoadInstruments(uses);
    fluid_synth_program_select(synth.get(), channel, 1, bank, program);
    fluid_synth_noteon(synth.get(), channel, key, 127);
    // The first quarter second is skipped so the attack is over. The second quarter second is the
    // held part that is returned.
    synth.Render(kRate / 4);
    std::vector<float> held = synth.Render(kRate / 4);
    // Voices are stopped and one more block rendered before the instruments are unloaded.
    fluid_synth_all_sounds_off(synth.get(), -1);
    synth.Render(128);
    bank_.UnloadInstruments();
    return held;
  }

  std::string dir_;
  std::vector<std::string> diagnostics_;
  std::vector<std::string> notices_;
  // Declared after diagnostics_, so that vector is constructed before the bank, which holds a
  // callback into it.
  InstrumentBank bank_{[this](const std::string& text) { diagnostics_.push_back(text); }};
};

TEST_F(InstrumentBankTest, HeldNotesSoundAtTheKeysPitch) {
  WriteConfig("bank 0\n0 sine\n");
  struct Case {
    int key;
    double hz;
  };
  // Keys 69, 81 and 57 are A4, A5 and A3.
  for (Case c : {Case{69, 440.0}, Case{81, 880.0}, Case{57, 220.0}}) {
    std::vector<float> held = PlayKey(c.key);
    ASSERT_GT(Peak(held), 0.05) << "key " << c.key;
    EXPECT_NEAR(Cents(MeasureHz(held), c.hz), 0.0, 5.0) << "key " << c.key;
  }
  EXPECT_TRUE(diagnostics_.empty()) << diagnostics_.front();
}

TEST_F(InstrumentBankTest, FixedNoteSoundsTheSamePitchForEveryKey) {
  // note=60 fixes program 0 at C4, 261.626 Hz. Program 1 has no note option, so it follows the
  // key. unscaled gets its fixed note from the patch itself.
  WriteConfig("0 sine note=60\n1 sine\n2 unscaled\n");
  EXPECT_EQ(bank_.FixedNote(0, 0), 60);
  EXPECT_EQ(bank_.FixedNote(0, 1), -1);
  for (int key : {50, 75}) {
    EXPECT_NEAR(Cents(MeasureHz(PlayKey(key)), 261.626), 0.0, 5.0) << "key " << key;
  }
  // Keyboard scaling 0 is known once the patch is loaded.
  bank_.LoadInstruments({{false, 0, 2}});
  EXPECT_EQ(bank_.FixedNote(0, 2), 64);
  bank_.UnloadInstruments();
  // Note 64 is E4, 329.628 Hz, for every key.
  for (int key : {40, 64, 90}) {
    EXPECT_NEAR(Cents(MeasureHz(PlayKey(key, {{false, 0, 2}}, 0, 0, 2)), 329.628), 0.0, 5.0)
        << "key " << key;
  }
}

// Each sample of a patch is brought to full scale on its own: a patch whose
// high notes were recorded 12 dB softer plays them as loud as the low ones.
TEST_F(InstrumentBankTest, EverySampleOfAPatchIsNormalisedOnItsOwn) {
  test::TestSample low, high;
  // The high sample's amplitude of 5000 is a quarter of 20000, 12 dB softer. Key 57 (220 Hz) falls
  // in the low range, which ends at 300 Hz, and key 81 (880 Hz) in the high one.
  low.data = test::SineBytes(30000, 220.0, kRate, 20000.0);
  low.rootFrequency = 220000;
  low.highFrequency = 300000;
  high.data = test::SineBytes(30000, 880.0, kRate, 5000.0);
  high.rootFrequency = 880000;
  high.lowFrequency = 300001;
  WriteFile("two.pat", test::BuildPatch({low, high}));
  WriteConfig("0 two\n");
  const double lowPeak = Peak(PlayKey(57));
  const double highPeak = Peak(PlayKey(81));
  ASSERT_GT(lowPeak, 0.01);
  EXPECT_NEAR(highPeak / lowPeak, 1.0, 0.05);
}

TEST_F(InstrumentBankTest, MelodicBanksFallBackToBankZeroAndDrumSetsToSetZero) {
  WriteConfig("bank 0\n5 sine\ndrumset 0\n35 sine\n");
  // Bank 121 program 5 finds bank 0 program 5. Drum set 8 note 35, on channel 9 with bank 128,
  // finds drum set 0.
  EXPECT_GT(Peak(PlayKey(69, {{false, 121, 5}}, 0, 121, 5)), 0.05);
  EXPECT_GT(Peak(PlayKey(35, {{true, 8, 35}}, 9, 128, 8)), 0.05);
  // An unmapped program stays silent.
  EXPECT_EQ(Peak(PlayKey(69, {{false, 0, 6}}, 0, 0, 6)), 0.0);
}

TEST_F(InstrumentBankTest, MissingOrDamagedPatchIsSilentWithOneDiagnostic) {
  test::TestSample sample;
  sample.data = test::SineBytes(100, 440.0, kRate);
  std::vector<std::uint8_t> damaged = test::BuildPatch({sample});
  // Cutting the last ten bytes leaves the sample data short.
  damaged.erase(damaged.end() - 10, damaged.end());
  WriteFile("damaged.pat", damaged);
  WriteConfig("0 absent\n1 damaged\n");
  for (int program : {0, 1}) {
    diagnostics_.clear();
    notices_.clear();
    // Two rounds on the same bank: the diagnostic must not repeat, but the notice is given again
    // for each song.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(Peak(PlayKey(60, {{false, 0, program}}, 0, 0, program)), 0.0);
    }
    ASSERT_EQ(diagnostics_.size(), 1u) << "program " << program;
    EXPECT_NE(diagnostics_[0].find(program == 0 ? "absent" : "damaged"), std::string::npos)
        << diagnostics_[0];
    // A patch that cannot be found or read leaves the program without an
    // instrument: the song's notice names it, each time.
    ASSERT_EQ(notices_.size(), 2u);
    EXPECT_EQ(notices_[0],
              program == 0 ? "no instrument: program 0 (Acoustic Grand Piano): these parts stay "
                             "silent"
                           : "no instrument: program 1 (Bright Acoustic Piano): these parts "
                             "stay silent");
  }
}

TEST_F(InstrumentBankTest, OneNoticeNamesEveryInstrumentThatNothingMaps) {
  WriteConfig("0 sine\ndrumset 0\n35 sine\n");
  Synth synth;
  ASSERT_GE(bank_.AttachTo(synth.get()), 0);
  // Program 0, drum 35 and bank 8 program 0 (through fallback to bank 0) are mapped. The notice
  // lists the other three in the order of the uses. Drum set 16 appears by number only.
  const std::vector<InstrumentUse> uses = {{false, 0, 0}, {false, 0, 48}, {true, 0, 35},
                                           {true, 0, 38}, {false, 8, 0},  {true, 16, 90}};
  bank_.LoadInstruments(uses);
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0],
            "no instrument: program 48 (String Ensemble 1), drum note 38 (Acoustic Snare), "
            "drum set 16 note 90: these parts stay silent");
  EXPECT_EQ(bank_.Unmapped(uses).size(), 3u);
  EXPECT_GE(bank_.RouteFor({false, 8, 0}).fontId, 0);  // bank 8 falls back to bank 0
  EXPECT_EQ(bank_.RouteFor({false, 0, 48}).fontId, -1);
}

TEST_F(InstrumentBankTest, FreshSynthEverySongAndUnloadBetween) {
  WriteConfig("0 sine\n");
  for (int song = 0; song < 3; ++song) {
    EXPECT_GT(Peak(PlayKey(69)), 0.05) << "song " << song;
    // PlayKey unloads after each song, so no patch stays loaded into the next one.
    EXPECT_EQ(bank_.LoadedPatchCount(), 0);
  }
}

TEST_F(InstrumentBankTest, FreepatsPianoPlaysA4) {
  const std::string config = "/etc/timidity/freepats.cfg";
  if (!std::filesystem::exists(config)) GTEST_SKIP() << "freepats is not installed";
  ASSERT_TRUE(bank_.ReadConfig(config));
  std::vector<float> held = PlayKey(69);
  ASSERT_GT(Peak(held), 0.01);
  EXPECT_NEAR(Cents(MeasureHz(held), 440.0), 0.0, 5.0);
}

TEST_F(InstrumentBankTest, EveryFreepatsInstrumentSounds) {
  const std::string config = "/etc/timidity/freepats.cfg";
  if (!std::filesystem::exists(config)) GTEST_SKIP() << "freepats is not installed";
  ASSERT_TRUE(bank_.ReadConfig(config));
  std::vector<InstrumentUse> uses;
  for (int program = 0; program < 128; ++program) uses.push_back({false, 0, program});
  for (int note = 0; note < 128; ++note) uses.push_back({true, 0, note});
  Synth synth;
  ASSERT_GE(bank_.AttachTo(synth.get()), 0);
  bank_.LoadInstruments(uses);
  int sounding = 0;
  for (const InstrumentUse& use : uses) {
    const int channel = use.drum ? 9 : 0;
    // Drums play on channel 9 from bank 128 program 0, with the use's note as the key. Melodic
    // programs play middle C.
    fluid_synth_program_select(synth.get(), channel, 1, use.drum ? 128 : 0,
                               use.drum ? 0 : use.program);
    const int key = use.drum ? use.program : 60;
    fluid_synth_noteon(synth.get(), channel, key, 100);
    const double peak = Peak(synth.Render(kRate / 20));
    fluid_synth_all_sounds_off(synth.get(), -1);
    synth.Render(128);
    sounding += peak > 5e-4;  // voices play kVoiceHeadroomCb under full scale
  }
  // Every instrument either sounds or is named as unmapped (freepats maps
  // about half of the programs).
  EXPECT_GT(sounding, 100);
  // A use that sounds is never also reported unmapped, so the two counts together must cover every
  // use exactly once.
  EXPECT_EQ(sounding + static_cast<int>(bank_.Unmapped(uses).size()),
            static_cast<int>(uses.size()));
  EXPECT_TRUE(diagnostics_.empty()) << diagnostics_.front();
  bank_.UnloadInstruments();
}

// Where an instrument comes from with the SoundFont read before (order 0) or
// after (order 1) the patch lines, and with single presets excluded or moved.
TEST_F(InstrumentBankTest, SoundFontOrderDecidesBetweenPresetAndPatch) {
  if (!std::filesystem::exists(kTimGm6mb)) GTEST_SKIP() << kTimGm6mb << " is not installed";
  enum From { Patch, Font };
  struct Case {
    const char* statements;
    From program0, program1, drum35, drum36;
  };
  // order=1 puts the SoundFont after the patches: patches serve program 0 and drum 35, the font
  // the rest. With order=0 or no order the font serves everything unless excluded. font order 0 0
  // 0 moves just bank 0 program 0 ahead of the patches.
  const Case cases[] = {
      {"order=1", Patch, Font, Patch, Font},
      {"order=0", Font, Font, Font, Font},
      {"\nfont exclude 0 0", Patch, Font, Font, Font},
      {"\nfont exclude 128 0 35", Font, Font, Patch, Font},
      {"order=1\nfont order 0 0 0", Font, Font, Patch, Font},
  };
  const std::vector<InstrumentUse> uses = {
      {false, 0, 0}, {false, 0, 1}, {true, 0, 35}, {true, 0, 36}};
  for (const Case& c : cases) {
    WriteConfig(std::string("0 sine\ndrumset 0\n35 sine\nsoundfont ") + kTimGm6mb + " " +
                c.statements + "\n");
    Synth synth;
    const int patches = bank_.AttachTo(synth.get());
    bank_.LoadInstruments(uses);
    const From expected[] = {c.program0, c.program1, c.drum35, c.drum36};
    for (std::size_t i = 0; i < uses.size(); ++i) {
      const InstrumentRoute route = bank_.RouteFor(uses[i]);
      ASSERT_GE(route.fontId, 0) << c.statements << ", use " << i;
      // The id AttachTo returned is that of the patches, so any other id is the SoundFont.
      EXPECT_EQ(route.fontId == patches ? Patch : Font, expected[i])
          << c.statements << ", use " << i;
      if (route.fontId != patches) {
        // Routes into the SoundFont keep General MIDI numbering: drums as bank 128 program 0,
        // programs unchanged.
        EXPECT_EQ(route.bank, uses[i].drum ? 128 : 0);
        EXPECT_EQ(route.program, uses[i].drum ? 0 : uses[i].program);
      }
    }
    fluid_synth_all_sounds_off(synth.get(), -1);
    synth.Render(128);
    bank_.UnloadInstruments();
    EXPECT_TRUE(diagnostics_.empty()) << diagnostics_.front();
  }
}

TEST_F(InstrumentBankTest, FontLinesPlayTheirPresetAtTheirLevel) {
  if (!std::filesystem::exists(kTimGm6mb)) GTEST_SKIP() << kTimGm6mb << " is not installed";
  WriteConfig(std::string("dir /usr/share/sounds/sf2\n") +
              "0 %font TimGM6mb.sf2 0 48 amp=50\n1 %font TimGM6mb.sf2 0 48\n"
              "2 %font TimGM6mb.sf2 0 48 note=60\ndrumset 0\n36 %font TimGM6mb.sf2 128 0 35\n"
              "37 %font absent.sf2 128 0 37\n");
  Synth synth;
  ASSERT_GE(bank_.AttachTo(synth.get()), 0);
  const std::vector<InstrumentUse> uses = {
      {false, 0, 0}, {false, 0, 1}, {false, 0, 2}, {true, 0, 36}, {true, 0, 37}};
  bank_.LoadInstruments(uses);
  const InstrumentRoute half = bank_.RouteFor(uses[0]);
  EXPECT_EQ(half.program, 48);
  EXPECT_TRUE(half.adjustVoices);
  // 50 %: 6 dB below the preset's own level, both under the headroom.
  EXPECT_NEAR(half.attenuationCb, kVoiceHeadroomCb + 60.2, 0.1);
  EXPECT_EQ(bank_.RouteFor(uses[1]).attenuationCb, kVoiceHeadroomCb);
  EXPECT_TRUE(bank_.RouteFor(uses[2]).fixedPitch);
  EXPECT_EQ(bank_.RouteFor(uses[2]).key, 60);
  // A drum line names its own preset key, so note 36 plays key 35 of kit 128 0.
  EXPECT_EQ(bank_.RouteFor(uses[3]).key, 35);  // the kit's kick plays for note 36
  EXPECT_EQ(bank_.RouteFor(uses[4]).fontId, -1);
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_NE(notices_[0].find("drum note 37 (Side Stick)"), std::string::npos) << notices_[0];
  EXPECT_EQ(diagnostics_, std::vector<std::string>{"cannot find SoundFont: absent.sf2"});

  // The preset sounds.
  const InstrumentRoute strings = bank_.RouteFor(uses[1]);
  // The preset is played directly by its route, without the bank's program mapping.
  fluid_synth_program_select(synth.get(), 0, strings.fontId, strings.bank, strings.program);
  fluid_synth_noteon(synth.get(), 0, 60, 100);
  synth.Render(kRate / 10);
  EXPECT_GT(Peak(synth.Render(kRate / 10)), 0.01);
  fluid_synth_all_sounds_off(synth.get(), -1);
  synth.Render(128);
  bank_.UnloadInstruments();
}

TEST_F(InstrumentBankTest, DefaultConfigurationPlaysEveryProgramAndGeneralMidiDrum) {
  const std::string config = MELODECK_SOURCE_DIR "/resources/patches/timidity.cfg";
  if (!std::filesystem::exists("/etc/timidity/freepats.cfg")) {
    GTEST_SKIP() << "freepats is not installed";
  }
  std::vector<InstrumentUse> uses;
  for (int program = 0; program < 128; ++program) uses.push_back({false, 0, program});
  // Notes 35 to 81 are the General MIDI drum notes.
  for (int note = 35; note <= 81; ++note) uses.push_back({true, 0, note});
  ASSERT_TRUE(bank_.ReadConfig(config));
  if (!std::filesystem::exists(kTimGm6mb)) {
    // Freepats alone: its 56 missing programs, said once with the configuration.
    EXPECT_EQ(bank_.Unmapped(uses).size(), 56u);
    GTEST_SKIP() << kTimGm6mb << " is not installed (timgm6mb-soundfont)";
  }
  EXPECT_TRUE(diagnostics_.empty()) << diagnostics_.front();
  std::string unmapped;
  for (const InstrumentUse& use : bank_.Unmapped(uses)) {
    unmapped += (use.drum ? " drum " : " program ") + std::to_string(use.program);
  }
  EXPECT_EQ(unmapped, "");
}

// A SoundFont of the given programs of bank 0, each a looped sine.
std::vector<std::uint8_t> SineFont(const std::vector<int>& programs) {
  std::vector<test::FontPreset> presets;
  for (int program : programs) presets.push_back({0, program, {}});
  // One sample shared by all presets.
  return test::BuildSoundFont(test::SineFrames(4410, 100.0, 16000.0), kRate, presets);
}

// One SoundFont, however many ways its path is spelt, is one file: it is
// read and loaded into FluidSynth once (128 spellings once took 7.9 GB).
TEST_F(InstrumentBankTest, ASoundFontNamedManyWaysIsLoadedOnce) {
  WriteFile("made.sf2", SineFont({0, 1, 2, 3, 4}));
  // Five spellings of one path: bare, ./, ././, the folder with a doubled slash, and ./././ on the
  // soundfont line.
  WriteConfig(
      "bank 0\n0 %font made.sf2 0 0\n1 %font ./made.sf2 0 1\n2 %font ././made.sf2 0 2\n"
      "3 %font " +
      dir_ + "//made.sf2 0 3\nsoundfont ./././made.sf2 order=0\n");
  Synth synth;
  ASSERT_GE(bank_.AttachTo(synth.get()), 0);
  const std::vector<InstrumentUse> uses = {
      {false, 0, 0}, {false, 0, 1}, {false, 0, 2}, {false, 0, 3}, {false, 0, 4}};
  bank_.LoadInstruments(uses);
  // Two fonts means the SoundFont was loaded once despite the five spellings.
  EXPECT_EQ(fluid_synth_sfcount(synth.get()), 2);  // the patches and the one SoundFont
  for (const InstrumentUse& use : uses) {
    EXPECT_EQ(bank_.RouteFor(use).fontId, bank_.RouteFor(uses[0]).fontId) << use.program;
    EXPECT_GE(bank_.RouteFor(use).fontId, 0) << use.program;
  }
  EXPECT_TRUE(diagnostics_.empty()) << diagnostics_.front();
  fluid_synth_all_sounds_off(synth.get(), -1);
  synth.Render(128);
  bank_.UnloadInstruments();
}

// A SoundFont whose headers read but that FluidSynth cannot load is skipped,
// said once: the patches it stood before still play, and what only it had
// is named with what nothing maps.
TEST_F(InstrumentBankTest, ASoundFontThatCannotLoadIsSkipped) {
  std::vector<std::uint8_t> font = SineFont({0, 5});
  // The sample data's list renamed: the headers are there, the samples not.
  const std::string sdta = "sdta";
  // std::search finds the first "sdta", which becomes "xdta", so the sample list is no longer
  // recognised.
  auto at = std::search(font.begin(), font.end(), sdta.begin(), sdta.end());
  ASSERT_NE(at, font.end());
  *at = 'x';
  WriteFile("damaged.sf2", font);
  WriteConfig("bank 0\n0 sine\nsoundfont damaged.sf2 order=0\n");
  const std::vector<InstrumentUse> uses = {{false, 0, 0}, {false, 0, 5}, {false, 0, 6}};
  for (int song = 0; song < 2; ++song) {
    notices_.clear();
    Synth synth;
    const int patches = bank_.AttachTo(synth.get());
    bank_.LoadInstruments(uses);
    // The patch, listed before the SoundFont line, still serves program 0. Program 5 existed only
    // in the damaged font, so it joins program 6 as unmapped.
    EXPECT_EQ(bank_.RouteFor(uses[0]).fontId, patches) << "song " << song;
    EXPECT_EQ(bank_.RouteFor(uses[1]).fontId, -1) << "song " << song;
    EXPECT_EQ(notices_,
              std::vector<std::string>{"no instrument: program 5 (Electric Piano 2), "
                                       "program 6 (Harpsichord): these parts stay silent"})
        << "song " << song;
    fluid_synth_all_sounds_off(synth.get(), -1);
    synth.Render(128);
    bank_.UnloadInstruments();
  }
  // One diagnostic over both songs: the failed font is reported once, not for each AttachTo.
  ASSERT_EQ(diagnostics_.size(), 1u);
  EXPECT_NE(diagnostics_[0].find("cannot load SoundFont: "), std::string::npos) << diagnostics_[0];
  EXPECT_NE(diagnostics_[0].find("damaged.sf2"), std::string::npos) << diagnostics_[0];
  EXPECT_GT(Peak(PlayKey(69)), 0.05);  // the patch plays program 0
}

}  // namespace
}  // namespace synth
