/*
 * Tests ParseGusPatch on patch images made by the builder. It checks decoding of the four sample
 * formats to signed 16-bit, header fields, conversion of byte loop points to frames, reversal,
 * ping-pong unrolling, fractional loops, key-range selection, and failure with a message on
 * damaged or truncated input. Further tests check ComputeSampleSettings, MapEnvelope and
 * AntialiasFrames, and that every patch in the corpus folders loads. Most parser tests go through
 * ParseOne: build a one-sample patch, parse it, return its only sample.
 */
#include "synth/gus_patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "synth/patch_instrument.h"
#include "synth/timidity_config.h"
#include "tests/support/corpus.h"
#include "tests/synth/gus_patch_builder.h"

namespace synth {
namespace {

using test::BuildPatch;
using test::Pcm16;
using test::TestSample;

// A parse failure is recorded as a non-fatal failure and yields a default GusSample. The caller's
// own expectations then fail instead of the test crashing.
GusSample ParseOne(const TestSample& sample) {
  host::Result<GusPatch> result = ParseGusPatch(BuildPatch({sample}));
  EXPECT_TRUE(result.ok()) << result.error();
  if (!result.ok()) return {};
  EXPECT_EQ(result->samples.size(), 1u);
  return result->samples.at(0);
}

std::vector<std::int16_t> Frames(std::initializer_list<int> values) {
  std::vector<std::int16_t> frames;
  for (int v : values) frames.push_back(static_cast<std::int16_t>(v));
  return frames;
}

TEST(GusPatchTest, DecodesEachSampleFormatToSigned16Bit) {
  struct Case {
    const char* name;
    std::uint8_t modes;
    std::vector<std::uint8_t> data;
    std::vector<std::int16_t> expected;
  };
  // Bit 0x01 selects 16-bit and 0x02 unsigned. An 8-bit value becomes the high byte (0x7F gives
  // 32512, 0xFF gives -256). The unsigned forms flip the top bit, so 0x80 and 32768 both decode to
  // 0.
  const Case cases[] = {
      {"8-bit signed", 0x00, {0x00, 0x7F, 0x80, 0xFF}, Frames({0, 32512, -32768, -256})},
      {"8-bit unsigned", 0x02, {0x80, 0xFF, 0x00, 0x7F}, Frames({0, 32512, -32768, -256})},
      {"16-bit signed", 0x01, Pcm16({0, 32767, -32768, -1}), Frames({0, 32767, -32768, -1})},
      {"16-bit unsigned", 0x03, Pcm16({32768, 65535, 0, 32767}), Frames({0, 32767, -32768, -1})},
  };
  for (const Case& c : cases) {
    TestSample sample;
    sample.modes = c.modes;
    sample.data = c.data;
    EXPECT_EQ(ParseOne(sample).frames, c.expected) << c.name;
  }
}

TEST(GusPatchTest, ReadsHeaderFieldsOfBothVersions) {
  TestSample sample;
  sample.data = Pcm16({1, 2, 3, 4});
  sample.sampleRate = 22050;
  sample.lowFrequency = 1000;
  sample.highFrequency = 900000;
  sample.rootFrequency = 261626;
  sample.balance = 3;
  sample.tremolo[1] = 9;
  sample.vibrato[2] = 17;
  // Bit 0x04, the loop flag, is absent, so looping stays false although the sustain and envelope
  // bits are set.
  sample.modes = 0x01 | 0x20 | 0x40;
  for (const char* magic : {"GF1PATCH110", "GF1PATCH100"}) {
    host::Result<GusPatch> result = ParseGusPatch(BuildPatch({sample}, magic));
    ASSERT_TRUE(result.ok()) << magic << ": " << result.error();
    const GusSample& s = result->samples[0];
    EXPECT_EQ(s.sampleRate, 22050);
    EXPECT_EQ(s.lowFrequency, 1000);
    EXPECT_EQ(s.highFrequency, 900000);
    EXPECT_EQ(s.rootFrequency, 261626);
    // rootHz is rootFrequency divided by 1000.
    EXPECT_DOUBLE_EQ(s.rootHz, 261.626);
    EXPECT_EQ(s.balance, 3);
    EXPECT_EQ(s.tremoloRate, 9);
    EXPECT_EQ(s.vibratoDepth, 17);
    EXPECT_EQ(s.modes, 0x61);
    EXPECT_FALSE(s.looping);
  }
}

TEST(GusPatchTest, LoopPointsAreBytesHalvedFor16Bit) {
  TestSample sample;
  sample.data = Pcm16({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  sample.modes = 0x01 | 0x04;
  // Byte loop points 4 and 16 on 16-bit data become frames 2 and 8.
  sample.loopStart = 4;
  sample.loopEnd = 16;
  GusSample s = ParseOne(sample);
  EXPECT_TRUE(s.looping);
  EXPECT_EQ(s.loopStart, 2u);
  EXPECT_EQ(s.loopEnd, 8u);
  EXPECT_EQ(s.frames.size(), 10u);
}

TEST(GusPatchTest, ReversedSampleIsTurnedRoundWithItsLoopMirrored) {
  TestSample sample;
  sample.data = Pcm16({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  sample.modes = 0x01 | 0x04 | 0x10;
  // The loop covers frames 2..5 before reversal. In ten frames it mirrors to 10 - 5 = 5 and 10 - 2
  // = 8.
  sample.loopStart = 2 * 2;
  sample.loopEnd = 5 * 2;
  GusSample s = ParseOne(sample);
  EXPECT_EQ(s.frames, Frames({9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(s.loopStart, 5u);
  EXPECT_EQ(s.loopEnd, 8u);
}

TEST(GusPatchTest, PingPongLoopIsUnrolledIntoAForwardLoop) {
  TestSample sample;
  sample.data = Pcm16({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  // Bit 0x08 marks ping-pong. Frames 2..5 become a forward loop six frames long: 2 3 4 5 4 3. The
  // original frames 6..9 follow it as the tail.
  sample.modes = 0x01 | 0x04 | 0x08;
  sample.loopStart = 2 * 2;
  sample.loopEnd = 6 * 2;
  GusSample s = ParseOne(sample);
  // Forward to the loop end, back without repeating the turning frames, tail.
  EXPECT_EQ(s.frames, Frames({0, 1, 2, 3, 4, 5, 4, 3, 6, 7, 8, 9}));
  EXPECT_EQ(s.loopStart, 2u);
  EXPECT_EQ(s.loopEnd, 8u);  // 2 3 4 5 4 3 | 2 3 4 5 ...
}

TEST(GusPatchTest, FractionalLoopIsResampledToWholeFramesAndStaysInTune) {
  // 440 Hz at 44100 Hz: 100.227 frames a period; a loop of 4 periods starts
  // and ends between frames.
  const double period = 44100.0 / 440.0;
  const double start = 50.3, end = 50.3 + 4 * period;
  TestSample sample;
  sample.data = test::SineBytes(1000, 440.0, 44100.0);
  sample.modes = 0x01 | 0x04;
  sample.loopStart = static_cast<std::uint32_t>(start * 2);
  sample.loopEnd = static_cast<std::uint32_t>(end * 2);
  // Fractions are sixteenths of a byte. Start 50.3 frames is 100.6 bytes, giving loopStart 100 and
  // fraction 10. End 451.209 frames is 902.418 bytes, giving loopEnd 902 and fraction 7, so
  // fractions is 0x7A.
  const int startFraction = static_cast<int>(std::lround((start * 2 - sample.loopStart) * 16));
  const int endFraction = static_cast<int>(std::lround((end * 2 - sample.loopEnd) * 16));
  sample.fractions = static_cast<std::uint8_t>((endFraction << 4) | startFraction);
  ASSERT_NE(sample.fractions, 0);

  GusSample s = ParseOne(sample);
  ASSERT_TRUE(s.looping);
  // The loop holds four periods at the pitch the sample now claims.
  const double loopHz = 4.0 * s.sampleRate / (s.loopEnd - s.loopStart);
  EXPECT_NEAR(1200.0 * std::log2(loopHz / s.rootHz), 0.0, 1.0);
  // Still the 440 Hz sample: the root moved by less than the loop's rounding.
  EXPECT_NEAR(1200.0 * std::log2(s.rootHz / 440.0), 0.0, 15.0);
  // Seamless: what follows the loop end repeats what follows the loop start.
  for (std::uint32_t i = 0; i < 40; ++i) {
    // 150 is under 1% of the 20000 amplitude.
    EXPECT_NEAR(s.frames[s.loopEnd + i], s.frames[s.loopStart + i], 150) << i;
  }
}

TEST(GusPatchTest, FractionalLoopEndingInTheLastFrameStaysInsideTheData) {
  TestSample sample;
  sample.data = test::SineBytes(1000, 440.0, 44100.0);
  sample.modes = 0x01 | 0x04;
  sample.loopStart = 2 * 500;
  for (int endFraction : {1, 8, 15}) {
    // Byte 1999 is the odd byte of frame 999. Whatever the fraction, the loop end has to land on
    // 1000, the frame count, giving a loop of exactly 500 frames.
    sample.loopEnd = 2 * 999 + 1;  // byte 1999 and a fraction: inside the last frame
    sample.fractions = static_cast<std::uint8_t>(endFraction << 4);
    GusSample s = ParseOne(sample);
    ASSERT_TRUE(s.looping) << endFraction;
    EXPECT_LE(s.loopEnd, s.frames.size()) << endFraction;
    EXPECT_EQ(s.loopEnd - s.loopStart, 500u) << endFraction;
  }
}

TEST(GusPatchTest, KeyRangesChooseTheSample) {
  TestSample low, middle, high;
  for (TestSample* s : {&low, &middle, &high}) s->data = Pcm16({0, 1});
  low.lowFrequency = 100000;  // G2 .. G3 (196 Hz)
  low.highFrequency = 200000;
  low.rootFrequency = 130813;
  middle.lowFrequency = 200001;
  middle.highFrequency = 500000;
  middle.rootFrequency = 261626;
  high.lowFrequency = 500001;
  high.highFrequency = 2000000;
  high.rootFrequency = 1046502;
  // Key 48 (130.8 Hz) falls in the low range, 57 and 69 (220 and 440 Hz) in the middle one, and 72
  // (523.3 Hz) in the high one.
  host::Result<GusPatch> result = ParseGusPatch(BuildPatch({low, middle, high}));
  ASSERT_TRUE(result.ok()) << result.error();
  struct Case {
    int key;
    int sample;
  };
  // Key 20 (26 Hz) and 120 lie outside every range: the nearest root wins.
  for (Case c : {Case{48, 0}, Case{57, 1}, Case{69, 1}, Case{72, 2}, Case{20, 0}, Case{120, 2}}) {
    EXPECT_EQ(SelectSample(*result, c.key), c.sample) << "key " << c.key;
  }
}

TEST(GusPatchTest, DamagedPatchesFailWithAReason) {
  TestSample good;
  good.data = Pcm16({1, 2, 3, 4});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"not a patch", std::vector<std::uint8_t>(400, 'x')});
  std::vector<std::uint8_t> noSamples = BuildPatch({good});
  // Offset 198 is the layer's sample-count byte: 192 plus 6 bytes of layer fields.
  noSamples[198] = 0;
  cases.push_back({"no samples", noSamples});
  TestSample zeroRate = good;
  zeroRate.sampleRate = 0;
  cases.push_back({"sample rate 0", BuildPatch({zeroRate})});
  TestSample zeroRoot = good;
  zeroRoot.rootFrequency = 0;
  cases.push_back({"root 0", BuildPatch({zeroRoot})});
  std::vector<std::uint8_t> hugeData = BuildPatch({good});
  // Byte 239 starts the sample header. Plus 8 passes the name and fractions to the 4-byte data
  // size, and plus 3 is its top byte.
  hugeData[239 + 8 + 3] = 0x7F;  // data size far past the end of the file
  cases.push_back({"data size too large", hugeData});
  for (const Case& c : cases) {
    host::Result<GusPatch> result = ParseGusPatch(c.bytes);
    EXPECT_FALSE(result.ok()) << c.name;
    EXPECT_FALSE(result.error().empty()) << c.name;
  }
}

// Two samples, so cuts can land in the first sample's data, in the second header, or in the second
// sample's data. Each prefix must fail rather than parse as a smaller patch.
TEST(GusPatchTest, EveryTruncationFailsCleanly) {
  TestSample first, second;
  first.data = test::SineBytes(64, 440.0, 44100.0);
  first.modes = 0x01 | 0x04 | 0x08;
  first.loopStart = 10;
  first.loopEnd = 101;
  first.fractions = 0x53;
  second.data = std::vector<std::uint8_t>(50, 0x90);
  second.modes = 0x02;
  const std::vector<std::uint8_t> bytes = BuildPatch({first, second});
  ASSERT_TRUE(ParseGusPatch(bytes).ok());
  // Only sizes below the full length are tried; the full image is checked once above.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    // A copy of exactly `size` bytes, so that a read past it is caught.
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    host::Result<GusPatch> result = ParseGusPatch(cut);
    EXPECT_FALSE(result.ok()) << "size " << size;
    EXPECT_FALSE(result.error().empty()) << "size " << size;
  }
}

TEST(GusPatchTest, LoopOutsideTheDataIsClampedOrDropped) {
  TestSample sample;
  sample.data = Pcm16({0, 1, 2, 3, 4, 5});
  sample.modes = 0x01 | 0x04;
  sample.loopStart = 4;
  sample.loopEnd = 1000;  // clamped to the end
  GusSample clamped = ParseOne(sample);
  EXPECT_TRUE(clamped.looping);
  EXPECT_EQ(clamped.loopEnd, 6u);
  // Byte 900 is frame 450, past the six frames of data.
  sample.loopStart = 900;  // starts after the data: no loop left
  EXPECT_FALSE(ParseOne(sample).looping);
}

// How patch-line options and the instrument kind decide loops, envelopes and
// note-off.
TEST(PatchSettingsTest, DrumsAndMelodicPatchesStripAndKeepAsConfigured) {
  TestSample looped;
  looped.data = Pcm16(std::vector<int>(64, 100));
  // Bits 0x20 and 0x40 are the sustain and envelope bits, as the fixture in the instrument bank
  // tests names them.
  looped.modes = 0x01 | 0x04 | 0x20 | 0x40;
  looped.loopStart = 20;
  looped.loopEnd = 100;
  looped.rates[3] = 20;  // a release of its own
  TestSample oneShot = looped;
  oneShot.modes = 0x01 | 0x40;
  // Six instant rates: an envelope that does nothing, which TiMidity++ plays
  // as none.
  TestSample instant = looped;
  std::fill(std::begin(instant.rates), std::end(instant.rates), 63);
  const GusSample loopedSample = ParseOne(looped);
  const GusSample oneShotSample = ParseOne(oneShot);
  const GusSample instantSample = ParseOne(instant);

  // plain keeps PatchMapping's defaults. keepBoth forces both strip flags off, which for drums
  // keeps what is otherwise stripped.
  PatchMapping plain, keepBoth, stripLoop, stripEnv;
  keepBoth.stripLoop = keepBoth.stripEnvelope = PatchFlag::Off;
  stripLoop.stripLoop = PatchFlag::On;
  stripEnv.stripEnvelope = PatchFlag::On;
  struct Case {
    const char* name;
    const GusSample* sample;
    PatchMapping mapping;
    bool drum;
    bool looping, envelope;
    double releaseSeconds;  // 0: from the envelope
    bool loopUntilRelease, ignoresNoteOff;
  };
  const Case cases[] = {
      {"melodic looped", &loopedSample, plain, false, true, true, 0, false, false},
      {"melodic one-shot has no envelope", &oneShotSample, plain, false, false, false, 100, false,
       false},
      {"melodic strip=loop", &loopedSample, stripLoop, false, false, false, 100, false, false},
      {"melodic strip=env plays out after note-off", &loopedSample, stripEnv, false, true, false,
       100, true, false},
      {"instant rates are no envelope", &instantSample, plain, false, true, false, 100, true,
       false},
      {"drum strips loop and envelope", &loopedSample, plain, true, false, false, 100, false, true},
      {"drum keep=loop keep=env", &loopedSample, keepBoth, true, true, true, 0, false, false},
      {"one-shot drum with envelope ignores note-off", &oneShotSample, keepBoth, true, false, true,
       100, false, true},
  };
  for (const Case& c : cases) {
    SampleSettings s = ComputeSampleSettings(*c.sample, c.mapping, c.drum, true);
    EXPECT_EQ(s.looping, c.looping) << c.name;
    EXPECT_EQ(s.envelope, c.envelope) << c.name;
    // A releaseSeconds of 0 in a case leaves the release unchecked.
    if (c.releaseSeconds > 0) {
      EXPECT_DOUBLE_EQ(s.volume.releaseSeconds, c.releaseSeconds) << c.name;
    }
    EXPECT_EQ(s.loopUntilRelease, c.loopUntilRelease) << c.name;
    EXPECT_EQ(s.ignoresNoteOff, c.ignoresNoteOff) << c.name;
  }
}

TEST(PatchSettingsTest, EnvelopeMapsToSustainLevelAndFastDecayHalvesTimes) {
  GusSample sample;
  sample.envelopeRate = {0x3F, 0x50, 0x50, 0x8A, 0x3F, 0x3F};  // rate 3: range 2, increment 10
  sample.envelopeOffset = {255, 200, 155, 20, 10, 10};
  VoiceEnvelope normal = MapEnvelope(sample, /*sustain=*/true, /*fastDecay=*/false);
  VoiceEnvelope fast = MapEnvelope(sample, true, true);
  // TiMidity's scale: 0.1411 dB an offset step (six doublings over 256
  // steps), the peak of 255 a step short of the level without envelope.
  const double step = 6 * 20 * std::log10(2.0) / 256;
  // step = 36.12 dB / 256 ≈ 0.1411 dB.
  EXPECT_NEAR(normal.peakDb, 0.75 * step, 1e-3);
  // Sustain 100 steps below the peak: 14.1 dB, spread over FluidSynth's 960 cB.
  EXPECT_NEAR(normal.sustainGenerator, 100 * step * 10 * 1000.0 / 960.0, 0.1);
  EXPECT_GT(normal.attackSeconds, 0.0);
  EXPECT_GT(normal.decaySeconds, normal.attackSeconds);
  // Release: 96 dB at rate 3's slope (10 steps per 64*16 GUS ticks).
  EXPECT_NEAR(normal.releaseSeconds, 96.0 / (step * 10 * 44100 / (16.0 * 64)), 1e-3);
  EXPECT_NEAR(fast.attackSeconds * 2, normal.attackSeconds, 1e-12);
  EXPECT_NEAR(fast.decaySeconds * 2, normal.decaySeconds, 1e-12);
  EXPECT_NEAR(fast.releaseSeconds * 2, normal.releaseSeconds, 1e-12);
  EXPECT_EQ(fast.sustainGenerator, normal.sustainGenerator);

  // A sustain point at offset 0 is silence.
  sample.envelopeOffset[2] = 0;
  // 1000 is the top of the generator's scale, 960 cB below the peak by the conversion above.
  EXPECT_EQ(MapEnvelope(sample, true, false).sustainGenerator, 1000.0);

  // Without sustain the note runs on to silence and note-off cannot cut it short.
  VoiceEnvelope unsustained = MapEnvelope(sample, false, false);
  EXPECT_EQ(unsustained.sustainGenerator, 1000.0);
  EXPECT_GE(unsustained.releaseSeconds, unsustained.decaySeconds);
}

TEST(PatchSettingsTest, AntialiasingRemovesWhatTheOutputRateCannotCarry) {
  auto sine = [](double hz, int rate) {
    std::vector<short> frames(4000);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      frames[i] = static_cast<short>(std::lround(20000 * std::sin(2 * M_PI * hz * i / rate)));
    }
    return frames;
  };
  // Only the middle is measured, 500 frames from each end, so the filter's start-up and tail do
  // not count.
  auto middlePeak = [](const std::vector<short>& frames) {
    int peak = 0;
    for (std::size_t i = 500; i < frames.size() - 500; ++i)
      peak = std::max(peak, std::abs(frames[i]));
    return peak / 20000.0;
  };
  struct Case {
    double hz;
    int sampleRate, outputRate;
    double low, high;  // bounds of the remaining level
  };
  const Case cases[] = {
      {15000, 44100, 22050, 0.0, 0.01},  // above the output's Nyquist frequency: gone
      {1000, 44100, 22050, 0.99, 1.01},  // well below: kept
      {15000, 44100, 44100, 1.0, 1.0},   // output rate not lower: untouched
  };
  for (const Case& c : cases) {
    const std::vector<short> original = sine(c.hz, c.sampleRate);
    std::vector<short> frames = original;
    AntialiasFrames(frames, c.sampleRate, c.outputRate);
    const double level = middlePeak(frames) / middlePeak(original);
    EXPECT_GE(level, c.low) << c.hz << " Hz";
    EXPECT_LE(level, c.high) << c.hz << " Hz";
  }
}

// Every .pat file below folder must parse. Each sample needs at least two frames, and any loop
// must be non-empty and within the data. loaded must be positive, so a folder with no patches
// fails. GTEST_SKIP and ASSERT_TRUE return from this helper only.
void ExpectEveryPatchLoads(const std::string& folder) {
  if (!std::filesystem::is_directory(folder)) {
    GTEST_SKIP() << folder << " is not present";
  }
  int loaded = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().extension() != ".pat") continue;
    auto bytes = ReadTrustedFileBytes(entry.path().string());
    ASSERT_TRUE(bytes) << entry.path();
    host::Result<GusPatch> result = ParseGusPatch(*bytes);
    ASSERT_TRUE(result.ok()) << entry.path() << ": " << result.error();
    for (const GusSample& s : result->samples) {
      EXPECT_GE(s.frames.size(), 2u) << entry.path();
      if (s.looping) {
        EXPECT_LT(s.loopStart, s.loopEnd) << entry.path();
        EXPECT_LE(s.loopEnd, s.frames.size()) << entry.path();
      }
    }
    ++loaded;
  }
  EXPECT_GT(loaded, 0) << folder;
}

TEST(GusPatchCorpusTest, EveryCorpusPatchLoads) {
  ExpectEveryPatchLoads(support::CorpusFolder("patches/freepats"));
}

TEST(GusPatchCorpusTest, EveryInstalledFreepatsPatchLoads) {
  ExpectEveryPatchLoads("/usr/share/midi/freepats");
}

}  // namespace
}  // namespace synth
