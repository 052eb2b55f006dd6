#include "synth/synthesizer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "synth/sequencer.h"
#include "tests/support/corpus.h"
#include "tests/support/smf_builder.h"

namespace synth {
namespace {

using namespace smf;
namespace fs = std::filesystem;

constexpr int kRate = 22050;
const char* const kFreepats = "/usr/share/midi/freepats";

// Channels whose held keys the fake output records.
constexpr std::array<int, 4> kWatched = {0, 1, 2, 9};

// Collects what the synthesizer hands the audio output, and the engine's
// state at each buffer (Output runs on the play thread, where the voice
// queries are allowed).
class FakeOutput : public OutputSink {
 public:
  struct Buffer {
    int frames = 0;
    int voices = 0;
    std::int32_t tick = 0;
    std::int32_t amplification = 0;
    std::int64_t peakAfterFirstBlocks = 0;  // largest |value| from frame 128 on
    std::map<int, std::vector<int>> held;   // channel → keys
  };

  explicit FakeOutput(const Synthesizer& synth) : synth_(synth) {}

  int Open(const OutputFormat& f) override {
    ++opens;
    format = f;
    tickAtOpen = synth_.currentTick();
    return openResult;
  }
  void Output(const std::int32_t* mix, std::int32_t frames) override {
    Buffer b;
    b.frames = frames;
    b.voices = synth_.ActiveVoiceCount();
    b.tick = synth_.currentTick();
    b.amplification = synth_.amplification();
    const int channels = (format.encoding & PE_MONO) ? 1 : 2;
    for (int i = 128 * channels; i < frames * channels; ++i) {
      b.peakAfterFirstBlocks = std::max<std::int64_t>(b.peakAfterFirstBlocks, std::llabs(mix[i]));
    }
    for (int channel : kWatched) {
      b.held[channel] = synth_.HeldKeys(channel);
    }
    if (buffers.empty()) {
      firstBuffer.assign(mix, mix + frames * channels);
    }
    buffers.push_back(std::move(b));
  }
  void Covers(const TickSpan& span) override { spans.push_back(span); }
  void Flush() override { ++flushes; }
  void Purge() override { ++purges; }
  void Close() override { ++closes; }

  int TotalFrames() const {
    int total = 0;
    for (const Buffer& b : buffers) {
      total += b.frames;
    }
    return total;
  }

  int openResult = 0;
  int opens = 0, flushes = 0, purges = 0, closes = 0;
  OutputFormat format;
  std::int32_t tickAtOpen = 0;
  std::vector<Buffer> buffers;
  std::vector<TickSpan> spans;            // what Covers said before each Output
  std::vector<std::int32_t> firstBuffer;  // the values of the first Output

 private:
  const Synthesizer& synth_;
};

// Hands out commands at chosen buffers: the commands listed for n are read
// at the poll after the n-th full buffer.
class ScriptedControl : public ControlSink {
 public:
  explicit ScriptedControl(const FakeOutput& output) : output_(output) {}

  std::int32_t readCommand(std::int32_t* value) override {
    if (onPoll) onPoll(static_cast<int>(output_.buffers.size()));
    auto it = script.find(static_cast<int>(output_.buffers.size()));
    if (it == script.end() || it->second.empty()) {
      return CommandNone;
    }
    auto [command, argument] = it->second.front();
    it->second.pop_front();
    if (command != CommandQuit) {
      *value = argument;
    }
    return command;
  }
  void message(const std::string& text) override { messages.push_back(text); }
  void notice(const std::string& text) override { notices.push_back(text); }
  void masterVolume(std::int32_t amplification) override { volumes.push_back(amplification); }

  std::map<int, std::deque<std::pair<std::int32_t, std::int32_t>>> script;
  std::function<void(int buffers)> onPoll;  // called at every poll, before the script
  std::vector<std::string> messages;
  std::vector<std::string> notices;
  std::vector<std::int32_t> volumes;

