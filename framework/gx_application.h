#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/display_device.h"
#include "framework/frame_timer.h"
#include "framework/input_device.h"
#include "framework/key_list.h"
#include "framework/status.h"
#include "graphics/surface.h"
#include "host/display_service.h"
#include "host/event.h"
#include "host/module.h"
#include "host/window.h"

// The application framework: one window, a 16-bit display drawn a whole frame
// at a time, a frame thread that calls OnFrame at a fixed rate (or at the
// screen's refresh rate), and the UI thread's message loop that turns window
// messages into key and stylus hooks.
// A derived class overrides the hooks; every hook's default does nothing and
// returns 0.
//
// Threads.
//   UI thread: the one that constructs the object and calls Run. It runs the
//     message loop, HandleWindowMessage and so every key and stylus hook,
//     activation and suspension, OnStart, OnStop and the first
//     OnCreateResources.
//   Frame thread: started by Run. It runs OnFrame, the OnCreateResources that
//     follows a display-mode change, and TakeCopyData.
// Key and stylus hooks run while OnFrame runs: a derived class guards whatever
// they share. RequestQuit, RequestSuspend, SkipFrames, SetDisplayMode,
// ReportError, MainWindow and DisplayMode may be called from either thread.
//
// The display comes from host::CreateDisplayService() (a window on the
// desktop; tests and headless runs choose another there).
namespace framework {

struct AppConfig {
  host::HINSTANCE instance = 0;       // required (non-zero)
  std::string title;                  // required (non-empty); window title, UTF-8
  std::uint32_t framesPerSecond = 0;  // required (non-zero)
  std::uint32_t displayFlags = 0;     // DisplayFlag* bits; others are carried and ignored
  std::int32_t displayMode = 0;       // applied when the display opens; 0: none
  std::int32_t wantDoubleClicks = 0;  // non-zero: OnStylusDoubleTap for a second quick tap
  std::uint32_t iconId = 0;           // built-in "GIF" picture used as the window's icon
  std::int32_t runWhenInactive = 0;   // zero: hiding the window suspends the application
  // Frames at the refresh rate of the screen the window is on
  // (kDefaultRefreshRate where the desktop does not say), at most
  // framesPerSecond. False: framesPerSecond.
  bool followDisplayRate = false;
};

// The frame rate of a display that does not give its own.
inline constexpr std::uint32_t kDefaultRefreshRate = 60;

// displayFlags: open the window full screen (the --fullscreen option). F11
// toggles full screen either way.
inline constexpr std::uint32_t DisplayFlagFullScreen = 0x1;

// The suspend message, posted by the frame thread to the main window.
inline constexpr std::uint32_t WM_SUSPEND = host::WM_USER + 1;
// WM_SYSCOMMAND: restore and bring to the front (what a second instance asks).
inline constexpr host::WPARAM SC_RESTORE = 0xF120;

// A WM_COPYDATA message as it was received. The taker owns the payload.
struct CopyDataMessage {
  std::uint64_t kind = 0;  // the sender's kind word
  std::uint32_t size = 0;  // payload bytes (data.size())
  std::vector<std::uint8_t> data;
};

class GxApplication {
 public:
  explicit GxApplication(const AppConfig& config);
  virtual ~GxApplication();
  GxApplication(const GxApplication&) = delete;
  GxApplication& operator=(const GxApplication&) = delete;

  // The whole life of the application (see gx_application.cpp); returns 0
  // after a normal end or when a running instance was brought to the front,
  // else the status code of what failed. UI thread, once.
  virtual std::int32_t Run();
  // Asks the frame thread to end, which ends Run. Returns 0.
  virtual std::int32_t RequestQuit();
  // Asks for the application to be suspended. Returns 0.
  virtual std::int32_t RequestSuspend();
  // OnFrame is not called for the next `count` frames; the unchanged back
  // buffer is presented. E_FAIL (and nothing changes) for 0.
  virtual std::int32_t SkipFrames(std::uint32_t count);
  // Stores the display mode; once the frame thread runs, it applies it: a new
  // back buffer, OnCreateResources, a stylus move at the pointer, and a new
  // frame schedule. Returns 0.
  virtual std::int32_t SetDisplayMode(std::int32_t mode);
  // Records the text shown in a box captioned "Error" when the window closes
  // (the last one wins). A non-zero code is appended as "Error code=0x…".
  // E_FAIL for no text.
  virtual std::int32_t ReportError(const char* text, std::uint32_t code);

