#include "player/synth_player.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "fake_wave_device.h"
#include "host/event.h"

namespace player {
namespace {

using testing::FakeWaveDevice;
using testing::FakeWaveOptions;
using testing::FakeWaveStats;

constexpr const char* kConfig = MELODECK_BINARY_DIR "/share/melodeck/patches/timidity.cfg";
constexpr std::int32_t kLastTick = 384;

// A two-second song on the piano: C, E (96 ticks each, 120 bpm) and G (192).
std::string WriteSong() {
  static constexpr unsigned char kSong[] = {
      'M',  'T',  'h',  'd',  0,    0,    0,    6,  0,
      0,    0,    1,    0,    96,                       // format 0, one track, 96 per quarter
      'M',  'T',  'r',  'k',  0,    0,    0,    28,     // 28 bytes of events
      0x00, 0xC0, 0x00,                                 // program 0
      0x00, 0x90, 60,   100,  0x60, 0x80, 60,   0,      // C4
      0x00, 0x90, 64,   100,  0x60, 0x80, 64,   0,      // E4
      0x00, 0x90, 67,   100,  0x81, 0x40, 0x80, 67, 0,  // G4, 192 ticks
      0x00, 0xFF, 0x2F, 0x00,                           // end of track at tick 384
  };
  // One file per process: CTest runs the tests of this suite side by side.
  const std::string path =
      ::testing::TempDir() + "player_test_song-" + std::to_string(::getpid()) + ".mid";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(kSong), sizeof kSong);
  return path;
}

template <typename Predicate>
bool WaitFor(Predicate predicate, int seconds = 20) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Runs stop() with a deadline; a hang fails the test instead of the run.
void StopWithin(int seconds) {
  auto stopped = std::async(std::launch::async, [] { stop(); });
  if (stopped.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    ADD_FAILURE() << "stop did not return";
    std::abort();
  }
}

class SynthPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    song = WriteSong();
    options.autoPlay = true;
    setWaveDevice([this] { return std::make_unique<FakeWaveDevice>(options, stats); });
    ASSERT_EQ(initialize(kConfig), 0);
  }
  void TearDown() override {
    shutdown();
    setWaveDevice({});
  }

  // Holds the play thread inside the write of buffer `index` until Release.
  void GateAt(int index) {
    options.onWrite = [this, index](int written) {
      if (written != index) return;
      reached.Set();
      release.Wait();
    };
  }

  std::int32_t Amplification() {
    SynthSettings settings;
    captureSettings(settings);
    return settings.amplification;
  }

  std::string song;
  FakeWaveOptions options;
  std::shared_ptr<FakeWaveStats> stats = std::make_shared<FakeWaveStats>();
  host::Event reached{host::Event::Mode::ManualReset};
  host::Event release{host::Event::Mode::ManualReset};
};

TEST_F(SynthPlayerTest, SongPlaysToItsEndAndTheServiceReturnsToStopped) {
  ASSERT_EQ(start(song), 0);
  EXPECT_EQ(playState(), PlayState::Playing);
  ASSERT_TRUE(WaitFor([] { return playState() == PlayState::Stopped; }));
  EXPECT_EQ(lastPlayResult(), synth::kPlaySongEnd);
  EXPECT_EQ(currentTick(), kLastTick);
  // Two seconds of song and two of tail in buffers of kFramesPerBuffer frames.
  EXPECT_EQ(stats->writes, (4 * 22050 + kFramesPerBuffer - 1) / kFramesPerBuffer);
  stop();
  EXPECT_EQ(stats->closes, 1);
}

TEST_F(SynthPlayerTest, VolumeWhilePlayingIsLimitedAndWhileStoppedStoredAsGiven) {
  struct Case {
    std::int32_t requested;
    std::int32_t playing;
  };
  for (const Case c : {Case{900, 800}, Case{-5, 0}}) {
    SCOPED_TRACE(c.requested);
    reached.Reset();
    release.Reset();
    GateAt(stats->writes + 4);  // write indexes count across songs
    ASSERT_EQ(start(song), 0);
    ASSERT_TRUE(reached.Wait(20000));
    setVolume(c.requested);
    release.Set();
    ASSERT_TRUE(WaitFor([] { return playState() == PlayState::Stopped; }));
    EXPECT_EQ(Amplification(), c.playing);
    stop();

    setVolume(c.requested);
    EXPECT_EQ(Amplification(), c.requested);
  }
}