 private:
  const FakeOutput& output_;
};

class SynthesizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fs::path(kFreepats) / "Tone_000/000_Acoustic_Grand_Piano.pat")) {
      GTEST_SKIP() << "freepats not installed at " << kFreepats;
    }
    dir_ = fs::temp_directory_path() /
           ("melodeck-seq-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // Program 1 is the piano with a fixed note: it never follows the key.
    std::ofstream(dir_ / "seq-test.cfg") << "dir " << kFreepats << "\n"
                                         << "bank 0\n"
                                         << " 0 Tone_000/000_Acoustic_Grand_Piano.pat\n"
                                         << " 1 Tone_000/000_Acoustic_Grand_Piano.pat note=60\n"
                                         << "drumset 0\n"
                                         << " 35 Drum_000/035_Kick_1.pat\n";
    ASSERT_EQ(synth_.ReadConfigFile((dir_ / "seq-test.cfg").string()), 0);
    synth_.config().stereo = false;
    synth_.SetOutput(&output_);
    synth_.SetControl(&control_);
  }

  void TearDown() override {
    if (!dir_.empty()) {
      fs::remove_all(dir_);
    }
  }

  std::string WriteSong(const std::string& name, const Bytes& bytes) {
    fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  fs::path dir_;
  Synthesizer synth_;
  FakeOutput output_{synth_};
  ScriptedControl control_{output_};
};

// 480 ticks a quarter at 120 bpm: 960 ticks a second, 22050 frames a second.
constexpr int kTicksPerSecond = 960;

// A note-on or note-off `deltaTicks` after the previous event.
Bytes NoteAt(int deltaTicks, int status, int key, int velocity) {
  return At(static_cast<std::uint32_t>(deltaTicks),
            {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(key),
             static_cast<std::uint8_t>(velocity)});
}

TEST_F(SynthesizerTest, TicksStartAtTheFirstNoteAndHoldThroughTheTail) {
  // Two silent seconds of lead-in (a program change at tick 100), then notes
  // at 2 s and 3 s; the last event (tick 3360) is 1.5 s after the first note.
  std::string song = WriteSong(
      "lead-in.mid",
      Smf(1, 480,
          {Events({At(0, Tempo(500000)), At(0, {0xFF, 0x01, 1, 'x'})}),
           Events({At(100, {0xC0, 0}), NoteAt(1820, 0x90, 60, 100), NoteAt(480, 0x80, 60, 0),
                   NoteAt(480, 0x90, 64, 100), NoteAt(480, 0x80, 64, 0)})}));
  ASSERT_EQ(synth_.PlayMidiFile(song), kPlaySongEnd);

  EXPECT_EQ(output_.tickAtOpen, -1);
  ASSERT_FALSE(output_.buffers.empty());
  // The first buffer already sounds the first note: the lead-in is skipped.
  EXPECT_EQ(output_.buffers[0].tick, 1920);
  EXPECT_GT(output_.buffers[0].peakAfterFirstBlocks, 0);
  EXPECT_TRUE(output_.format.encoding & PE_MONO);
  EXPECT_EQ(output_.format.sampleRate, kRate);

  // The song lasts 1.5 s from its first note, then the two-second tail.
  const int songFrames = kRate * 3 / 2;
  EXPECT_EQ(output_.TotalFrames(), songFrames + 2 * kRate);
  for (std::size_t i = 0; i + 1 < output_.buffers.size(); ++i) {
    ASSERT_EQ(output_.buffers[i].frames, kFramesPerBuffer) << "buffer " << i;
  }
  for (std::size_t i = songFrames / kFramesPerBuffer + 1; i < output_.buffers.size(); ++i) {
    EXPECT_EQ(output_.buffers[i].tick, 3360) << "buffer " << i;
  }
  EXPECT_EQ(synth_.currentTick(), 3360);
  EXPECT_EQ(output_.flushes, 1);
  EXPECT_EQ(output_.purges, 0);
  EXPECT_EQ(output_.closes, 1);
  EXPECT_EQ(synth_.ActiveVoiceCount(), 0);
}