  // Hooks. A negative result of OnStart, OnCreateResources or OnFrame is a
  // failure that ends the application; the other results are ignored.
  virtual std::int32_t OnStart();
  virtual std::int32_t OnStop();
  virtual std::int32_t OnCreateResources(DisplayDevice& display, host::HINSTANCE instance);
  virtual std::int32_t OnFrame(graphics::Surface& backBuffer, std::uint32_t frameFlags);
  virtual std::int32_t OnKeyDown(std::int32_t key, const KeyList& keys);
  virtual std::int32_t OnKeyUp(std::int32_t key, const KeyList& keys);
  // Stylus positions are logical screen pixels.
  virtual std::int32_t OnStylusDown(std::int32_t x, std::int32_t y);
  virtual std::int32_t OnStylusUp(std::int32_t x, std::int32_t y);
  virtual std::int32_t OnStylusDoubleTap(std::int32_t x, std::int32_t y);
  virtual std::int32_t OnStylusMove(std::int32_t x, std::int32_t y);

  // The main window's procedure: the dispatch of messages to the hooks.
  virtual host::LRESULT HandleWindowMessage(host::HWND window, std::uint32_t message,
                                            host::WPARAM wParam, host::LPARAM lParam);

  // Takes the copy-data message waiting to be taken, if any: 0 with the
  // message (its kind, size and payload taken together), 1 when none waits.
  // Frame thread.
  std::int32_t TakeCopyData(CopyDataMessage& message);

  // The main window (0 before Run makes it and after it is destroyed).
  host::HWND MainWindow() const { return window_.load(); }
  // The configured display mode, as last set.
  std::int32_t DisplayMode() const { return displayMode_.load(); }
  // The frame rate in use: the configured one, or the screen's, at most the
  // configured one (see AppConfig::followDisplayRate). Any thread; the
  // screen's rate is known once Run has opened the display.
  std::uint32_t FrameRate() const;
  // The configuration as constructed (its displayMode is the first one; the
  // current one is DisplayMode()).
  const AppConfig& Config() const { return config_; }
  // The recorded error text ("" when none).
  std::string ErrorText() const;

 protected:
  DisplayDevice& Display() { return display_; }
  // The frame timer, read on the frame thread (in OnFrame or OnCreateResources).
  const FrameTimer& Timer() const { return frameTimer_; }
  // In OnFrame: the moment (microseconds of host::MonotonicMicros) the frame
  // being drawn will be shown, as near as the last frames tell: the time it
  // began, the time recent frames took to draw and present, and the time
  // the display took to show them.
  std::int64_t FrameShowTime() const { return frameShowTime_; }

 private:
  friend std::int32_t FrameThreadMain(GxApplication& application);

  std::int32_t CreateMainWindow();
  std::int32_t OpenDisplay();
  std::int32_t CloseMainWindow();
  std::int32_t SetFullScreen(bool on);
  std::int32_t StartFrameThread();
  void RunMessageLoop();
  void StopFrameThread();
  void DrainMessages();
  std::int32_t FailAfterStart(std::int32_t code);
  host::DisplayOptions WindowOptions() const;

  void OnActivate(bool becomingActive);
  void OnSuspend();
  void OnCopyData(const host::COPYDATASTRUCT* copyData);
  KeyList ReadKeys() const;

  // Frame thread (FrameThreadMain).
  bool ApplyDisplayModeChange();
  bool TakeFrameToSkip();

  AppConfig config_;
  std::string windowClassName_;

  // Flags shared by the UI and frame threads, 0 or 1 each.
  std::atomic<std::int32_t> active_{1};
  std::atomic<std::int32_t> modeChangePending_{0};
  std::atomic<std::int32_t> suspendPending_{0};
  std::atomic<std::int32_t> quitRequested_{0};
  std::atomic<std::int32_t> suspended_{0};
  std::atomic<std::uint32_t> framesToSkip_{0};
  std::atomic<std::int32_t> displayMode_{0};
  std::atomic<bool> frameThreadExists_{false};
  std::atomic<host::HWND> window_{0};
  std::thread frameThread_;
  host::Event threadDoneEvent_{host::Event::Mode::AutoReset};
  host::Event idleAckEvent_{host::Event::Mode::AutoReset};

  mutable std::mutex errorMutex_;
  std::string errorText_;

  // One received copy-data message, handed over whole by one exchange.
  std::atomic<CopyDataMessage*> copyData_{nullptr};

  std::unique_ptr<host::DisplayService> service_;
  DisplayDevice display_;
  graphics::Surface backBuffer_;
  InputDevice input_;
  FrameTimer frameTimer_;
  // Frame thread: when the frame being drawn is shown, and how long frames
  // take to draw and present (microseconds, a running average).
  std::int64_t frameShowTime_ = 0;
  double drawMicros_ = 0;
};

// The frame thread's body: draws, presents and paces every frame until the
// application quits, then signals both events. Returns 0.
std::int32_t FrameThreadMain(GxApplication& application);

}  // namespace framework