TEST_F(SynthPlayerTest, QuitEndsTheSongAfterTheBufferBeingRendered) {
  options.onWrite = [](int written) {
    if (written == 2) commandMailbox().pendingCommand = synth::CommandQuit;
  };
  ASSERT_EQ(start(song), 0);
  ASSERT_TRUE(WaitFor([] { return playState() == PlayState::Stopped; }));
  EXPECT_EQ(lastPlayResult(), synth::kPlayQuit);
  EXPECT_EQ(stats->writes, 3);
  EXPECT_GE(stats->resets, 1);  // the queued audio was purged
}

TEST_F(SynthPlayerTest, StopWhilePausedResumesAndEndsTheThread) {
  ASSERT_EQ(start(song), 0);
  togglePause();
  EXPECT_EQ(playState(), PlayState::Paused);
  // The paused device plays nothing: the play thread fills the queue and waits.
  ASSERT_TRUE(WaitFor([this] { return stats->writes >= 4; }));
  StopWithin(10);
  EXPECT_EQ(playState(), PlayState::Stopped);
  EXPECT_EQ(lastPlayResult(), synth::kPlayQuit);
}

TEST_F(SynthPlayerTest, TwoTogglesReturnToPlayingAndTheSongGoesOn) {
  ASSERT_EQ(start(song), 0);
  togglePause();
  togglePause();
  EXPECT_EQ(playState(), PlayState::Playing);
  ASSERT_TRUE(WaitFor([] { return playState() == PlayState::Stopped; }));
  EXPECT_EQ(lastPlayResult(), synth::kPlaySongEnd);
}

TEST_F(SynthPlayerTest, StartWhilePlayingStopsTheFirstSong) {
  ASSERT_EQ(start(song), 0);
  togglePause();  // hold the first song so it is surely playing
  // The song is read before its output opens: wait until it plays.
  ASSERT_TRUE(WaitFor([&] { return stats->opens == 1; }));
  ASSERT_EQ(start(song), 0);
  EXPECT_EQ(stats->closes, 1);  // the first song's output, closed before the second start returned
  EXPECT_EQ(playState(), PlayState::Playing);
  ASSERT_TRUE(WaitFor([] { return playState() == PlayState::Stopped; }));
  EXPECT_EQ(lastPlayResult(), synth::kPlaySongEnd);
  EXPECT_EQ(stats->opens, 2);
}

TEST_F(SynthPlayerTest, StartOnAMissingFileOrAFolderStaysStopped) {
  for (const std::string& path : {std::string("/nonexistent/song.kar"), ::testing::TempDir()}) {
    EXPECT_EQ(start(path), 1) << path;
    EXPECT_EQ(playState(), PlayState::Stopped);
    stop();
  }
  EXPECT_EQ(stats->opens, 0);
}

TEST_F(SynthPlayerTest, TogglePauseWhileStoppedDoesNothing) {
  togglePause();
  EXPECT_EQ(playState(), PlayState::Stopped);
}

TEST_F(SynthPlayerTest, NoAudioDeviceEndsThePlayThreadAtOnce) {
  options.exists = false;
  ASSERT_EQ(start(song), 0);
  ASSERT_TRUE(WaitFor([] { return playState() == PlayState::Stopped; }));
  EXPECT_EQ(lastPlayResult(), synth::kPlayError);
  EXPECT_EQ(stats->opens, 0);
}

TEST_F(SynthPlayerTest, InitializeReportsAConfigurationItCannotRead) {
  EXPECT_EQ(initialize(::testing::TempDir() + "no-such-folder/timidity.cfg"), 1);
  EXPECT_EQ(initialize(kConfig), 0);
}

TEST_F(SynthPlayerTest, SettingsAreNotAppliedWhilePlaying) {
  // The fake device plays at once: hold the song so that it is still playing.
  GateAt(stats->writes + 1);
  ASSERT_EQ(start(song), 0);
  ASSERT_TRUE(reached.Wait(20000));
  SynthSettings settings;
  captureSettings(settings);
  EXPECT_EQ(settings.configPath, kConfig);
  EXPECT_EQ(settings.stereo, 0);
  EXPECT_EQ(settings.sampleRate, 22050);
  settings.voices = 5;
  EXPECT_EQ(applySettings(settings), 1);
  captureSettings(settings);
  EXPECT_EQ(settings.voices, 32);
  release.Set();
}

}  // namespace
}  // namespace player