// Each buffer is handed over with the ticks it covers, taken from the frames
// and ticks of the events around it: continuous from buffer to buffer, and
// bent where the tempo doubles inside a buffer and where the tail begins.
TEST_F(SynthesizerTest, EachBufferCarriesTheTicksItCovers) {
  synth_.config().framesPerBuffer = 512;
  // 960 ticks a second for one second, then 1920: the change lies at frame
  // 22050, 34 frames into buffer 43; the note ends at 2 s (tick 2880).
  std::string song = WriteSong("tempo-change.mid",
                               Smf(0, 480,
                                   {Events({At(0, Tempo(500000)), NoteAt(0, 0x90, 60, 100),
                                            At(960, Tempo(250000)), NoteAt(1920, 0x80, 60, 0)})}));
  ASSERT_EQ(synth_.PlayMidiFile(song), kPlaySongEnd);
  EXPECT_EQ(output_.format.framesPerBuffer, 512);
  ASSERT_EQ(output_.spans.size(), output_.buffers.size());
  const auto tickAt = [](double frame) {
    if (frame <= kRate) return frame * 960 / kRate;
    return std::min(960 + (frame - kRate) * 1920 / kRate, 2880.0);
  };
  double frame = 0;
  std::vector<std::pair<std::size_t, TickSpan::Bend>> bends;
  for (std::size_t i = 0; i < output_.spans.size(); ++i) {
    const TickSpan& span = output_.spans[i];
    ASSERT_EQ(span.frames, output_.buffers[i].frames) << i;
    EXPECT_NEAR(span.firstTick, tickAt(frame), 1e-6) << i;
    frame += span.frames;
    EXPECT_NEAR(span.endTick, tickAt(frame), 1e-6) << i;
    for (std::int32_t b = 0; b < span.bendCount; ++b) bends.push_back({i, span.bends[b]});
  }
  ASSERT_EQ(bends.size(), 2u);
  EXPECT_EQ(bends[0].first, 43u);
  EXPECT_EQ(bends[0].second.frame, 34);
  EXPECT_DOUBLE_EQ(bends[0].second.tick, 960);
  EXPECT_EQ(bends[1].first, 86u);  // the tail from frame 44100 on holds tick 2880
  EXPECT_EQ(bends[1].second.frame, 44100 - 86 * 512);
  EXPECT_DOUBLE_EQ(bends[1].second.tick, 2880);
}

// The tempo scales the time between events: a two-second song lasts
// 200 / tempo seconds (the tail stays two seconds), its ticks reach the end
// at that pace, and the notes sound as they do at 100 %.
TEST_F(SynthesizerTest, TempoScalesTheTimeBetweenEventsOnly) {
  synth_.config().framesPerBuffer = 512;
  std::string song = WriteSong(
      "two-seconds.mid",
      Smf(0, 480, {Events({At(0, Tempo(500000)), NoteAt(0, 0x90, 60, 100),
                           NoteAt(2 * kTicksPerSecond, 0x80, 60, 0)})}));
  ASSERT_EQ(synth_.PlayMidiFile(song), kPlaySongEnd);
  const std::vector<std::int32_t> firstAtNormalPace = output_.firstBuffer;

  struct Case {
    std::int32_t asked;
    std::int32_t played;
  };
  for (const Case c : {Case{50, 50}, Case{110, 110}, Case{200, 200}, Case{20, 50}, Case{900, 200}}) {
    SCOPED_TRACE(c.asked);
    output_.buffers.clear();
    output_.spans.clear();
    synth_.setTempo(c.asked);
    EXPECT_EQ(synth_.tempo(), c.played);
    ASSERT_EQ(synth_.PlayMidiFile(song), kPlaySongEnd);
    const double songFrames = 2.0 * kRate * 100 / c.played;
    EXPECT_NEAR(output_.TotalFrames(), songFrames + 2 * kRate, 1);
    double frame = 0;
    for (const TickSpan& span : output_.spans) {
      const double expected = std::min(frame / songFrames * 1920, 1920.0);
      ASSERT_NEAR(span.firstTick, expected, 0.01) << "frame " << frame;
      frame += span.frames;
    }
    EXPECT_EQ(output_.firstBuffer, firstAtNormalPace);
  }
}

// A tempo changed while the song plays acts from the next buffer: the ticks
// go on from where they were at the new pace, and the song ends sooner.
TEST_F(SynthesizerTest, TempoChangedWhilePlayingActsAtTheNextBuffer) {
  synth_.config().framesPerBuffer = 512;
  synth_.setTempo(100);
  std::string song = WriteSong(
      "two-seconds.mid",
      Smf(0, 480, {Events({At(0, Tempo(500000)), NoteAt(0, 0x90, 60, 100),
                           NoteAt(2 * kTicksPerSecond, 0x80, 60, 0)})}));
  control_.onPoll = [this](int buffers) {
    if (buffers == 20) synth_.setTempo(200);
  };
  ASSERT_EQ(synth_.PlayMidiFile(song), kPlaySongEnd);
  const double changeFrame = 20 * 512;
  const double songEnd = changeFrame + (2.0 * kRate - changeFrame) / 2;
  EXPECT_NEAR(output_.TotalFrames(), songEnd + 2 * kRate, 1);
  const auto tickAt = [&](double frame) {
    if (frame <= changeFrame) return frame * 960 / kRate;
    return std::min(changeFrame * 960 / kRate + (frame - changeFrame) * 1920 / kRate, 1920.0);
  };
  double frame = 0;
  for (const TickSpan& span : output_.spans) {
    ASSERT_NEAR(span.firstTick, tickAt(frame), 0.01) << "frame " << frame;
    frame += span.frames;
    ASSERT_NEAR(span.endTick, tickAt(frame), 0.01) << "frame " << frame;
  }
  EXPECT_EQ(synth_.currentTick(), 1920);
}

