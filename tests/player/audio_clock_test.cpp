// The sound clock through the audio output, against a fake device that hands
// sound on when the test says and a clock the test sets: which tick is heard
// when, in steady play, across a tempo change inside a buffer, a pause, an
// underrun and the end of a song.
#include "player/audio/audio_clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "player/audio/wave_output.h"
#include "tests/player/fake_wave_device.h"

namespace player {
namespace {

using testing::FakeWaveDevice;

// 10000 frames a second in buffers of 100 frames: a buffer lasts 10 ms, and
// in these songs it covers 10 ticks, so one tick is one millisecond.
constexpr std::int32_t kRate = 10000;
constexpr std::int32_t kFrames = 100;

std::int64_t Micros(double ms) {
  return static_cast<std::int64_t>(ms * 1000);
}

struct Rig {
  Rig() {
    auto owned = std::make_unique<FakeWaveDevice>();
    device = owned.get();
    // Flush waits by sleeping: here the device plays meanwhile.
    output = std::make_unique<WaveOutput>(
        std::move(owned), nullptr, [this](std::uint32_t) { whileFlushing(); },
        [this] { return now; });
    const synth::OutputFormat format{kRate, synth::PE_MONO | synth::PE_SIGNED | synth::PE_16BIT, 4,
                                     kFrames};
    EXPECT_EQ(output->Open(format), 0);
  }

  // Queues one buffer of `frames` frames covering the ticks from first to end.
  void Write(double first, double end, std::vector<synth::TickSpan::Bend> bends = {},
             std::int32_t frames = kFrames) {
    synth::TickSpan span;
    span.firstTick = first;
    span.endTick = end;
    span.frames = frames;
    for (const auto& bend : bends) span.bends[span.bendCount++] = bend;
    output->Covers(span);
    const std::vector<std::int32_t> silence(kFrames, 0);
    output->Output(silence.data(), frames);
  }
  void WriteSteady(int buffers, double from) {
    for (int i = 0; i < buffers; ++i) Write(from + 10 * i, from + 10 * (i + 1));
  }
  // At `ms`, the device hands on up to `frames` frames with `ahead` frames of
  // its own before them.
  void Play(double ms, std::size_t frames, std::uint32_t ahead = 0) {
    now = Micros(ms);
    device->PlayPeriod(frames, ahead);
  }
  double TickAt(double ms) const { return output->clock().TickAt(Micros(ms)); }

  std::int64_t now = 0;
  std::function<void()> whileFlushing = [] {};
  FakeWaveDevice* device = nullptr;
  std::unique_ptr<WaveOutput> output;
};

struct Case {
  const char* name;
  std::function<void(Rig&)> script;
  std::vector<std::pair<double, double>> ticks;  // (ms, tick heard then)
  std::uint32_t underruns = 0;
};

TEST(AudioClock, TellsTheTickHeardAtAnyMoment) {
  const Case cases[] = {
      {"steady play",
       [](Rig& r) {
         r.WriteSteady(4, 0);
         r.Play(100, 200);
         r.WriteSteady(2, 40);
         r.Play(120, 200);
       },
       {{99, -1}, {100, 0}, {105, 5}, {119, 19}, {125, 25}, {139.5, 39.5}}},
      {"what the device holds ahead comes first",
       [](Rig& r) {
         r.WriteSteady(4, 0);
         r.Play(100, 200, 50);
       },
       {{104.9, -1}, {105, 0}, {110, 5}}},
      {"a late report: the sound goes on for 10 ms while more is written",
       [](Rig& r) {
         r.WriteSteady(4, 0);
         r.Play(100, 200);
       },
       {{119, 19}, {122, 22}, {130, 30}, {160, 30}}},
      {"a tempo change inside a buffer",
       [](Rig& r) {
         r.Write(0, 10, {{50, 2}});  // two ticks in its first half, eight in its second
         r.WriteSteady(3, 10);
         r.Play(100, 200);
       },
       {{102.5, 1}, {105, 2}, {107.5, 6}, {110, 10}, {115, 15}}},
      {"pause and resume",
       [](Rig& r) {
         r.WriteSteady(4, 0);
         r.Play(100, 200);
         r.output->setOutputPaused(true);
         r.Play(120, 200);
         r.Play(140, 200);
         r.output->setOutputPaused(false);
         r.WriteSteady(2, 40);
         r.Play(500, 200);
       },
       {{110, 10}, {119, 19}, {125, 20}, {300, 20}, {499, 20}, {505, 25}, {519, 39}}},
      {"a pause holds at once, before the device says so",
       [](Rig& r) {
         r.WriteSteady(4, 0);
         r.Play(100, 200);
         r.output->setOutputPaused(true);
       },
       {{119, 19}, {125, 20}, {300, 20}}},
      {"an underrun",
       [](Rig& r) {
         r.WriteSteady(4, 0);
         r.Play(100, 400);  // the queue runs dry
         r.Play(140, 100);  // nothing: the output waits for a full queue
         r.WriteSteady(4, 40);
         r.Play(200, 200);
       },
       {{139, 39}, {145, 40}, {199.9, 40}, {200, 40}, {210, 50}, {219, 59}},
       1},
      {"the end of the song",
       [](Rig& r) {
         r.WriteSteady(3, 0);
         r.Write(30, 33, {}, 30);  // the last buffer: 30 frames, padded with silence
         r.whileFlushing = [&r] { r.Play(100, 400); };
         r.output->Flush();  // the queue plays out: no underrun
       },
       {{130, 30}, {132, 32}, {133, 33}, {139, 33}, {200, 33}}},
  };
  for (const Case& c : cases) {
    Rig rig;
    c.script(rig);
    for (const auto& [ms, tick] : c.ticks) {
      EXPECT_NEAR(rig.TickAt(ms), tick, 1e-6) << c.name << " at " << ms << " ms";
    }
    EXPECT_EQ(rig.output->underruns(), c.underruns) << c.name;
  }
}

TEST(AudioClock, TellsWhenAFrameIsHeard) {
  Rig rig;
  rig.WriteSteady(4, 0);
  rig.Play(100, 200, 20);
  EXPECT_EQ(rig.output->clock().HeardAt(0), Micros(102));
  EXPECT_EQ(rig.output->clock().HeardAt(150), Micros(117));
  EXPECT_EQ(rig.output->clock().HeardAt(250), std::nullopt);  // not handed on yet
}

// Before anything is written, and after the output opens again for another
// song, nothing is heard.
TEST(AudioClock, ANewSongStartsUnheard) {
  Rig rig;
  EXPECT_EQ(rig.TickAt(0), -1);
  rig.WriteSteady(4, 0);
  rig.Play(100, 400);
  EXPECT_EQ(rig.TickAt(200), 40);
  rig.output->Close();
  const synth::OutputFormat format{kRate, synth::PE_MONO | synth::PE_SIGNED | synth::PE_16BIT, 4,
                                   kFrames};
  ASSERT_EQ(rig.output->Open(format), 0);
  EXPECT_EQ(rig.TickAt(200), -1);
}

}  // namespace
}  // namespace player
