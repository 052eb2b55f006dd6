#pragma once

#include <cstdint>
#include <string>

#include "graphics/surface.h"
#include "host/display_service.h"

// The display under the framework, over a host display service. Its Surface
// part describes the screen: after GetBackBuffer it has the back buffer's
// width, height, pitches and pixels, so it can be handed to code that needs the
// screen's size. The pixels belong to the back buffer; the display only refers
// to them. All results: 0 on success, a negative status code on failure.
//
// Threads: Open, Suspend, Resume and Close on the UI thread; SetMode,
// GetBackBuffer and Present on the frame thread once it runs (before that, on
// the UI thread).
namespace framework {

class DisplayDevice : public graphics::Surface {
 public:
  explicit DisplayDevice(host::DisplayService& service);
  ~DisplayDevice() override;  // closes the display

  // Chooses the logical screen of a display mode (1 = 240×320, 2 = 320×240,
  // 3 = 428×240); other numbers keep the current screen. Always 0.
  std::int32_t SetMode(std::int32_t mode);
  // Shows the screen for the window. ErrDisplayUnavailable when it cannot;
  // LastError() then says why, in one line.
  std::int32_t Open(host::HWND window, const host::DisplayOptions& options);
  // Gives the back buffer fresh storage for the current screen (its contents
  // are not cleared), releasing the old, and describes it in this display.
  // E_FAIL when the screen cannot be described or the storage not had; the
  // back buffer is then left as it was.
  std::int32_t GetBackBuffer(graphics::Surface& backBuffer);
  // Hands one whole frame, the back buffer's pixels, to the screen. Copies
  // nothing before GetBackBuffer.
  std::int32_t Present();
  std::int32_t Suspend();
  std::int32_t Resume();
  std::int32_t Close();

  const std::string& LastError() const { return lastError_; }
  // The stylus (pointer) position on the screen. Any thread.
  host::ScreenPoint Cursor() const;
  // The screen's refresh rate (0: unknown) and how long a presented frame
  // takes to be shown, in microseconds. Any thread.
  std::int32_t RefreshRate() const { return service_->RefreshRate(); }
  std::int64_t PresentLatencyMicros() const { return service_->PresentLatencyMicros(); }
  host::DisplayService& Service() { return *service_; }

 private:
  host::DisplayService* service_;
  host::FrameLayout layout_;
  std::string lastError_;
};

}  // namespace framework
