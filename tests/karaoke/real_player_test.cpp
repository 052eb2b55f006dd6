// The screen with the real player service, on SDL's dummy audio driver (which
// plays in real time without a sound card): a demo song plays while frames
// are drawn and keys arrive from another thread, unloading stops it, and a
// song that cannot be read starts nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "graphics/surface.h"
#include "host/clock.h"
#include "karaoke/karaoke_screen.h"
#include "player/synth_player.h"
#include "tests/platform/platform_fixture.h"

namespace karaoke {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kConfig = MELODECK_BINARY_DIR "/share/melodeck/patches/timidity.cfg";
const std::string kSong = MELODECK_SOURCE_DIR "/resources/songs/twinkle.kar";

// Threads of the process now. A first thread is started and joined before
// counting, so that a sanitizer's own helper thread, started along with the
// first thread of the program, is already there.
int ThreadCount() {
  static const bool warmed = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmed;
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

class RealPlayer : public TemporaryXdg {
 protected:
  void SetUp() override {
    TemporaryXdg::SetUp();
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    hadDriver_ = driver != nullptr;
    if (hadDriver_) driver_ = driver;
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(target.Create(1, 240, 320), 0);
  }
  void TearDown() override {
    if (hadDriver_) {
      ::setenv("SDL_AUDIODRIVER", driver_.c_str(), 1);
    } else {
      ::unsetenv("SDL_AUDIODRIVER");
    }
    TemporaryXdg::TearDown();
  }

  // One frame, for the moment it is drawn, as the application draws them.
  std::int32_t Draw(KaraokeScreen& screen) {
    screen.SetFrameTime(static_cast<std::int64_t>(host::MonotonicMicros()));
    return screen.DrawFrame(target, 0);
  }

  // Draws frames 100 ms apart until the song is heard past tick 0.
  bool DrawUntilPlaying(KaraokeScreen& screen) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Draw(screen) != 0) return false;
      if (screen.linkState == LinkPlaying && screen.linkPosition > 0) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  graphics::Surface target;
  bool hadDriver_ = false;
  std::string driver_;
};

TEST_F(RealPlayer, ADemoSongPlaysWhileDrawnAndUnloadingStopsIt) {
  const int threads = ThreadCount();
  {
    KaraokeScreen screen;
    screen.CreateResources(target, host::kModuleInstance);
    ASSERT_EQ(screen.LoadSong(kConfig, kSong), 0);
    ASSERT_TRUE(DrawUntilPlaying(screen)) << "the song never got past tick 0";
    EXPECT_EQ(player::playState(), player::PlayState::Playing);
    const std::int32_t first = screen.linkPosition;

    // Keys and taps from a second thread while frames go on: pause, resume,
    // transpose, open and close the panel.
    std::thread ui([&screen] {
      const framework::KeyList keys;
      for (int i = 0; i < 10; ++i) {
        screen.OnKeyDown(framework::VK_SPACE, keys);  // pause, panel open
        screen.OnKeyDown(keys.down, keys);
        screen.OnStylusDown(10, 10);  // not a button: stays open
        std::this_thread::sleep_for(20ms);
        screen.OnStylusDown(210, 300);  // the resume button
        screen.OnKeyDown(keys.up, keys);
        screen.OnKeyDown(host::VK_OEM_6, keys);  // the sync offset up and down again
        screen.OnKeyDown(host::VK_OEM_4, keys);
        std::this_thread::sleep_for(20ms);
      }
    });
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(Draw(screen), 0);
      std::this_thread::sleep_for(50ms);
    }
    ui.join();
    ASSERT_EQ(screen.panelShown, 0);
    for (int i = 0; i < 10 && screen.linkPosition <= first; ++i) {
      std::this_thread::sleep_for(100ms);
      Draw(screen);
    }
    EXPECT_GT(screen.linkPosition, first) << "the song moves on";

    EXPECT_EQ(screen.UnloadSong(), 0);
    EXPECT_EQ(player::playState(), player::PlayState::Stopped);
    EXPECT_EQ(screen.keyShift, 0);
    EXPECT_EQ(screen.syncOffset, 0);
  }
  EXPECT_EQ(ThreadCount(), threads) << "a thread was left running";
}

TEST_F(RealPlayer, SongsThatCannotBeReadStartNothing) {
  const std::string notMidi = root_ + "/not-midi.kar";
  std::ofstream(notMidi) << "This is not a MIDI file.\n";
  const int threads = ThreadCount();
  KaraokeScreen screen;
  screen.CreateResources(target, host::kModuleInstance);
  for (const std::string& path : {root_ + "/missing.kar", notMidi}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(screen.LoadSong(kConfig, path), 1) << path;
    EXPECT_NE(testing::internal::GetCapturedStderr().find(path), std::string::npos);
    EXPECT_EQ(player::playState(), player::PlayState::Stopped) << path;
    EXPECT_EQ(ThreadCount(), threads) << path;
    EXPECT_EQ(screen.DrawFrame(target, 0), 1) << path;
  }
}

}  // namespace
}  // namespace karaoke