// Programs that no patch maps come from the SoundFont, at its level and the
// amp= of their line; what nothing maps is named once per song.
TEST_F(SynthesizerTest, SoundFontPresetsFillWhatThePatchesLack) {
  const char* font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  if (!fs::exists(font)) GTEST_SKIP() << font << " is not installed";
  std::ofstream(dir_ / "seq-test.cfg", std::ios::app)
      << "soundfont " << font << " order=1\nfont exclude 0 3\n"
      << "bank 0\n 2 %font " << font << " 0 5 amp=50\n 3 %font absent.sf2 0 3\n";
  ASSERT_EQ(synth_.ReadConfigFile((dir_ / "seq-test.cfg").string()), 0);
  std::map<int, std::int64_t> peaks;
  for (int program : {5, 2, 3}) {
    output_.buffers.clear();
    control_.notices.clear();
    std::string song = WriteSong(
        "program.mid",
        Smf(0, 480,
            {Events({At(0, Tempo(500000)), At(0, {0xC0, static_cast<std::uint8_t>(program)}),
                     NoteAt(0, 0x90, 60, 100), NoteAt(kTicksPerSecond, 0x80, 60, 0)})}));
    ASSERT_EQ(synth_.PlayMidiFile(song), kPlaySongEnd);
    for (const FakeOutput::Buffer& b : output_.buffers) {
      peaks[program] = std::max(peaks[program], b.peakAfterFirstBlocks);
    }
    EXPECT_EQ(control_.notices.size(), program == 3 ? 1u : 0u) << program;
  }
  EXPECT_GT(peaks[5], 1 << 22);  // -36 dBFS
  EXPECT_NEAR(static_cast<double>(peaks[2]) / peaks[5], 0.5, 0.05);
  EXPECT_EQ(peaks[3], 0);
  EXPECT_EQ(control_.notices,
            std::vector<std::string>{
                "no instrument: program 3 (Honky-tonk Piano): these parts stay silent"});
}

// A GUS voice stops where its envelope ends, about 35 dB below its peak for
// the freepats piano (released at rate 141: some 0.22 s with fast decay), not
// after the 96 dB of a SoundFont release (0.6 s).
TEST_F(SynthesizerTest, VoicesStopWhereTheirEnvelopeEnds) {
  std::string song = WriteSong(
      "release.mid",
      Smf(0, 480,
          {Events({At(0, Tempo(500000)), NoteAt(0, 0x90, 60, 100), NoteAt(480, 0x80, 60, 0)})}));
  ASSERT_EQ(synth_.PlayMidiFile(song), kPlaySongEnd);
  ASSERT_GT(output_.buffers.size(), 6u);
  // Buffers end at 0.19, 0.37, 0.56, 0.74 and 0.93 s; the note-off is at 0.5 s.
  EXPECT_EQ(output_.buffers[1].voices, 1);
  EXPECT_EQ(output_.buffers[2].voices, 1);
  EXPECT_EQ(output_.buffers[3].voices, 0);
  EXPECT_GT(output_.buffers[2].peakAfterFirstBlocks, 0);
  EXPECT_EQ(output_.buffers[4].peakAfterFirstBlocks, 0);
}

// Buffers of 4096 frames end at 0.19, 0.37, 0.56, 0.74, 0.93, 1.11, 1.30 s...
std::vector<int> HeldAt(const FakeOutput& output, double seconds, int channel = 0) {
  const auto index = static_cast<std::size_t>(seconds * kRate / kFramesPerBuffer);
  return index < output.buffers.size() ? output.buffers[index].held.at(channel)
                                       : std::vector<int>{-1};
}

// A key struck twice on one channel (two parts in unison) sounds until its
// second note-off; each note-off ends one note, the oldest first.
TEST_F(SynthesizerTest, AKeyStruckTwiceSoundsUntilItsSecondNoteOff) {
  std::string song = WriteSong(
      "unison.mid", Smf(0, 480,
                        {Events({At(0, Tempo(500000)), NoteAt(0, 0x90, 60, 100),
                                 NoteAt(0, 0x90, 60, 90), NoteAt(kTicksPerSecond / 2, 0x80, 60, 0),
                                 NoteAt(kTicksPerSecond, 0x80, 60, 0)})}));
  ASSERT_EQ(synth_.PlayMidiFile(song), kPlaySongEnd);
  EXPECT_EQ(HeldAt(output_, 0.3), (std::vector<int>{60, 60}));
  EXPECT_EQ(HeldAt(output_, 1.0), (std::vector<int>{60}));
  EXPECT_EQ(HeldAt(output_, 1.7), std::vector<int>{});
}

