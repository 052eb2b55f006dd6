#include "app/player_application.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include "app/entry_point.h"
#include "host/clock.h"
#include "graphics/qr_code.h"
#include "host/code_page.h"
#include "smooth/lyric_canvas.h"
#include "host/copy_data_path.h"
#include "host/printable_text.h"
#include "host/trace_log.h"
#include "host/window.h"
#include "platform/settings_store.h"
#include "song/song_info.h"

namespace app {
namespace {

constexpr int kSplashResource = 121;
constexpr std::int32_t kSplashSize = 240;
constexpr std::uint32_t kBannerColor = 0x003C5AAA;  // 0x00BBGGRR
constexpr std::int32_t kFirstBannerY = 10;
constexpr std::int32_t kSecondBannerY = 30;
// After five seconds of waiting (50 frames at ten a second), a tap ends the
// wait: the tap in the 51st tenth of a second is the first that does.
constexpr std::int32_t kWaitTenthsBeforeTapEnds = 50;

// songRequest while the catalogue's answer is awaited.
constexpr std::int32_t kWaitingForCatalogue = 2;

constexpr std::string_view kAppKey = "Melodeck";
constexpr std::int64_t kTenthMicros = 100000;

// The file's name as the banner shows it: from the last '/' on, the '/'
// included; the whole path when it has none.
std::string DisplayedName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash);
}

}  // namespace

PlayerApplication::PlayerApplication(const framework::AppConfig& config)
    : PlayerApplication(config, std::make_unique<karaoke::KaraokeScreen>()) {}

PlayerApplication::PlayerApplication(const framework::AppConfig& config,
                                     std::unique_ptr<karaoke::KaraokeScreen> screen,
                                     SongReader reader)
    : GxApplication(config), loader_(std::move(reader)), screen_(std::move(screen)) {
  // Frames come at the screen's rate: the lyric page is drawn only when it
  // changes.
  screen_->cachePage = true;
}

PlayerApplication::~PlayerApplication() {
  // A song still being read is dropped at the reader's next step.
  loader_.Cancel();
  // The screen first: a song still loaded stops and keeps its transposition.
  screen_.reset();
  platform::WriteSetting("DisplayMode", std::to_string(displayModeSetting), kAppKey);
  platform::WriteSetting("ConfigFile", synthConfigPath, kAppKey);
}

std::int32_t PlayerApplication::OnStart() {
  return 0;
}

std::int32_t PlayerApplication::OnStop() {
  return 0;
}

std::int32_t PlayerApplication::OnCreateResources(framework::DisplayDevice& display,
                                                  host::HINSTANCE instance) {
  displayService_ = &display.Service();
  screen_->CreateResources(display, instance);
  // Without its picture the splash is left out; the banners still say what
  // goes on.
  splashImage_.LoadGifResource(kSplashResource);
  return 0;
}

// The states of a run: Banner (loadState 1) → Loading (3) → Playing (0) →
// Waiting for the catalogue (songRequest 2) → Banner again, or the end.
// The smooth look's frame, drawn at the window's size, goes to the window in
// place of the logical screen.
void PlayerApplication::PresentSmoothFrame() {
  const smooth::LyricCanvas* canvas = screen_->Canvas();
  if (canvas == nullptr || displayService_ == nullptr || canvas->Pixels() == nullptr) return;
  displayService_->PresentWindowFrame(canvas->Pixels(), {canvas->Width(), canvas->Height()},
                                      canvas->Stride());
}

std::int32_t PlayerApplication::OnFrame(graphics::Surface& backBuffer, std::uint32_t frameFlags) {
  if (DrawNextUp(backBuffer)) return 0;
  if (loadState_ != 0 || screen_->songRequest == kWaitingForCatalogue) {
    DrawLoadingScreen(backBuffer);
    if (loadState_ == 1) {
      // The song is read while this frame with the banners is shown.
      loading_ = true;
      StartLoading();
      return 0;
    }
  }
  if (loadState_ == 3) {
    if (loader_.Done()) FinishLoading();
    return 0;
  }
  if (screen_->songRequest == kWaitingForCatalogue) {
    PollCatalogue();
    return 0;
  }
  screen_->SetFrameTime(FrameShowTime());
  if (screen_->IsSmooth() && displayService_ != nullptr) {
    const host::ScreenSize window = displayService_->WindowPixels();
    if (window.width > 0 && window.height > 0) screen_->SetWindowSize(window.width, window.height);
  }
  const std::int32_t over = screen_->DrawFrame(backBuffer, frameFlags);
  PresentSmoothFrame();
  if (host::TraceEnabled()) {
    host::TraceFrame(static_cast<std::uint64_t>(screen_->frameTime), screen_->linkPosition,
                     screen_->IndexOf(screen_->nextSyllable));
    host::FlushTrace();
  }
  TellCatalogueAboutPause();
  if (over == 1) {
    // In the party queue, a song over by itself goes on with the next one.
    const bool byItself = screen_->stopRequested == 0;
    if (screen_->songRequest != 0 || (party_.queue && byItself)) {
      AskCatalogue();
    } else {
      screen_->UnloadSong();
      RequestQuit();
    }
  }
  return 0;
}

