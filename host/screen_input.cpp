/*
 * Turns the display thread's key, button, motion, close and visibility reports into messages
 * posted to the attached window, each call under one mutex so the frame thread's Cursor and Layout
 * calls see a consistent state. Positions go through the current layout, and held_ ties moves and
 * a release to a press that landed on the screen, so after Attach, a press on the border or
 * hiding, they post nothing.
 */
#include "host/screen_input.h"

#include "host/virtual_key.h"

namespace host {

void ScreenInput::Attach(HWND window, bool doubleClicks) {
  std::lock_guard lock(mutex_);
  window_ = window;
  doubleClicks_ = doubleClicks;
  held_ = false;
  visible_ = true;
}

void ScreenInput::SetLayout(const ScreenLayout& layout) {
  std::lock_guard lock(mutex_);
  layout_ = layout;
}

ScreenLayout ScreenInput::Layout() const {
  std::lock_guard lock(mutex_);
  return layout_;
}

void ScreenInput::SetInputOpen(bool open) {
  std::lock_guard lock(mutex_);
  inputOpen_ = open;
}

void ScreenInput::Key(std::int32_t virtualKey, bool down, bool repeat) {
  std::lock_guard lock(mutex_);
  if (down) {
    // Only downs are dropped, so a key that went down before input closed still gets its WM_KEYUP.
    if (!inputOpen_) return;
    Post(WM_KEYDOWN, static_cast<WPARAM>(virtualKey),
         KEY_REPEAT_COUNT_ONE | (repeat ? KEY_PREVIOUS_DOWN : 0));
  } else {
    Post(WM_KEYUP, static_cast<WPARAM>(virtualKey),
         KEY_REPEAT_COUNT_ONE | KEY_PREVIOUS_DOWN | KEY_RELEASED);
  }
}

void ScreenInput::Button(std::int32_t x, std::int32_t y, bool down, std::int32_t clicks) {
  std::lock_guard lock(mutex_);
  lastX_ = x;
  lastY_ = y;
  if (down) {
    const auto point = layout_.ToScreen(x, y);
    if (!point) return;  // the black border is not the screen
    held_ = true;
    // Windows sends the second press of a pair as a double click only to a
    // class that asks; the third press starts a new pair.
    const bool secondOfPair = clicks >= 2 && clicks % 2 == 0;
    // For example, clicks 2 and 4 post WM_LBUTTONDBLCLK, while 1 and 3 post WM_LBUTTONDOWN.
    Post(doubleClicks_ && secondOfPair ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, MK_LBUTTON,
         PointParam(*point));
  } else {
    if (!held_) return;
    held_ = false;
    Post(WM_LBUTTONUP, 0, PointParam(layout_.ToScreenClamped(x, y)));
  }
}

void ScreenInput::Motion(std::int32_t x, std::int32_t y) {
  std::lock_guard lock(mutex_);
  lastX_ = x;
  lastY_ = y;
  // A stylus only moves on the glass: hovering is no event.
  if (held_) Post(WM_MOUSEMOVE, MK_LBUTTON, PointParam(layout_.ToScreenClamped(x, y)));
}

void ScreenInput::Close() {
  std::lock_guard lock(mutex_);
  Post(WM_SYSCOMMAND, SC_CLOSE, 0);
}

void ScreenInput::Visible(bool visible) {
  std::lock_guard lock(mutex_);
  if (visible == visible_) return;
  visible_ = visible;
  if (!visible) held_ = false;
  Post(WM_ACTIVATE, visible ? WA_ACTIVE : WA_INACTIVE, 0);
}

ScreenPoint ScreenInput::Cursor() const {
  std::lock_guard lock(mutex_);
  return layout_.ToScreenClamped(lastX_, lastY_);
}

bool ScreenInput::Post(std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  // With no window (0), nothing is posted and false is returned; a failing PostMessage also gives
  // false, which no caller here checks.
  return window_ != 0 && PostMessage(window_, message, wParam, lParam);
}

LPARAM ScreenInput::PointParam(ScreenPoint point) {
  // For example, point (5, 7) gives (7 << 16) | 5 = 458757: y in the high word, x in the low.
  return (static_cast<LPARAM>(point.y) << 16) | static_cast<LPARAM>(point.x);
}

}  // namespace host