// Sostenuto (CC 66) holds the notes that sound when it goes down, past their
// note-offs, until it comes up; notes started later end at their note-off.
TEST_F(SynthesizerTest, SostenutoHoldsTheNotesSoundingWhenItWentDown) {
  std::string song = WriteSong(
      "sostenuto.mid",
      Smf(0, 480,
          {Events({At(0, Tempo(500000)), NoteAt(0, 0x90, 60, 100), At(96, {0xB0, 66, 127}),
                   NoteAt(0, 0x80, 60, 0), NoteAt(0, 0x90, 64, 100),
                   NoteAt(kTicksPerSecond / 2, 0x80, 64, 0), At(kTicksPerSecond / 2, {0xB0, 66, 0}),
                   At(kTicksPerSecond / 2, {0xFF, 0x01, 1, 'x'})})}));
  ASSERT_EQ(synth_.PlayMidiFile(song), kPlaySongEnd);
  EXPECT_EQ(HeldAt(output_, 0.3), (std::vector<int>{60, 64}));
  EXPECT_EQ(HeldAt(output_, 0.8), (std::vector<int>{60}));
  EXPECT_EQ(HeldAt(output_, 1.4), std::vector<int>{});
}

TEST_F(SynthesizerTest, KeyShiftAppliesToNotesStartedAfterIt) {
  const int second = kTicksPerSecond;
  std::string song = WriteSong(
      "shift.mid",
      Smf(0, 480,
          {Events(
              {At(0, {0xC0, 0}), At(0, {0xC1, 1}),
               // t = 0: a chord on channel 1 (index 0)
               NoteAt(0, 0x90, 60, 100), NoteAt(0, 0x90, 64, 100), NoteAt(0, 0x90, 67, 100),
               // t = 1 s, after the key shift: melodic, drum, fixed-note, and a key pushed past 127
               NoteAt(second, 0x90, 72, 100), NoteAt(0, 0x99, 35, 100), NoteAt(0, 0x91, 50, 100),
               NoteAt(0, 0x92, 127, 100),
               // t = 1.5 s: the chord ends (one note-off as velocity 0)
               NoteAt(second / 2, 0x80, 60, 0), NoteAt(0, 0x80, 64, 0), NoteAt(0, 0x90, 67, 0),
               // t = 2 s: everything else ends
               NoteAt(second / 2, 0x80, 72, 0), NoteAt(0, 0x89, 35, 0), NoteAt(0, 0x81, 50, 0),
               NoteAt(0, 0x82, 127, 0)})}));
  // Both commands of one poll act.
  control_.script[1] = {{CommandChangeVolume, 10}, {CommandSetKeyShift, 2}};
  ASSERT_EQ(synth_.PlayMidiFile(song), kPlaySongEnd);

  const auto& b = output_.buffers;
  ASSERT_GT(b.size(), 12u);
  EXPECT_EQ(b[0].held.at(0), (std::vector<int>{60, 64, 67}));
  EXPECT_EQ(b[2].amplification, 80);
  EXPECT_EQ(synth_.activeKeyShift(), 2);
  // The chord keeps its pitch across the shift.
  EXPECT_EQ(b[2].held.at(0), (std::vector<int>{60, 64, 67}));
  // 1.1 to 1.3 s: the new note is shifted; drum and fixed note are not; 127
  // moves down an octave into range instead of wrapping to the bottom.
  EXPECT_EQ(b[6].held.at(0), (std::vector<int>{60, 64, 67, 74}));
  EXPECT_EQ(b[6].held.at(9), std::vector<int>{35});
  EXPECT_EQ(b[6].held.at(1), std::vector<int>{50});
  EXPECT_EQ(b[6].held.at(2), std::vector<int>{117});
  // 1.67 to 1.86 s: the chord's note-offs found the unshifted keys.
  EXPECT_EQ(b[9].held.at(0), std::vector<int>{74});
  // After 2 s nothing is held, and the released voices die away in the tail.
  EXPECT_TRUE(b[11].held.at(0).empty());
  EXPECT_TRUE(b[11].held.at(2).empty());
  EXPECT_LT(b.back().voices, b[6].voices);
}

