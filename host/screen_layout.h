#pragma once

#include <cstdint>
#include <optional>

// Where the logical screen sits in a window: scaled by the largest whole factor
// that fits, centred, the rest black. Plain arithmetic, any thread.
namespace host {

struct ScreenSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// The logical screen of a display mode: 1 = 240×320 (portrait), 2 = 320×240
// (landscape), 3 = 428×240 (wide). Nullopt for any other number, which keeps
// the current screen.
std::optional<ScreenSize> ScreenSizeOfMode(std::int32_t mode);

// The screen a display starts with, mode 1's.
inline constexpr ScreenSize kDefaultScreen{240, 320};

// The largest whole factor at which the screen fits the area, at least 1 and at
// most maxScale. Used for the window's first size on the desktop's usable area.
std::int32_t LargestScale(ScreenSize screen, ScreenSize area, std::int32_t maxScale);

class ScreenLayout {
 public:
  ScreenLayout() = default;
  // The screen in an output of that many pixels (both sizes positive; anything
  // else is taken as 1×1). An output smaller than the screen keeps factor 1 and
  // shows the screen's middle.
  ScreenLayout(ScreenSize screen, ScreenSize output);

  ScreenSize Screen() const { return screen_; }
  ScreenSize Output() const { return output_; }
  std::int32_t Scale() const { return scale_; }
  // Output pixel of the screen's top-left corner (negative when cropped).
  std::int32_t Left() const { return left_; }
  std::int32_t Top() const { return top_; }

  // The screen pixel under an output pixel; nullopt on the black border.
  std::optional<ScreenPoint> ToScreen(std::int32_t x, std::int32_t y) const;
  // As ToScreen, but a point on the border goes to the nearest screen pixel.
  ScreenPoint ToScreenClamped(std::int32_t x, std::int32_t y) const;

 private:
  ScreenSize screen_{1, 1};
  ScreenSize output_{1, 1};
  std::int32_t scale_ = 1;
  std::int32_t left_ = 0;
  std::int32_t top_ = 0;
};

}  // namespace host
