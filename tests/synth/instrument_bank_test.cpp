#include "synth/instrument_bank.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/synth/gus_patch_builder.h"

namespace synth {
namespace {

constexpr int kRate = 44100;

// The pitch of a tone by autocorrelation: the first lag whose correlation
// comes close to the best one, refined by a parabola through its neighbours.
double MeasureHz(const std::vector<float>& signal) {
  const int minLag = kRate / 2000, maxLag = kRate / 50;
  const int n = static_cast<int>(signal.size()) - maxLag - 1;
  std::vector<double> correlation(static_cast<std::size_t>(maxLag) + 2, 0.0);
  double best = 0.0;
  for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += signal[i] * signal[i + lag];
    correlation[static_cast<std::size_t>(lag)] = sum;
    if (lag >= minLag && lag <= maxLag) best = std::max(best, sum);
  }
  for (int lag = minLag; lag <= maxLag; ++lag) {
    const double a = correlation[lag - 1], b = correlation[lag], c = correlation[lag + 1];
    if (b >= 0.9 * best && b >= a && b >= c) {
      const double shift = 0.5 * (a - c) / (a - 2 * b + c);
      return kRate / (lag + shift);
    }
  }
  return 0.0;
}

double Cents(double measured, double expected) {
  return 1200.0 * std::log2(measured / expected);
}

double Peak(const std::vector<float>& signal) {
  double peak = 0.0;
  for (float v : signal) peak = std::max(peak, static_cast<double>(std::abs(v)));
  return peak;
}

class Synth {
 public:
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
    char pattern[] = "/tmp/melodeck-bank-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // A 440 Hz sine, ten periods looped; the loop end falls between frames.
    test::TestSample sine;
    sine.data = test::SineBytes(4000, 440.0, kRate);
    const double loopEnd = (100 + 10 * kRate / 440.0) * 2;  // bytes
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
    bank_.AddSearchFolder(dir_);
    ASSERT_TRUE(bank_.ReadConfig(dir_ + "/timidity.cfg"));
  }

  // Plays one key on a fresh synth and returns the held part of the note.
  std::vector<float> PlayKey(int key, std::vector<InstrumentUse> uses = {{false, 0, 0}},
                             int channel = 0, int bank = 0, int program = 0) {
    Synth synth;
    EXPECT_GE(bank_.AttachTo(synth.get()), 0);
    bank_.LoadInstruments(uses);
    fluid_synth_program_select(synth.get(), channel, 1, bank, program);
    fluid_synth_noteon(synth.get(), channel, key, 127);
    synth.Render(kRate / 4);
    std::vector<float> held = synth.Render(kRate / 4);
    fluid_synth_all_sounds_off(synth.get(), -1);
    synth.Render(128);
    bank_.UnloadInstruments();
    return held;
  }

  std::string dir_;
  std::vector<std::string> diagnostics_;
  InstrumentBank bank_{[this](const std::string& text) { diagnostics_.push_back(text); }};
};

TEST_F(InstrumentBankTest, HeldNotesSoundAtTheKeysPitch) {
  WriteConfig("bank 0\n0 sine\n");
  struct Case {
    int key;
    double hz;
  };
  for (Case c : {Case{69, 440.0}, Case{81, 880.0}, Case{57, 220.0}}) {
    std::vector<float> held = PlayKey(c.key);
    ASSERT_GT(Peak(held), 0.05) << "key " << c.key;
    EXPECT_NEAR(Cents(MeasureHz(held), c.hz), 0.0, 5.0) << "key " << c.key;
  }
  EXPECT_TRUE(diagnostics_.empty()) << diagnostics_.front();
}

TEST_F(InstrumentBankTest, FixedNoteSoundsTheSamePitchForEveryKey) {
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
  for (int key : {40, 64, 90}) {
    EXPECT_NEAR(Cents(MeasureHz(PlayKey(key, {{false, 0, 2}}, 0, 0, 2)), 329.628), 0.0, 5.0)
        << "key " << key;
  }
}

TEST_F(InstrumentBankTest, MelodicBanksFallBackToBankZeroAndDrumSetsToSetZero) {
  WriteConfig("bank 0\n5 sine\ndrumset 0\n35 sine\n");
  EXPECT_GT(Peak(PlayKey(69, {{false, 121, 5}}, 0, 121, 5)), 0.05);
  EXPECT_GT(Peak(PlayKey(35, {{true, 8, 35}}, 9, 128, 8)), 0.05);
  // An unmapped program stays silent.
  EXPECT_EQ(Peak(PlayKey(69, {{false, 0, 6}}, 0, 0, 6)), 0.0);
}

TEST_F(InstrumentBankTest, MissingOrDamagedPatchIsSilentWithOneDiagnostic) {
  test::TestSample sample;
  sample.data = test::SineBytes(100, 440.0, kRate);
  std::vector<std::uint8_t> damaged = test::BuildPatch({sample});
  damaged.erase(damaged.end() - 10, damaged.end());
  WriteFile("damaged.pat", damaged);
  WriteConfig("0 absent\n1 damaged\n");
  for (int program : {0, 1}) {
    diagnostics_.clear();
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(Peak(PlayKey(60, {{false, 0, program}}, 0, 0, program)), 0.0);
    }
    ASSERT_EQ(diagnostics_.size(), 1u) << "program " << program;
    EXPECT_NE(diagnostics_[0].find(program == 0 ? "absent" : "damaged"), std::string::npos)
        << diagnostics_[0];
  }
}

TEST_F(InstrumentBankTest, FreshSynthEverySongAndUnloadBetween) {
  WriteConfig("0 sine\n");
  for (int song = 0; song < 3; ++song) {
    EXPECT_GT(Peak(PlayKey(69)), 0.05) << "song " << song;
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
    fluid_synth_program_select(synth.get(), channel, 1, use.drum ? 128 : 0,
                               use.drum ? 0 : use.program);
    const int key = use.drum ? use.program : 60;
    fluid_synth_noteon(synth.get(), channel, key, 100);
    const double peak = Peak(synth.Render(kRate / 20));
    fluid_synth_all_sounds_off(synth.get(), -1);
    synth.Render(128);
    sounding += peak > 1e-3;
  }
  // Every instrument either sounds or was reported (freepats maps about half
  // of the programs).
  EXPECT_GT(sounding, 100);
  EXPECT_EQ(sounding + static_cast<int>(diagnostics_.size()), static_cast<int>(uses.size()))
      << diagnostics_.front();
  bank_.UnloadInstruments();
}

}  // namespace
}  // namespace synth
