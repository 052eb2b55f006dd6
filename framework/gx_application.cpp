#include "framework/gx_application.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "host/clock.h"
#include "host/message_box.h"
#include "host/virtual_key.h"

namespace framework {
namespace {

constexpr std::uint32_t kLoopWaitMs = 250;
// After the frame thread has ended, before the hooks and devices go.
constexpr std::uint32_t kAfterFrameThreadMs = 100;

}  // namespace

GxApplication::GxApplication(const AppConfig& config)
    : config_(config),
      displayMode_(config.displayMode),
      service_(host::CreateDisplayService()),
      display_(*service_),
      input_(*service_) {
  if (!config_.title.empty()) windowClassName_ = config_.title + " WndCls";
}

GxApplication::~GxApplication() {
  // Run joins the frame thread; this only matters if Run never returned.
  if (frameThread_.joinable()) {
    quitRequested_ = 1;
    frameThread_.join();
  }
  delete copyData_.exchange(nullptr);
}

// The lifecycle:
//  1. check the configuration;
//  2. a running instance (a window of the same class and title, in any process
//     of the user) is brought to the front instead, and Run returns 0;
//  3. the main window, 4. the display and back buffer, 5. OnStart,
//  6. OnCreateResources;
//  7. the frame thread, paced by the frame timer;
//  8. the message loop until the frame thread has ended;
//  9. OnStop, the display closed, the window closed (showing the error text).
std::int32_t GxApplication::Run() {
  if (config_.instance == 0 || config_.title.empty() || config_.framesPerSecond == 0) {
    ReportError("Invalid configuration.", 0);
    return E_FAIL;
  }
  if (const host::HWND running = host::FindWindow(windowClassName_, config_.title)) {
    host::PostMessage(running, host::WM_SYSCOMMAND, SC_RESTORE, 0);
    return 0;
  }
  if (const std::int32_t result = CreateMainWindow(); result < 0) return result;
  if (const std::int32_t result = OpenDisplay(); result < 0) {
    CloseMainWindow();
    return result;
  }
  if (const std::int32_t result = OnStart(); result < 0) return FailAfterStart(result);
  if (const std::int32_t result = OnCreateResources(display_, config_.instance); result < 0) {
    return FailAfterStart(result);
  }
  quitRequested_ = 0;
  suspended_ = 0;
  threadDoneEvent_.Reset();
  idleAckEvent_.Reset();
  frameTimer_.Start(FrameRate());
  if (const std::int32_t result = StartFrameThread(); result < 0) return FailAfterStart(result);

  RunMessageLoop();
  StopFrameThread();

  const std::int32_t stopped = OnStop();
  display_.Close();
  CloseMainWindow();
  return stopped < 0 ? stopped : 0;
}

std::int32_t GxApplication::FailAfterStart(std::int32_t code) {
  OnStop();
  display_.Close();
  CloseMainWindow();
  return code;
}

std::int32_t GxApplication::CreateMainWindow() {
  const host::HWND window = host::CreateWindow(
      windowClassName_, config_.title,
      [this](host::HWND target, std::uint32_t message, host::WPARAM wParam, host::LPARAM lParam) {
        return HandleWindowMessage(target, message, wParam, lParam);
      });
  if (window == 0) {
    ReportError("Could not create main window.", 0);
    return E_FAIL;
  }
  window_ = window;
  SetFullScreen(true);
  return 0;
}

std::int32_t GxApplication::OpenDisplay() {
  if (const std::int32_t mode = displayMode_; mode != 0) {
    if (const std::int32_t result = display_.SetMode(mode); result < 0) {
      ReportError("Could not change display mode.", static_cast<std::uint32_t>(result));
      return result;
    }
  }
  if (const std::int32_t result = display_.Open(window_, WindowOptions()); result < 0) {
    ReportError("Could not open display.", static_cast<std::uint32_t>(result));
    return result;
  }
  if (const std::int32_t result = display_.GetBackBuffer(backBuffer_); result < 0) {
    ReportError("Could not retrieve backbuffer.", static_cast<std::uint32_t>(result));
    display_.Close();
    return result;
  }
  return 0;
}

host::DisplayOptions GxApplication::WindowOptions() const {
  host::DisplayOptions options;
  options.title = config_.title;
  options.fullScreen = (config_.displayFlags & DisplayFlagFullScreen) != 0;
  options.doubleClicks = config_.wantDoubleClicks != 0;
  graphics::Surface icon;
  if (config_.iconId != 0 && icon.LoadGifResource(static_cast<int>(config_.iconId & 0xFFFF)) == 0) {
    options.iconSize = host::ScreenSize{icon.Width(), icon.Height()};
    options.iconKey = graphics::ToRgb565(icon.ColorKey());
    options.icon.reserve(static_cast<std::size_t>(icon.Width()) * icon.Height());
    for (std::int32_t y = 0; y < icon.Height(); ++y) {
      for (std::int32_t x = 0; x < icon.Width(); ++x) options.icon.push_back(icon.GetPixel(x, y));
    }
  }
  return options;
}

// Leaves full screen first, so the desktop and the message box are visible.
std::int32_t GxApplication::CloseMainWindow() {
  SetFullScreen(false);
  if (const std::string text = ErrorText(); !text.empty()) {
    display_.Service().ShowMessage(text, "Error", host::MB_ICONERROR | host::MB_SETFOREGROUND);
  }
  if (const host::HWND window = window_.exchange(0); window != 0) host::DestroyWindow(window);
  DrainMessages();
  return 0;
}

// On: the window as the user chose it (windowed unless full screen was asked
// for or toggled with F11). Off: windowed.
std::int32_t GxApplication::SetFullScreen(bool on) {
  display_.Service().ShowFullScreen(on);
  return 0;
}

std::int32_t GxApplication::StartFrameThread() {
  frameThreadExists_ = true;
  try {
    frameThread_ = std::thread([this] { FrameThreadMain(*this); });
  } catch (const std::system_error& error) {
    frameThreadExists_ = false;
    ReportError("Could not create primary thread.",
                static_cast<std::uint32_t>(error.code().value()));
    return E_FAIL;
  }
  return 0;
}

// Ends only when the frame thread has ended; a quit message only asks it to.
void GxApplication::RunMessageLoop() {
  for (;;) {
    if (host::WaitForMessage(kLoopWaitMs, &threadDoneEvent_) == host::WaitResult::Event) return;
    host::MSG message;
    while (host::PeekMessage(message)) {
      if (message.message == host::WM_QUIT) {
        quitRequested_ = 1;
        break;
      }
      host::DispatchMessage(message);
    }
  }
}

void GxApplication::StopFrameThread() {
  if (frameThread_.joinable()) frameThread_.join();
  host::Sleep(kAfterFrameThreadMs);
  frameThreadExists_ = false;
}

// The destroyed window's quit message, and anything else still queued for
// it, go now: the thread may run another application after this one.
void GxApplication::DrainMessages() {
  host::MSG message;
  while (host::PeekMessage(message)) {
    if (message.message != host::WM_QUIT) host::DispatchMessage(message);
  }
}

std::uint32_t GxApplication::FrameRate() const {
  if (!config_.followDisplayRate) return config_.framesPerSecond;
  const std::int32_t display = display_.RefreshRate();
  const std::uint32_t rate =
      display > 0 ? static_cast<std::uint32_t>(display) : kDefaultRefreshRate;
  return std::min(rate, config_.framesPerSecond);
}

std::int32_t GxApplication::RequestQuit() {
  quitRequested_ = 1;
  return 0;
}

std::int32_t GxApplication::RequestSuspend() {
  suspendPending_ = 1;
  return 0;
}

std::int32_t GxApplication::SkipFrames(std::uint32_t count) {
  if (count == 0) return E_FAIL;
  framesToSkip_ = count;
  return 0;
}

std::int32_t GxApplication::SetDisplayMode(std::int32_t mode) {
  displayMode_ = mode;
  if (frameThreadExists_) modeChangePending_ = 1;
  return 0;
}

std::int32_t GxApplication::ReportError(const char* text, std::uint32_t code) {
  std::lock_guard lock(errorMutex_);
  if (text == nullptr) {
    errorText_ = "Invalid error code description.";
    return E_FAIL;
  }
  if (code == static_cast<std::uint32_t>(ErrDisplayUnavailable)) {
    errorText_ = "Could not open a window: " + display_.LastError();
  } else if (code == static_cast<std::uint32_t>(ErrDisplayLibraryMissing)) {
    errorText_ = "Missing or unusable display library: SDL 2 (libSDL2-2.0.so.0).";
  } else {
    errorText_ = text;
    if (code != 0) {
      char line[32];
      std::snprintf(line, sizeof line, "\nError code=0x%x.", code);
      errorText_ += line;
    }
  }
  return 0;
}

std::string GxApplication::ErrorText() const {
  std::lock_guard lock(errorMutex_);
  return errorText_;
}

std::int32_t GxApplication::OnStart() {
  return 0;
}

std::int32_t GxApplication::OnStop() {
  return 0;
}

std::int32_t GxApplication::OnCreateResources(DisplayDevice&, host::HINSTANCE) {
  return 0;
}

std::int32_t GxApplication::OnFrame(graphics::Surface&, std::uint32_t) {
  return 0;
}

std::int32_t GxApplication::OnKeyDown(std::int32_t, const KeyList&) {
  return 0;
}

std::int32_t GxApplication::OnKeyUp(std::int32_t, const KeyList&) {
  return 0;
}

std::int32_t GxApplication::OnStylusDown(std::int32_t, std::int32_t) {
  return 0;
}

std::int32_t GxApplication::OnStylusUp(std::int32_t, std::int32_t) {
  return 0;
}

std::int32_t GxApplication::OnStylusDoubleTap(std::int32_t, std::int32_t) {
  return 0;
}

std::int32_t GxApplication::OnStylusMove(std::int32_t, std::int32_t) {
  return 0;
}

host::LRESULT GxApplication::HandleWindowMessage(host::HWND window, std::uint32_t message,
                                                 host::WPARAM wParam, host::LPARAM lParam) {
  const auto x = static_cast<std::int32_t>(lParam & 0xFFFF);
  const auto y = static_cast<std::int32_t>((lParam >> 16) & 0xFFFF);
  switch (message) {
    case host::WM_CREATE:
      return 0;
    case host::WM_DESTROY:
      host::PostQuitMessage(0);
      return 0;
    case host::WM_ACTIVATE:
      OnActivate((wParam & 0xFFFF) != 0);
      return 0;
    case host::WM_COPYDATA:
      OnCopyData(reinterpret_cast<const host::COPYDATASTRUCT*>(lParam));
      return 0;
    case host::WM_KEYDOWN:
      // Auto-repeat (the key was already down) is dropped.
      if ((lParam & host::KEY_PREVIOUS_DOWN) == 0) {
        OnKeyDown(static_cast<std::int32_t>(wParam), ReadKeys());
      }
      return 0;
    case host::WM_KEYUP:
      OnKeyUp(static_cast<std::int32_t>(wParam), ReadKeys());
      return 0;
    case host::WM_SYSCOMMAND:
      if ((wParam & ~host::WPARAM{0xF}) == host::SC_CLOSE) {
        quitRequested_ = 1;
        return 0;
      }
      // What a desktop's default window procedure does with a restore: the
      // display is the window here.
      if ((wParam & ~host::WPARAM{0xF}) == SC_RESTORE) {
        display_.Service().Raise();
        return 0;
      }
      return host::DefWindowProc(window, message, wParam, lParam);
    case host::WM_MOUSEMOVE:
      if (active_ == 0) return host::DefWindowProc(window, message, wParam, lParam);
      OnStylusMove(x, y);
      return 0;
    case host::WM_LBUTTONDOWN:
      OnStylusDown(x, y);
      return 0;
    case host::WM_LBUTTONUP:
      OnStylusUp(x, y);
      return 0;
    case host::WM_LBUTTONDBLCLK:
      OnStylusDoubleTap(x, y);
      return 0;
    case WM_SUSPEND:
      OnSuspend();
      return 0;
    default:
      return host::DefWindowProc(window, message, wParam, lParam);
  }
}

KeyList GxApplication::ReadKeys() const {
  KeyList keys;
  input_.GetKeyList(keys);
  return keys;
}

void GxApplication::OnActivate(bool becomingActive) {
  if (!becomingActive) {
    if (config_.runWhenInactive == 0) {
      RequestSuspend();
    } else if (quitRequested_ == 0 && active_ == 1) {
      display_.Service().Raise();
    }
    return;
  }
  // Shown again before the frame thread got to a suspension asked for when
  // the window was hidden: that suspension is no longer wanted.
  suspendPending_ = 0;
  if (active_ == 1) return;
  SetFullScreen(true);
  input_.Open();
  display_.Resume();
  // The frame thread is idle and touches the timer only once it sees active.
  frameTimer_.Start(FrameRate());
  active_ = 1;
}

// The handshake: the frame thread must never see `active` cleared while
// `suspended` is still 0, and it acknowledges once it has stopped drawing (or
// ended), so the wait cannot block for ever.
void GxApplication::OnSuspend() {
  if (active_ == 0) return;
  suspended_ = 1;
  active_ = 0;
  idleAckEvent_.Wait();
  SetFullScreen(false);
  display_.Service().Minimise();
  input_.Close();
  display_.Suspend();
}

void GxApplication::OnCopyData(const host::COPYDATASTRUCT* copyData) {
  if (copyData == nullptr || (copyData->cbData != 0 && copyData->lpData == nullptr)) return;
  auto message = std::make_unique<CopyDataMessage>();
  message->kind = copyData->dwData;
  message->size = copyData->cbData;
  const auto* bytes = static_cast<const std::uint8_t*>(copyData->lpData);
  if (copyData->cbData != 0) message->data.assign(bytes, bytes + copyData->cbData);
  // A message not yet taken is replaced.
  delete copyData_.exchange(message.release());
}

std::int32_t GxApplication::TakeCopyData(CopyDataMessage& message) {
  std::unique_ptr<CopyDataMessage> taken(copyData_.exchange(nullptr));
  if (!taken) return 1;
  message = std::move(*taken);
  return 0;
}

}  // namespace framework