TEST_F(SynthesizerTest, VolumeCommandsAreLimitedAndReachSoundingNotes) {
  std::string song = WriteSong(
      "held.mid",
      Smf(0, 480, {Events({NoteAt(0, 0x90, 60, 120), NoteAt(3 * kTicksPerSecond, 0x80, 60, 0)})}));
  control_.script[1] = {{CommandChangeVolume, 900 - 70}};  // asks for 900
  control_.script[3] = {{CommandChangeVolume, -5 - 800}};  // asks for -5
  ASSERT_EQ(synth_.PlayMidiFile(song), kPlaySongEnd);

  const auto& b = output_.buffers;
  ASSERT_GT(b.size(), 6u);
  EXPECT_EQ(b[0].amplification, 70);
  EXPECT_EQ(b[1].amplification, 800);
  // The sounding note got louder at once.
  EXPECT_GT(b[1].peakAfterFirstBlocks, b[0].peakAfterFirstBlocks * 4);
  EXPECT_EQ(b[3].amplification, 0);
  EXPECT_EQ(control_.volumes, (std::vector<std::int32_t>{800, 0}));
  // The held note falls silent at once (FluidSynth then ends its voice).
  EXPECT_EQ(b[2].held.at(0), std::vector<int>{60});
  EXPECT_GT(b[2].peakAfterFirstBlocks, 0);
  EXPECT_EQ(b[3].peakAfterFirstBlocks, 0);
  EXPECT_EQ(synth_.amplification(), 0);
}

// Stereo output pans; mono output, as TiMidity's, does not: a panned song
// sounds in mono as the same song unpanned mixed down, (L + R) / sqrt(2).
TEST_F(SynthesizerTest, StereoIsInterleavedAndMonoIgnoresPanning) {
  auto song = [&](bool panned) {
    const std::uint8_t left = panned ? 0 : 64, right = panned ? 127 : 64;
    return WriteSong(panned ? "pan.mid" : "center.mid",
                     Smf(0, 480,
                         {Events({At(0, {0xB0, 10, left}), NoteAt(0, 0x90, 60, 100),
                                  At(0, {0xB1, 10, right}), NoteAt(0, 0x91, 48, 100),
                                  NoteAt(480, 0x80, 60, 0), NoteAt(0, 0x81, 48, 0)})}));
  };
  auto render = [&](const std::string& path, bool stereo) {
    output_.buffers.clear();
    synth_.config().stereo = stereo;
    EXPECT_EQ(synth_.PlayMidiFile(path), kPlaySongEnd);
    EXPECT_EQ((output_.format.encoding & PE_MONO) == 0, stereo);
    EXPECT_EQ(output_.firstBuffer.size(), (stereo ? 2u : 1u) * kFramesPerBuffer);
    return output_.firstBuffer;
  };
  const std::vector<std::int32_t> panned = render(song(true), true);
  const std::vector<std::int32_t> centered = render(song(false), true);
  const std::vector<std::int32_t> mono = render(song(true), false);
  ASSERT_EQ(panned.size(), 2u * kFramesPerBuffer);
  ASSERT_EQ(mono.size(), static_cast<std::size_t>(kFramesPerBuffer));
  double left = 0, right = 0;
  for (int i = 0; i < kFramesPerBuffer; ++i) {
    // The first note sounds on the left only, the second on the right only.
    left += std::abs(static_cast<double>(panned[2 * i]));
    right += std::abs(static_cast<double>(panned[2 * i + 1]));
    const double sum =
        (static_cast<double>(centered[2 * i]) + centered[2 * i + 1]) / std::sqrt(2.0);
    ASSERT_NEAR(mono[i], sum, 2.0 + 0.002 * std::abs(sum)) << "frame " << i;
  }
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
}

TEST_F(SynthesizerTest, QuitEndsTheSongAfterTheCurrentBuffer) {
  std::string song = WriteSong(
      "long.mid",
      Smf(0, 480, {Events({NoteAt(0, 0x90, 60, 100), NoteAt(10 * kTicksPerSecond, 0x80, 60, 0)})}));
  control_.script[2] = {{CommandQuit, 0}};
  EXPECT_EQ(synth_.PlayMidiFile(song), kPlayQuit);
  EXPECT_EQ(output_.buffers.size(), 2u);
  EXPECT_EQ(output_.purges, 1);
  EXPECT_EQ(output_.flushes, 0);
  EXPECT_EQ(output_.closes, 1);
  EXPECT_EQ(synth_.ActiveVoiceCount(), 0);
}

