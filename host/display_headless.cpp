/*
 * Implements the headless DisplayService. Every state change and query takes one mutex, so a test
 * thread and the player's threads may call in any order. Open and Close attach and detach the
 * ScreenInput, and each change of screen mode or window size re-derives the input layout through
 * RelayoutLocked, so pointer positions keep mapping onto the current screen. Present copies each
 * frame into a bounded deque, numbers it and wakes WaitForFrames; the frame accessors and WritePpm
 * read back from that deque.
 */
#include "host/display_headless.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace host {

HeadlessDisplay::HeadlessDisplay(std::size_t framesKept)
    : framesKept_(framesKept == 0 ? 1 : framesKept) {}

bool HeadlessDisplay::Open(HWND window, const DisplayOptions& options, std::string& error) {
  std::lock_guard lock(mutex_);
  // A staged failure is consumed by the one Open that reports it; the next Open succeeds.
  if (failOpen_) {
    error = *failOpen_;
    failOpen_.reset();
    return false;
  }
  open_ = true;
  window_ = window;
  // The user's choice and the applied state both start from the options, so ShowFullScreen can
  // later lower the applied state without forgetting the choice.
  userFullScreen_ = options.fullScreen;
  fullScreen_ = options.fullScreen;
  minimised_ = false;
  input_.Attach(window, options.doubleClicks);
  RelayoutLocked();
  return true;
}

void HeadlessDisplay::Close() {
  std::lock_guard lock(mutex_);
  open_ = false;
  fullScreen_ = false;
  input_.Attach(0, false);
}

void HeadlessDisplay::ShowFullScreen(bool on) {
  std::lock_guard lock(mutex_);
  // Full screen is applied only when the user chose it: ShowFullScreen(true) after the user turned
  // it off leaves the display windowed.
  fullScreen_ = on && userFullScreen_;
}

void HeadlessDisplay::ToggleFullScreen() {
  std::lock_guard lock(mutex_);
  userFullScreen_ = !userFullScreen_;
  fullScreen_ = userFullScreen_;
}

void HeadlessDisplay::Minimise() {
  std::lock_guard lock(mutex_);
  // Ignored while closed, so a Minimise before Open neither marks the display minimised nor
  // touches the input.
  if (!open_) return;
  minimised_ = true;
  input_.Visible(false);  // a window system reports the minimised window as hidden
}

void HeadlessDisplay::Raise() {
  std::lock_guard lock(mutex_);
  if (!open_) return;
  // Counted on every call, also when the display was not minimised.
  ++raiseCount_;
  minimised_ = false;
  input_.Visible(true);
}

void HeadlessDisplay::SetInputOpen(bool open) {
  std::lock_guard lock(mutex_);
  inputOpen_ = open;
  input_.SetInputOpen(open);
}

void HeadlessDisplay::Suspend() {
  std::lock_guard lock(mutex_);
  suspended_ = true;
}

void HeadlessDisplay::Resume() {
  std::lock_guard lock(mutex_);
  suspended_ = false;
}

void HeadlessDisplay::ShowMessage(std::string_view text, std::string_view caption, unsigned) {
  // The line is built and printed before the lock is taken, so the write to standard error does
  // not hold up other callers.
  std::string line(caption);
  line += ": ";
  line += text;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::lock_guard lock(mutex_);
  messages_.push_back(std::move(line));
}

void HeadlessDisplay::SetMode(std::int32_t mode) {
  const auto size = ScreenSizeOfMode(mode);
  // An unknown mode leaves the screen size unchanged.
  if (!size) return;
  std::lock_guard lock(mutex_);
  screen_ = *size;
  RelayoutLocked();
}

bool HeadlessDisplay::GetFrameLayout(FrameLayout& layout) const {
  std::lock_guard lock(mutex_);
  if (failFrameLayout_) return false;
  layout.size = screen_;
  layout.xPitch = 2;
  // Rows are packed, so a 320-pixel-wide screen gives a row pitch of 640 bytes.
  layout.yPitch = screen_.width * 2;
  return true;
}

ScreenPoint HeadlessDisplay::Cursor() const {
  return input_.Cursor();
}

void HeadlessDisplay::Present(const std::uint16_t* pixels, const FrameLayout& layout) {
  // Only two-byte pixels with rows at least one screen row apart are accepted; anything else is
  // dropped without counting a frame.
  if (pixels == nullptr || layout.size.width <= 0 || layout.size.height <= 0 ||
      layout.xPitch != 2 || layout.yPitch < layout.size.width * 2) {
    return;
  }
  Frame frame;
  frame.size = layout.size;
  frame.pixels.resize(static_cast<std::size_t>(layout.size.width) * layout.size.height);
  const auto* rows = reinterpret_cast<const std::uint8_t*>(pixels);
  // Rows are copied one at a time, so padding in a source pitch wider than the row is left out,
  // matching Frame's unpadded layout.
  for (std::int32_t y = 0; y < layout.size.height; ++y) {
    std::memcpy(&frame.pixels[static_cast<std::size_t>(y) * layout.size.width],
                rows + static_cast<std::size_t>(y) * layout.yPitch,
                static_cast<std::size_t>(layout.size.width) * 2);
  }
  {
    // The copy is made outside the lock; only numbering and storing take it, and the oldest frames
    // are dropped once more than framesKept_ are held.
    std::lock_guard lock(mutex_);
    frame.number = ++framesPresented_;
    frames_.push_back(std::move(frame));
    while (frames_.size() > framesKept_) frames_.pop_front();
  }
  // Notified after the lock is released, so a woken waiter can take it at once.
  presented_.notify_all();
}

