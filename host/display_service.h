#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/screen_layout.h"
#include "host/window.h"

// The display under the application framework: a logical 16-bit screen shown
// in a window, the input of that window delivered as messages to a host window
// (see screen_input.h for the messages), full screen, raising, suspension and
// the message box shown at shutdown.
//
// Threads. The UI thread (the one that calls Open, and pumps the host window's
// messages) makes every call marked UI. The frame thread calls Present and the
// calls marked "any"; they never wait for the UI thread.
//
// Two services exist: SdlDisplay (a real window) and HeadlessDisplay (no
// window; frames kept in memory). CreateDisplayService is the one place that
// chooses, so tests and headless runs pick theirs with SetDisplayServiceFactory
// or UseHeadlessDisplay before the framework starts.
namespace host {

struct DisplayOptions {
  std::string title;          // the window's title, UTF-8
  bool fullScreen = false;    // the user wants full screen from the start
  bool doubleClicks = false;  // deliver WM_LBUTTONDBLCLK
  // The window's icon as RGB565 pixels, row after row; empty for none. Pixels
  // equal to iconKey are transparent.
  std::vector<std::uint16_t> icon;
  ScreenSize iconSize;
  std::uint16_t iconKey = 0xF81F;
};

// How a frame's pixels lie in memory.
struct FrameLayout {
  ScreenSize size;
  std::int32_t xPitch = 2;  // bytes from a pixel to its right-hand neighbour
  std::int32_t yPitch = 0;  // bytes from a row to the next
};

class DisplayService {
 public:
  virtual ~DisplayService() = default;

  // UI. Shows the screen for the window (input goes to it as posted messages).
  // False with a one-line reason in `error` when it cannot.
  virtual bool Open(HWND window, const DisplayOptions& options, std::string& error) = 0;
  // UI. Takes the screen down; safe when not open.
  virtual void Close() = 0;
  // UI. On: the state the user chose (full screen or windowed; F11 toggles the
  // choice). Off: windowed, whatever the choice, so the desktop is visible.
  virtual void ShowFullScreen(bool on) = 0;
  // UI. Minimises the window.
  virtual void Minimise() = 0;
  // UI. Shows, restores and raises the window, and asks for the focus.
  virtual void Raise() = 0;
  // UI. Closed input drops key presses until it is opened again.
  virtual void SetInputOpen(bool open) = 0;
  // UI. The application goes to the background and comes back.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // UI. Shows the text and waits for the user; where no box can be shown,
  // "<caption>: <text>" goes to standard error as one line.
  virtual void ShowMessage(std::string_view text, std::string_view caption, unsigned style) = 0;

  // Any. Chooses the logical screen of a display mode (screen_layout.h); other
  // numbers keep the current screen. Before Open it sets the first screen.
  virtual void SetMode(std::int32_t mode) = 0;
  // Any. How the back buffer for the current screen must be laid out.
  // False when the screen cannot be described.
  virtual bool GetFrameLayout(FrameLayout& layout) const = 0;
  // Any. Where the pointer is, in screen pixels.
  virtual ScreenPoint Cursor() const = 0;
  // Frame thread. Copies one whole frame laid out as GetFrameLayout said; the
  // UI thread shows it. Returns at once.
  virtual void Present(const std::uint16_t* pixels, const FrameLayout& layout) = 0;
  // Any. The window's own size in pixels, for frames drawn at that size
  // (PresentWindowFrame); 0 × 0 where there is no window.
  virtual ScreenSize WindowPixels() const { return ScreenSize{}; }
  // Frame thread. Copies one frame drawn at the window's own size, 32-bit
  // 0x00RRGGBB pixels with `pitch` bytes from a row to the next; the UI
  // thread shows it unscaled (a window that has changed size since shows it
  // at its top-left corner, on black). It takes the place of the logical
  // frame: the next Present is passed over, so a frame thread that draws one
  // kind of frame or the other presents both every frame. Returns at once;
  // does nothing where frames are not shown.
  virtual void PresentWindowFrame(const std::uint32_t* /*pixels*/, ScreenSize /*size*/,
                                  std::int32_t /*pitch*/) {}
  // Any. The refresh rate of the screen the window is on, in frames a
  // second; 0 where the desktop does not say.
  virtual std::int32_t RefreshRate() const { return 0; }
  // Any. How long a presented frame took to reach the window system lately,
  // in microseconds (0 where frames are not shown).
  virtual std::int64_t PresentLatencyMicros() const { return 0; }
};

using DisplayServiceFactory = std::function<std::unique_ptr<DisplayService>()>;

// The service the framework uses: the factory's, or by default an SdlDisplay.
// Any thread.
std::unique_ptr<DisplayService> CreateDisplayService();
// Replaces the factory (an empty function restores the default).
void SetDisplayServiceFactory(DisplayServiceFactory factory);
// Every service from now on is a HeadlessDisplay.
void UseHeadlessDisplay();

}  // namespace host
