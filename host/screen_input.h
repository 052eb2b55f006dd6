#pragma once

#include <cstdint>
#include <mutex>

#include "host/screen_layout.h"
#include "host/window.h"

// What a display's window reports, turned into the messages of the window it
// serves, posted to that window:
//   key down / up        WM_KEYDOWN / WM_KEYUP, wParam the virtual key, lParam
//                        a repeat count of 1, bit 30 on an auto-repeated down
//                        and on every up, bit 31 on every up
//   left button / touch  WM_LBUTTONDOWN (WM_LBUTTONDBLCLK for the second click
//                        of a pair when double clicks are asked for),
//                        WM_MOUSEMOVE while held, WM_LBUTTONUP; lParam
//                        (y << 16) | x in logical screen pixels. A press on the
//                        black border is no stylus event; once pressed on the
//                        screen, moves and the release are clamped to it.
//   close                WM_SYSCOMMAND SC_CLOSE
//   hidden / minimised   WM_ACTIVATE WA_INACTIVE, and WA_ACTIVE when shown
//                        again; only on a change.
// While input is closed, key downs are dropped (key ups still arrive).
//
// Positions are output pixels of the window (its drawable area), placed by the
// layout. Thread-safe: the display's thread reports, the frame thread may ask
// for the cursor.
namespace host {

class ScreenInput {
 public:
  // Starts serving the window (0: nothing is posted). Forgets any held button.
  void Attach(HWND window, bool doubleClicks);
  void SetLayout(const ScreenLayout& layout);
  ScreenLayout Layout() const;
  void SetInputOpen(bool open);

  void Key(std::int32_t virtualKey, bool down, bool repeat);
  // clicks: 1 for a single click, 2 for the second of a double click, and so on.
  void Button(std::int32_t x, std::int32_t y, bool down, std::int32_t clicks);
  void Motion(std::int32_t x, std::int32_t y);
  void Close();
  void Visible(bool visible);

  // The pointer's last position on the screen, clamped to it.
  ScreenPoint Cursor() const;

 private:
  bool Post(std::uint32_t message, WPARAM wParam, LPARAM lParam);
  static LPARAM PointParam(ScreenPoint point);

  mutable std::mutex mutex_;
  HWND window_ = 0;
  bool doubleClicks_ = false;
  bool inputOpen_ = true;
  bool held_ = false;  // the button went down on the screen and is not up yet
  bool visible_ = true;
  std::int32_t lastX_ = 0;
  std::int32_t lastY_ = 0;
  ScreenLayout layout_{kDefaultScreen, kDefaultScreen};
};

}  // namespace host