void HeadlessDisplay::SetWindowSize(ScreenSize size) {
  std::lock_guard lock(mutex_);
  windowSize_ = size;
  RelayoutLocked();
}

void HeadlessDisplay::FailOpen(std::string reason) {
  std::lock_guard lock(mutex_);
  failOpen_ = std::move(reason);
}

void HeadlessDisplay::FailFrameLayout(bool fail) {
  std::lock_guard lock(mutex_);
  failFrameLayout_ = fail;
}

bool HeadlessDisplay::IsOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

HWND HeadlessDisplay::Window() const {
  std::lock_guard lock(mutex_);
  return window_;
}

ScreenSize HeadlessDisplay::Screen() const {
  std::lock_guard lock(mutex_);
  return screen_;
}

bool HeadlessDisplay::FullScreen() const {
  std::lock_guard lock(mutex_);
  return fullScreen_;
}

bool HeadlessDisplay::Minimised() const {
  std::lock_guard lock(mutex_);
  return minimised_;
}

bool HeadlessDisplay::InputOpen() const {
  std::lock_guard lock(mutex_);
  return inputOpen_;
}

bool HeadlessDisplay::Suspended() const {
  std::lock_guard lock(mutex_);
  return suspended_;
}

int HeadlessDisplay::RaiseCount() const {
  std::lock_guard lock(mutex_);
  return raiseCount_;
}

std::vector<std::string> HeadlessDisplay::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::uint64_t HeadlessDisplay::FramesPresented() const {
  std::lock_guard lock(mutex_);
  return framesPresented_;
}

std::optional<HeadlessDisplay::Frame> HeadlessDisplay::LastFrame() const {
  std::lock_guard lock(mutex_);
  if (frames_.empty()) return std::nullopt;
  return frames_.back();
}

std::vector<HeadlessDisplay::Frame> HeadlessDisplay::KeptFrames() const {
  std::lock_guard lock(mutex_);
  return {frames_.begin(), frames_.end()};
}

bool HeadlessDisplay::WaitForFrames(std::uint64_t count, std::uint32_t timeoutMs) const {
  std::unique_lock lock(mutex_);
  // The predicate compares against the running total, so frames presented before the call count:
  // once three frames have ever been presented, WaitForFrames(3) returns true at once.
  return presented_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return framesPresented_ >= count; });
}

bool HeadlessDisplay::WritePpm(const std::string& path) const {
  // LastFrame copies the frame under the lock, so the file is written without holding it.
  const auto frame = LastFrame();
  return frame && WritePpmFile(path, frame->size, frame->pixels.data());
}

void HeadlessDisplay::RelayoutLocked() {
  // Without a window size set, the window is taken to be the screen's own size, so input positions
  // map one to one onto screen pixels.
  input_.SetLayout(ScreenLayout(screen_, windowSize_.value_or(screen_)));
}

bool WritePpmFile(const std::string& path, ScreenSize size, const std::uint16_t* pixels) {
  if (pixels == nullptr || size.width <= 0 || size.height <= 0) return false;
  // The deleter closes the file on every early return.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                       &std::fclose);
  if (!file) return false;
  std::fprintf(file.get(), "P6\n%d %d\n255\n", size.width, size.height);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(size.width) * 3);
  for (std::int32_t y = 0; y < size.height; ++y) {
    for (std::int32_t x = 0; x < size.width; ++x) {
      // Bits 15..11 are red, 10..5 green and 4..0 blue; green 32 of 63 becomes 32*255/63 = 129.
      const std::uint16_t p = pixels[static_cast<std::size_t>(y) * size.width + x];
      // Each channel scaled to 0..255, so full intensity stays full.
      const std::uint8_t r = static_cast<std::uint8_t>(((p >> 11) & 0x1F) * 255 / 31);
      const std::uint8_t g = static_cast<std::uint8_t>(((p >> 5) & 0x3F) * 255 / 63);
      const std::uint8_t b = static_cast<std::uint8_t>((p & 0x1F) * 255 / 31);
      row[static_cast<std::size_t>(x) * 3] = r;
      row[static_cast<std::size_t>(x) * 3 + 1] = g;
      row[static_cast<std::size_t>(x) * 3 + 2] = b;
    }
    if (std::fwrite(row.data(), 1, row.size(), file.get()) != row.size()) return false;
  }
  // release hands the file to fclose directly, so fclose's result, which also reports buffered
  // data that failed to write, decides the return value.
  return std::fclose(file.release()) == 0;
}

}  // namespace host
