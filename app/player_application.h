#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "app/next_up_screen.h"
#include "app/song_loader.h"
#include "framework/gx_application.h"
#include "graphics/surface.h"
#include "host/copy_data_path.h"
#include "karaoke/karaoke_screen.h"

// The application of play mode: one karaoke screen for the whole run, driven
// from the framework's hooks. A song goes through a banner frame (the splash
// picture, "Please wait: Loading File" and the file's name), which stays while
// the song's lyrics are read on a thread of their own (app/song_loader.h),
// then the screen's own frames until the song is over. Escape, closing the
// window or SIGTERM during the load end the program without waiting for it,
// and the song never starts. Then the
// program ends, or, when the singer asked for the next or the previous song,
// the companion catalogue (the window "SONGSHELF" / "SHLF") is asked with
// WM_COMMAND 40016 / 40017 and the splash with "Please wait: Searching File"
// stays until its WM_COPYDATA answer (host/copy_data_path.h): kind 0 ends the
// program, kinds 1 and 2 carry the next song's path, kind 3 a song with its
// singer, any other kind is ignored. After more than five seconds of waiting
// (50 frames at ten a second) a tap ends the program. The screen draws each
// frame for the moment it is shown.
//
// The party queue (SetParty): a song that ends by itself asks the catalogue
// for the next one instead of ending the program, and a song that comes with
// a singer is announced by the "next up" screen (app/next_up_screen.h) for
// the countdown first; Space or a click start it at once, Escape ends the
// program. The catalogue's WM_COMMANDs (host::kPlayer*: pause, resume, next,
// previous, stop; the desktop's media controls) reach the song, and the
// catalogue is told when the song pauses and resumes when it asked for that.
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
inline constexpr std::uint32_t kCommandNextSong = host::kCommandNextSong;
inline constexpr std::uint32_t kCommandPreviousSong = host::kCommandPreviousSong;
inline constexpr std::uint64_t kCopyDataNoSong = host::kCopyDataNoSong;
inline constexpr std::uint64_t kCopyDataSongPath = host::kCopyDataSongPath;

// What the party queue asks of play mode (melodeck --queue ...).
struct PartyOptions {
  bool queue = false;             // a song over by itself asks for the next one
  std::uint32_t countdownMs = 0;  // the "next up" screen's countdown
  std::string firstSinger;        // the first song's singer: "next up" before it too
  // Tell the catalogue when the song pauses and resumes (40030 / 40031): only
  // when it asked, since a catalogue may take any WM_COMMAND for a request.
  bool pauseNotices = false;
  std::string guestUrl;  // the guests' page: its QR code in the "next up" screen's corner
};

class PlayerApplication : public framework::GxApplication {
 public:
  // The screen plays on the real player service.
  explicit PlayerApplication(const framework::AppConfig& config);
  // With a screen of the caller's (tests drive one on a scripted player).
  // reader reads each song's lyrics (ReadSongFile; tests give their own).
  PlayerApplication(const framework::AppConfig& config,
                    std::unique_ptr<karaoke::KaraokeScreen> screen,
                    SongReader reader = ReadSongFile);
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
  host::LRESULT HandleWindowMessage(host::HWND window, std::uint32_t message, host::WPARAM wParam,
                                    host::LPARAM lParam) override;

  // The party queue's options; before Run.
  void SetParty(PartyOptions party);
  const NextUpScreen& NextUp() const { return nextUp_; }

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
  void StartLoading();
  void FinishLoading();
  void PollCatalogue();
  void AskCatalogue();
  void Fail();
  // Party hooks.
  void ShowNextUp(const std::string& singer);
  bool DrawNextUp(graphics::Surface& backBuffer);
  void TellCatalogueAboutPause();
  void OnCatalogueCommand(std::uint32_t command);

  // 1: the next frame shows the loading banners and starts reading the song;
  // 3: the song is being read; 0: nothing to load. Frame thread.
  std::int32_t loadState_ = 1;
  // Whether a song is being read (loadState_ 1 or 3); for the UI thread.
  std::atomic<bool> loading_{true};
  SongLoader loader_;
  graphics::Surface splashImage_;
  std::atomic<std::int32_t> waitTenths_{0};
  std::int64_t waitStart_ = 0;  // frame thread: when the catalogue was asked
  std::atomic<std::int32_t> playStatus_{0};
  std::unique_ptr<karaoke::KaraokeScreen> screen_;
  host::DisplayService* displayService_ = nullptr;  // set by OnCreateResources
  void PresentSmoothFrame();
  PartyOptions party_;
  NextUpScreen nextUp_;
  std::int32_t panelSeen_ = 0;  // frame thread: the pause state last told to the catalogue
};

}  // namespace app
