// The song's clock after its music: how long a song lasts after its last
// note, and the silence the output plays until then.
#include "player/audio/song_tail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "fake_wave_device.h"
#include "player/audio/wave_output.h"
#include "player/synth_player.h"

namespace player {
namespace {

// A format-0 song with 480 ticks per quarter note. Each event is (delta
// ticks, bytes); a tempo of 500000 us a quarter (960 ticks a second) unless
// the events set another.
std::vector<std::uint8_t> Song(std::initializer_list<std::pair<std::uint32_t, std::string>> events,
                               std::uint16_t division = 480) {
  std::vector<std::uint8_t> track;
  for (const auto& [delta, bytes] : events) {
    std::uint8_t groups[5];
    int n = 0;
    std::uint32_t v = delta;
    do {
      groups[n++] = static_cast<std::uint8_t>(v & 0x7F);
      v >>= 7;
    } while (v != 0);
    while (n > 0) {
      --n;
      track.push_back(static_cast<std::uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
    }
    track.insert(track.end(), bytes.begin(), bytes.end());
  }
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1,
                                    static_cast<std::uint8_t>(division >> 8),
                                    static_cast<std::uint8_t>(division)};
  const auto size = static_cast<std::uint32_t>(track.size());
  file.insert(file.end(), {'M', 'T', 'r', 'k', static_cast<std::uint8_t>(size >> 24),
                           static_cast<std::uint8_t>(size >> 16),
                           static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

std::string Lyric(const std::string& text) {
  return std::string("\xFF\x05", 2) + static_cast<char>(text.size()) + text;
}
const std::string kTempo250000("\xFF\x51\x03\x03\xD0\x90", 6);  // 240 beats a minute
const std::string kNoteOn("\x90\x3C\x64", 3);
const std::string kNoteOff("\x80\x3C\x00", 3);

SongTail TailOf(const std::vector<std::uint8_t>& bytes) {
  const song::LyricTimeline timeline(std::span<const std::uint8_t>(bytes), "version");
  return SongTail::Of(timeline);
}

TEST(SongTail, LastsASecondOfSongTimePastTheLastSyllable) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> song;
    double endTick;
  } cases[] = {
      {"lyrics only", Song({{0, Lyric("la")}, {4800, Lyric("li")}}), 4800 + 960},
      {"a syllable after the last note",
       Song({{0, kNoteOn}, {480, kNoteOff}, {1920, Lyric("end")}}), 2400 + 960},
      {"at the tempo in force there", Song({{0, kTempo250000}, {960, Lyric("la")}}), 960 + 1920},
      {"a tempo change inside the second after it",
       Song({{0, Lyric("la")}, {480, kTempo250000}}), 480 + 1920 / 2},
      {"a stray syllable after more than a minute is left out",
       Song({{0, Lyric("la")}, {960, Lyric("li")}, {960 * 70, Lyric("stray")}}), 960 + 960},
      {"no lyrics: the version line at tick 0", Song({{0, kNoteOn}, {480, kNoteOff}}), 960},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(TailOf(c.song).EndTick(), c.endTick) << c.what;
  }
  EXPECT_TRUE(TailOf({'R', 'I', 'F', 'F'}).empty()) << "not a song: no tail";
}

// A control interface that answers Quit once `quitAfter` commands were read.
class CountingControl : public synth::ControlSink {
 public:
  explicit CountingControl(int quitAfter) : quitAfter_(quitAfter) {}
  std::int32_t readCommand(std::int32_t*) override {
    return ++reads_ > quitAfter_ && quitAfter_ >= 0 ? synth::CommandQuit : synth::CommandNone;
  }
  void message(const std::string&) override {}

 private:
  int quitAfter_;
  int reads_ = 0;
};

// What the synthesizer does at a song's end: its decay tail (two seconds at
// the last event's tick), then Flush; in buffers of the player's size.
int BuffersOfASong(const std::vector<std::uint8_t>& song, double lastTick, int quitAfter) {
  testing::FakeWaveOptions options;
  options.autoPlay = true;
  auto device = std::make_unique<testing::FakeWaveDevice>(options);
  testing::FakeWaveDevice* fake = device.get();
  CountingControl control(quitAfter);
  WaveOutput output(std::move(device), &control,
                    [](std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
  output.SetTail(TailOf(song));
  const synth::OutputFormat mono16{22050, synth::PE_MONO | synth::PE_SIGNED | synth::PE_16BIT, 4,
                                   kFramesPerBuffer};
  EXPECT_EQ(output.Open(mono16), 0);
  const std::vector<std::int32_t> silence(kFramesPerBuffer, 0);
  const int decay = 2 * 22050 / kFramesPerBuffer;  // 86 buffers
  for (int i = 0; i < decay; ++i) {
    synth::TickSpan span;
    span.firstTick = span.endTick = lastTick;
    span.frames = kFramesPerBuffer;
    output.Covers(span);
    output.Output(silence.data(), kFramesPerBuffer);
  }
  output.Flush();
  const int written = fake->stats().writes.load();
  output.Close();
  return written;
}

// Six seconds of song time (tick 5760 at 960 a second) from the end of the
// music at tick 0 are 129.2 buffers of 512 frames at 22050 Hz.
TEST(SongTail, TheOutputPlaysSilenceUntilTheTailsEndUnlessQuit) {
  const auto lyricsOnly = Song({{0, Lyric("la")}, {4800, Lyric("li")}});
  EXPECT_EQ(BuffersOfASong(lyricsOnly, 0, -1), 259) << "the decay tail counts as song time";
  EXPECT_EQ(BuffersOfASong(lyricsOnly, 4800, -1), 86 + 0)
      << "the tail began past the last syllable: nothing more";
  EXPECT_EQ(BuffersOfASong(lyricsOnly, 0, 10), 86 + 10) << "a quit ends the silence";
  EXPECT_EQ(BuffersOfASong(Song({{0, kNoteOn}, {480, kNoteOff}}), 480, -1), 86)
      << "no syllable after the music: it ends with the decay";
}

}  // namespace
}  // namespace player