void PlayerApplication::DrawLoadingScreen(graphics::Surface& backBuffer) {
  backBuffer.FillRect(nullptr, 0);
  // Off a screen smaller than the picture the blit is refused; the banners
  // are drawn all the same.
  backBuffer.Blit((backBuffer.Width() - kSplashSize) / 2, (backBuffer.Height() - kSplashSize) / 2,
                  splashImage_, nullptr, graphics::BLIT_COLORKEY);
  if (loadState_ != 0) {
    screen_->DrawBanner(backBuffer, kFirstBannerY, u"Please wait: Loading File", kBannerColor);
    const std::u16string name = u"- " + host::Utf8ToUtf16(DisplayedName(currentSongPath));
    screen_->DrawBanner(backBuffer, kSecondBannerY, name, kBannerColor);
  } else {
    screen_->DrawBanner(backBuffer, kFirstBannerY, u"Please wait: Searching File", kBannerColor);
  }
}

void PlayerApplication::StartLoading() {
  loadState_ = 3;
  host::TraceSong(currentSongPath);
  loader_.Start(currentSongPath);
}

// The song has been read: it starts, or the program ends saying why not.
void PlayerApplication::FinishLoading() {
  loadState_ = 0;
  loading_ = false;
  LoadedSong loaded = loader_.Take();
  if (loaded.timeline == nullptr) {
    std::fprintf(stderr, "melodeck: cannot open song %s: %s\n",
                 host::EscapeControlCharacters(currentSongPath).c_str(), loaded.error.c_str());
    Fail();
    return;
  }
  if (screen_->LoadTimeline(synthConfigPath, currentSongPath, std::move(loaded.timeline)) == 1) {
    Fail();
  }
}

void PlayerApplication::PollCatalogue() {
  // Tenths of a second since the request, counted as frames at ten a second
  // would count them.
  const std::int64_t waited = FrameShowTime() - waitStart_;
  waitTenths_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      (waited + kTenthMicros / 2) / kTenthMicros, 0, std::numeric_limits<std::int32_t>::max()));
  framework::CopyDataMessage message;
  if (TakeCopyData(message) != 0) return;
  const host::Result<host::CatalogueAnswer> answer =
      host::DecodeCatalogueAnswer(message.kind, message.data);
  if (!answer) {
    std::fprintf(stderr, "melodeck: the catalogue's answer holds no usable song: %s (%u bytes)\n",
                 answer.error().c_str(), static_cast<unsigned>(message.size));
    Fail();
    return;
  }
  switch (answer->kind) {
    case host::CatalogueAnswer::Kind::NoSong:
      RequestQuit();
      break;
    case host::CatalogueAnswer::Kind::Song:
      currentSongPath = answer->path;
      if (answer->singer.empty()) {
        loadState_ = 1;
        loading_ = true;
      } else {
        ShowNextUp(answer->singer);
      }
      break;
    case host::CatalogueAnswer::Kind::NotAnAnswer:
      break;  // not an answer: the waiting goes on
  }
}

// The party queue's announcement of currentSongPath; the song loads when the
// countdown is over (DrawNextUp).
void PlayerApplication::ShowNextUp(const std::string& singer) {
  std::string title;
  if (auto image = song::ReadSongImage(currentSongPath)) {
    if (const auto text = song::ScanSongInfo(*image)) {
      const std::string lines = host::Utf16ToUtf8(*text);
      title = lines.substr(0, lines.find('\n'));
    }
  }
  if (title.empty()) title = currentSongPath.substr(currentSongPath.rfind('/') + 1);
  screen_->songRequest = 0;
  loadState_ = 0;
  loading_ = false;
  nextUp_.Begin(singer, title, party_.countdownMs, host::TickCount());
}

void PlayerApplication::SetParty(PartyOptions party) {
  party_ = std::move(party);
  graphics::QrCode code;
  if (!party_.guestUrl.empty()) {
    if (auto made = graphics::MakeQrCode(party_.guestUrl)) code = std::move(*made);
  }
  nextUp_.SetCode(std::move(code));
}

// True when the frame was the "next up" screen's.
bool PlayerApplication::DrawNextUp(graphics::Surface& backBuffer) {
  if (!party_.firstSinger.empty()) {
    ShowNextUp(party_.firstSinger);
    party_.firstSinger.clear();
  }
  if (!nextUp_.active()) return false;
  const std::uint32_t now = host::TickCount();
  if (nextUp_.Due(now)) {
    loadState_ = 1;
    loading_ = true;
    return false;
  }
  nextUp_.Draw(backBuffer, *screen_, now);
  return true;
}

// The catalogue shows whether the song is paused (the desktop's media panel).
void PlayerApplication::TellCatalogueAboutPause() {
  if (!party_.pauseNotices) return;
  const std::int32_t paused = screen_->panelShown.load();
  if (paused == panelSeen_) return;
  panelSeen_ = paused;
  const host::HWND catalogue = host::FindWindow("SONGSHELF", "SHLF");
  if (catalogue == 0) return;
  host::PostMessage(catalogue, host::WM_COMMAND,
                    paused != 0 ? host::kCataloguePlayerPaused : host::kCataloguePlayerResumed,
                    static_cast<host::LPARAM>(MainWindow()));
}