TEST_F(SynthesizerTest, SongsThatCannotPlayFailCleanly) {
  std::string good = WriteSong(
      "good.mid", Smf(0, 480, {Events({NoteAt(0, 0x90, 60, 100), NoteAt(480, 0x80, 60, 0)})}));
  std::string text = WriteSong("text.mid", {'h', 'e', 'l', 'l', 'o'});

  auto lastMessage = [this] {
    return control_.messages.empty() ? std::string() : control_.messages.back();
  };
  EXPECT_EQ(synth_.PlayMidiFile((dir_ / "missing.mid").string()), kPlayError);
  EXPECT_NE(lastMessage().find("missing.mid: No such file or directory"), std::string::npos);
  // A FIFO is refused at once, not waited on; a name's control bytes are
  // shown escaped.
  const std::string fifo = (dir_ / "fifo\x1b]0;owned\x07.mid").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(synth_.PlayMidiFile(fifo), kPlayError);
  EXPECT_NE(lastMessage().find("fifo\\x1b]0;owned\\x07.mid: not a regular file"), std::string::npos)
      << lastMessage();
  EXPECT_EQ(synth_.PlayMidiFile(text), kPlayError);
  EXPECT_NE(lastMessage().find("text.mid"), std::string::npos);
  EXPECT_EQ(output_.opens, 0);

  output_.openResult = -1;
  EXPECT_EQ(synth_.PlayMidiFile(good), kPlayError);
  EXPECT_EQ(output_.opens, 1);
  EXPECT_EQ(output_.closes, 0);  // an output that failed to open is not closed
  EXPECT_TRUE(output_.buffers.empty());
  EXPECT_NE(lastMessage().find("audio output"), std::string::npos);

  // A stray event an hour after the music: the wait is shortened, and said.
  std::string stray =
      WriteSong("stray.mid", Smf(0, 480,
                                 {Events({NoteAt(0, 0x90, 60, 100), NoteAt(480, 0x80, 60, 0),
                                          NoteAt(3600 * kTicksPerSecond, 0xB0, 7, 100)})}));
  output_.openResult = 0;
  output_.buffers.clear();
  EXPECT_EQ(synth_.PlayMidiFile(stray), kPlaySongEnd);
  ASSERT_FALSE(control_.notices.empty());
  EXPECT_NE(control_.notices.back().find("a stretch of 1:00:00 without events shortened to 60 s"),
            std::string::npos)
      << control_.notices.back();
  EXPECT_LT(output_.buffers.size() * kFramesPerBuffer, 70u * 22050);

  // A bare name is found through the search folders.
  synth_.AddToPathList(dir_.string());
  EXPECT_EQ(synth_.PlayMidiFile("good.mid"), kPlaySongEnd);
  EXPECT_EQ(synth_.currentTick(), 480);
  EXPECT_EQ(synth_.PlayMidiFile("missing.mid"), kPlayError);
  EXPECT_EQ(synth_.currentTick(), -1);
}

TEST_F(SynthesizerTest, InstrumentsKeptLoadedServeTheNextSong) {
  std::string song = WriteSong(
      "short.mid", Smf(0, 480, {Events({NoteAt(0, 0x90, 60, 100), NoteAt(480, 0x80, 60, 0)})}));
  synth_.config().unloadInstruments = false;
  ASSERT_EQ(synth_.PlayMidiFile(song), kPlaySongEnd);
  ASSERT_EQ(synth_.PlayMidiFile(song), kPlaySongEnd);
  // The second song sounded from its first buffer on.
  ASSERT_GT(output_.buffers.size(), 2u);
  EXPECT_GT(output_.buffers[output_.buffers.size() / 2].peakAfterFirstBlocks, 0);
}

TEST_F(SynthesizerTest, AnotherThreadSeesTicksRiseWhileItPlays) {
  Bytes body;
  for (int i = 0; i < 40; ++i) {
    Append(body, NoteAt(i == 0 ? 0 : 24, 0x90, 60 + i % 12, 100));
    Append(body, NoteAt(24, 0x80, 60 + i % 12, 0));
  }
  std::string song = WriteSong("scale.mid", Smf(0, 480, {Events({body})}));
  std::atomic<bool> done{false};
  int result = 0;
  std::thread player([&] {
    result = synth_.PlayMidiFile(song);
    done.store(true);
  });
  std::vector<std::int32_t> seen;
  while (!done.load()) {
    std::int32_t tick = synth_.currentTick();
    if (seen.empty() || seen.back() != tick) {
      seen.push_back(tick);
    }
    synth_.setActiveKeyShift(static_cast<std::int32_t>(seen.size() % 3));
    std::this_thread::yield();
  }
  player.join();
  EXPECT_EQ(result, kPlaySongEnd);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(synth_.currentTick(), 40 * 48 - 24);
}

