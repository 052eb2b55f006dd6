#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/gx_application.h"
#include "graphics/surface.h"
#include "karaoke/karaoke_screen.h"

// The application of play mode: one karaoke screen for the whole run, driven
// from the framework's hooks. A song goes through a banner frame (the splash
// picture, "Please wait: Loading File" and the file's name), a loading frame
// (LoadSong), then the screen's own frames until the song is over. Then the
// program ends, or, when the singer asked for the next or the previous song,
// the companion catalogue (the window "SONGSHELF" / "SHLF") is asked with
// WM_COMMAND 40016 / 40017 and the splash with "Please wait: Searching File"
// stays until its WM_COPYDATA answer: kind 0 ends the program, kind 1 carries
// the next song's path (UTF-16LE), any other kind is ignored. After more than
// five seconds of waiting (50 frames at ten a second) a tap ends the program.
// The screen draws each frame for the moment it is shown.
//
// Keys and taps go to the screen; B also cycles the display mode 1 → 2 → 3 →
// 1. The process-wide currentSongPath, synthConfigPath and
// displayModeSetting (app/entry_point.h) are read and written as the song
// goes on; the destructor stores "DisplayMode" and "ConfigFile".
//
// Threads as in framework/gx_application.h: OnFrame (and with it LoadSong,
// DrawFrame, UnloadSong, TakeCopyData and the post to the catalogue) on the
// frame thread; the key and stylus hooks on the UI thread.
namespace app {

// WM_COMMAND identifiers of the catalogue's next and previous requests, and
// the copy-data kinds of its answers.
inline constexpr std::uint32_t kCommandNextSong = 40016;
inline constexpr std::uint32_t kCommandPreviousSong = 40017;
inline constexpr std::uint64_t kCopyDataNoSong = 0;
inline constexpr std::uint64_t kCopyDataSongPath = 1;

class PlayerApplication : public framework::GxApplication {
 public:
  // The screen plays on the real player service.
  explicit PlayerApplication(const framework::AppConfig& config);
  // With a screen of the caller's (tests drive one on a scripted player).
  PlayerApplication(const framework::AppConfig& config,
                    std::unique_ptr<karaoke::KaraokeScreen> screen);
  ~PlayerApplication() override;

  std::int32_t OnStart() override;
  std::int32_t OnStop() override;
  std::int32_t OnCreateResources(framework::DisplayDevice& display,
                                 host::HINSTANCE instance) override;
  std::int32_t OnFrame(graphics::Surface& backBuffer, std::uint32_t frameFlags) override;
  std::int32_t OnKeyDown(std::int32_t key, const framework::KeyList& keys) override;
  std::int32_t OnKeyUp(std::int32_t key, const framework::KeyList& keys) override;
  std::int32_t OnStylusDown(std::int32_t x, std::int32_t y) override;
  std::int32_t OnStylusUp(std::int32_t x, std::int32_t y) override;
  std::int32_t OnStylusDoubleTap(std::int32_t x, std::int32_t y) override;
  std::int32_t OnStylusMove(std::int32_t x, std::int32_t y) override;

  // What play mode reports once Run has returned 0: 0, or 1 when a song
  // could not be loaded or the catalogue's answer held no usable path (one
  // line on standard error said why). Any thread.
  std::int32_t PlayStatus() const { return playStatus_.load(); }

  karaoke::KaraokeScreen& Screen() { return *screen_; }
  // Tenths of a second spent waiting for the catalogue's answer, as seen
  // by the last frame. Any thread.
  std::int32_t WaitTenths() const { return waitTenths_.load(); }

 private:
  void DrawLoadingScreen(graphics::Surface& backBuffer);
  void LoadCurrentSong();
  void PollCatalogue();
  void AskCatalogue();
  void Fail();

  // 1: the next frame shows the loading banners; 2: it loads the song; 0:
  // nothing to load. Frame thread.
  std::int32_t loadState_ = 1;
  graphics::Surface splashImage_;
  std::atomic<std::int32_t> waitTenths_{0};
  std::int64_t waitStart_ = 0;  // frame thread: when the catalogue was asked
  std::atomic<std::int32_t> playStatus_{0};
  std::unique_ptr<karaoke::KaraokeScreen> screen_;
};

}  // namespace app
