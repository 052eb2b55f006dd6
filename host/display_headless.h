#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/display_service.h"
#include "host/screen_input.h"

// A display without a window, for tests and headless runs: presented frames
// are kept in memory (the most recent ones, and a count of all), message boxes
// are recorded and printed on standard error, and what a window would do —
// full screen, minimising, raising — is only noted. Input is fed through
// Input(), as a window's events would be, and arrives as the same messages.
// Every call is thread-safe.
namespace host {

class HeadlessDisplay final : public DisplayService {
 public:
  struct Frame {
    std::uint64_t number = 0;  // 1 for the first frame presented
    ScreenSize size;
    std::vector<std::uint16_t> pixels;  // row after row, no padding

    std::uint16_t At(std::int32_t x, std::int32_t y) const {
      return pixels[static_cast<std::size_t>(y) * size.width + x];
    }
  };

  // Keeps the last `framesKept` frames (at least 1).
  explicit HeadlessDisplay(std::size_t framesKept = 16);

  bool Open(HWND window, const DisplayOptions& options, std::string& error) override;
  void Close() override;
  void ShowFullScreen(bool on) override;
  void Minimise() override;
  void Raise() override;
  void SetInputOpen(bool open) override;
  void Suspend() override;
  void Resume() override;
  void ShowMessage(std::string_view text, std::string_view caption, unsigned style) override;
  void SetMode(std::int32_t mode) override;
  bool GetFrameLayout(FrameLayout& layout) const override;
  ScreenPoint Cursor() const override;
  void Present(const std::uint16_t* pixels, const FrameLayout& layout) override;
  std::int32_t RefreshRate() const override { return refreshRate_.load(); }

  // The refresh rate the screen reports (0 by default: none). Any thread.
  void SetRefreshRate(std::int32_t rate) { refreshRate_ = rate; }

  // What a window would have reported: its events go through here.
  ScreenInput& Input() { return input_; }
  // The window's drawable size in pixels (by default the screen's own size, so
  // input positions are screen pixels).
  void SetWindowSize(ScreenSize size);
  // F11: flips the user's full-screen choice and applies it.
  void ToggleFullScreen();

  // Failures to act out: the next Open fails with this reason; the frame
  // layout is refused while `fail` is set.
  void FailOpen(std::string reason);
  void FailFrameLayout(bool fail);

  bool IsOpen() const;
  HWND Window() const;
  ScreenSize Screen() const;
  bool FullScreen() const;
  bool Minimised() const;
  bool InputOpen() const;
  bool Suspended() const;
  int RaiseCount() const;
  std::vector<std::string> Messages() const;  // "<caption>: <text>", in order

  std::uint64_t FramesPresented() const;
  std::optional<Frame> LastFrame() const;
  std::vector<Frame> KeptFrames() const;  // oldest first
  // Waits until at least `count` frames have been presented in all; false on time-out.
  bool WaitForFrames(std::uint64_t count, std::uint32_t timeoutMs) const;
  // Writes the last frame as a binary PPM (P6, 8 bits per channel). False when
  // there is no frame or the file cannot be written.
  bool WritePpm(const std::string& path) const;

 private:
  void RelayoutLocked();

  mutable std::mutex mutex_;
  mutable std::condition_variable presented_;
  ScreenInput input_;
  std::size_t framesKept_;
  bool open_ = false;
  HWND window_ = 0;
  ScreenSize screen_ = kDefaultScreen;
  std::optional<ScreenSize> windowSize_;
  bool userFullScreen_ = false;
  bool fullScreen_ = false;
  bool minimised_ = false;
  bool inputOpen_ = true;
  bool suspended_ = false;
  int raiseCount_ = 0;
  std::optional<std::string> failOpen_;
  bool failFrameLayout_ = false;
  std::vector<std::string> messages_;
  std::uint64_t framesPresented_ = 0;
  std::deque<Frame> frames_;
  std::atomic<std::int32_t> refreshRate_{0};
};

// Writes RGB565 pixels (row after row) as a binary PPM. False on a write error.
bool WritePpmFile(const std::string& path, ScreenSize size, const std::uint16_t* pixels);

}  // namespace host