TEST_F(SynthesizerTest, CorpusSongsPlayOrFailCleanly) {
  const fs::path root = support::CorpusFolder("midi");
  if (!fs::is_directory(root) || !fs::exists("/etc/timidity/freepats.cfg")) {
    GTEST_SKIP() << "no MIDI corpus at " << root << " or no freepats.cfg";
  }
  ASSERT_EQ(synth_.ReadConfigFile("/etc/timidity/freepats.cfg"), 0);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.ends_with(".txt")) {
      continue;
    }
    SCOPED_TRACE(name);
    output_.buffers.clear();
    control_.messages.clear();
    // About three seconds of each song is enough to dispatch its opening.
    control_.script.clear();
    control_.script[16] = {{CommandQuit, 0}};
    int result = synth_.PlayMidiFile(entry.path().string());
    if (entry.path().parent_path().filename() == "not-midi") {
      EXPECT_EQ(result, kPlayError);
      EXPECT_EQ(control_.messages.size(), 1u);
      continue;
    }
    EXPECT_TRUE(result == kPlaySongEnd || result == kPlayQuit) << result;
    EXPECT_LE(output_.buffers.size(), 16u);
    // Each complaint comes once, however often FluidSynth makes it.
    EXPECT_LE(control_.messages.size(), 12u);
  }
}

TEST(Transposition, KeysOutsideTheKeyboardMoveByOctaves) {
  const std::pair<std::int64_t, int> cases[] = {
      {60, 60},   {0, 0},         {127, 127},     {5 - 12, 5},      {-1, 11},
      {128, 116}, {127 + 2, 117}, {60 - 1200, 0}, {60 + 1200, 120},
  };
  for (auto [key, want] : cases) {
    EXPECT_EQ(FoldKeyIntoRange(key), want) << key;
  }
}

TEST(Transposition, GainIsLinearInTheAmplificationAndBounded) {
  // kGainAt70 for voices at full level; every voice is attenuated by the headroom.
  EXPECT_DOUBLE_EQ(GainForAmplification(70), kGainAt70 * std::pow(10.0, kVoiceHeadroomCb / 200.0));
  EXPECT_DOUBLE_EQ(GainForAmplification(140), 2 * GainForAmplification(70));
  EXPECT_DOUBLE_EQ(GainForAmplification(900), GainForAmplification(800));
  EXPECT_DOUBLE_EQ(GainForAmplification(-5), 0.0);
}

TEST(InstrumentsUsed, FollowsBankAndProgramAsFluidSynthChoosesThem) {
  auto ev = [](MidiEventType type, int channel, int a, int b = 0) {
    MidiEvent e;
    e.type = type;
    e.channel = static_cast<std::uint8_t>(channel);
    e.a = static_cast<std::uint8_t>(a);
    e.b = static_cast<std::uint8_t>(b);
    return e;
  };
  using T = MidiEventType;
  const std::vector<MidiEvent> events = {
      ev(T::NoteOn, 3, 60, 100),  // default program 0 of bank 0
      ev(T::Control, 0, 0, 8),   ev(T::Program, 0, 5),      ev(T::NoteOn, 0, 60, 100),
      ev(T::Control, 0, 0, 3),                           // bank select alone changes nothing yet
      ev(T::NoteOn, 0, 62, 100), ev(T::Program, 1, 40),  // a program never played
      ev(T::Program, 9, 16),     ev(T::NoteOn, 9, 35, 100), ev(T::NoteOn, 9, 35, 90),
      ev(T::NoteOn, 9, 38, 0),   ev(T::NoteOn, 9, 38, 1),   ev(T::EndOfSong, 0, 0),
  };
  std::vector<InstrumentUse> uses = InstrumentsUsed(events);
  ASSERT_EQ(uses.size(), 4u);
  auto same = [](const InstrumentUse& u, bool drum, int bank, int program) {
    return u.drum == drum && u.bank == bank && u.program == program;
  };
  EXPECT_TRUE(same(uses[0], false, 0, 0));
  EXPECT_TRUE(same(uses[1], false, 8, 5));
  EXPECT_TRUE(same(uses[2], true, 16, 35));
  EXPECT_TRUE(same(uses[3], true, 16, 38));
}

}  // namespace
}  // namespace synth