// The song is over and the singer asked for another: the catalogue chooses it.
void PlayerApplication::AskCatalogue() {
  const std::uint32_t command =
      screen_->songRequest == -1 ? kCommandPreviousSong : kCommandNextSong;
  screen_->UnloadSong();
  const host::HWND catalogue = host::FindWindow("SONGSHELF", "SHLF");
  if (catalogue == 0) {
    RequestQuit();
    return;
  }
  host::PostMessage(catalogue, host::WM_COMMAND, command, static_cast<host::LPARAM>(MainWindow()));
  screen_->songRequest = kWaitingForCatalogue;
  waitStart_ = FrameShowTime();
  waitTenths_ = 0;
}

void PlayerApplication::Fail() {
  playStatus_ = 1;
  RequestQuit();
}

std::int32_t PlayerApplication::OnKeyDown(std::int32_t key, const framework::KeyList& keys) {
  if (nextUp_.active()) {
    // The "next up" screen: Space starts the song, Escape ends the program.
    if (key == framework::VK_SPACE) nextUp_.StartNow();
    if (key == framework::VK_ESCAPE) {
      nextUp_.End();
      RequestQuit();
    }
    if (key != keys.buttonB) return 0;
  } else if (loading_ && key == framework::VK_ESCAPE) {
    // Nothing plays yet: Escape ends the program without waiting for the
    // song, which never starts.
    loader_.Cancel();
    RequestQuit();
    return 0;
  } else {
    screen_->OnKeyDown(key, keys);
  }
  if (key == keys.buttonB) {
    std::int32_t mode = DisplayMode();
    if (mode >= 1 && mode <= 3) mode = mode % 3 + 1;
    SetDisplayMode(mode);
    displayModeSetting = mode;
  }
  return 0;
}

std::int32_t PlayerApplication::OnKeyUp(std::int32_t key, const framework::KeyList& keys) {
  screen_->OnKeyUp(key, keys);
  return 0;
}

std::int32_t PlayerApplication::OnStylusDown(std::int32_t x, std::int32_t y) {
  if (nextUp_.active()) {
    nextUp_.StartNow();
    return 0;
  }
  if (screen_->songRequest == kWaitingForCatalogue && waitTenths_ > kWaitTenthsBeforeTapEnds) {
    RequestQuit();
  }
  screen_->OnStylusDown(x, y);
  return 0;
}

std::int32_t PlayerApplication::OnStylusUp(std::int32_t x, std::int32_t y) {
  screen_->OnStylusUp(x, y);
  return 0;
}

std::int32_t PlayerApplication::OnStylusDoubleTap(std::int32_t, std::int32_t) {
  return 0;
}

std::int32_t PlayerApplication::OnStylusMove(std::int32_t x, std::int32_t y) {
  screen_->OnStylusMove(x, y);
  return 0;
}

host::LRESULT PlayerApplication::HandleWindowMessage(host::HWND window, std::uint32_t message,
                                                     host::WPARAM wParam, host::LPARAM lParam) {
  if (message == host::WM_COMMAND) {
    OnCatalogueCommand(static_cast<std::uint32_t>(wParam & 0xFFFF));
    return 0;
  }
  return GxApplication::HandleWindowMessage(window, message, wParam, lParam);
}

// The catalogue's commands (the desktop's media controls), carried out as the
// singer's own keys and buttons would. UI thread.
void PlayerApplication::OnCatalogueCommand(std::uint32_t command) {
  const framework::KeyList keys;
  if (nextUp_.active()) {
    if (command == host::kPlayerStop) {
      nextUp_.End();
      RequestQuit();
    } else if (command == host::kPlayerTogglePause || command == host::kPlayerResume ||
               command == host::kPlayerNextSong) {
      nextUp_.StartNow();
    }
    return;
  }
  if (screen_->songRequest == kWaitingForCatalogue) return;  // between songs
  const bool paused = screen_->panelShown != 0;
  switch (command) {
    case host::kPlayerTogglePause:
      screen_->OnKeyDown(framework::VK_SPACE, keys);
      break;
    case host::kPlayerPause:
      if (!paused) screen_->OnKeyDown(framework::VK_SPACE, keys);
      break;
    case host::kPlayerResume:
      if (paused) screen_->OnKeyDown(framework::VK_SPACE, keys);
      break;
    case host::kPlayerNextSong:
    case host::kPlayerPreviousSong:
      if (paused) screen_->OnKeyDown(framework::VK_SPACE, keys);  // resumes, as the panel does
      screen_->songRequest = command == host::kPlayerNextSong ? 1 : -1;
      screen_->stopRequested = 1;
      break;
    case host::kPlayerStop:
      screen_->OnKeyDown(framework::VK_ESCAPE, keys);
      break;
    default:
      break;
  }
}

}  // namespace app
