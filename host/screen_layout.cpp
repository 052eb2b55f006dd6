/*
 * Places the logical screen in an output: the constructor picks the largest whole scale that fits
 * and centres it, and the conversions undo that mapping with floor division, so output pixels left
 * of or above a cropped edge give negative screen coordinates.
 */
#include "host/screen_layout.h"

#include <algorithm>

namespace host {
namespace {

// Floor division: the output pixel left of a cropped screen's edge belongs to
// the screen pixel -1, not 0.
std::int32_t FloorDiv(std::int32_t value, std::int32_t divisor) {
  const std::int32_t quotient = value / divisor;
  // C++ division truncates toward zero: -1 / 3 gives 0 with remainder -1, so this returns -1.
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

}  // namespace

std::optional<ScreenSize> ScreenSizeOfMode(std::int32_t mode) {
  switch (mode) {
    case 1:
      return ScreenSize{240, 320};
    case 2:
      return ScreenSize{320, 240};
    case 3:
      return ScreenSize{428, 240};
    default:
      return std::nullopt;
  }
}

std::int32_t LargestScale(ScreenSize screen, ScreenSize area, std::int32_t maxScale) {
  if (screen.width <= 0 || screen.height <= 0) return 1;
  const std::int32_t fit = std::min(area.width / screen.width, area.height / screen.height);
  // Screen 240×320 in area 800×600 fits min(3, 1) = 1; a maxScale below 1 counts as 1.
  return std::clamp(fit, 1, std::max(1, maxScale));
}

ScreenLayout::ScreenLayout(ScreenSize screen, ScreenSize output) {
  if (screen.width > 0 && screen.height > 0) screen_ = screen;
  if (output.width > 0 && output.height > 0) output_ = output;
  // For 240×320 in 1000×700: scale min(4, 2) = 2, left (1000 - 480) / 2 = 260, top (700 - 640) / 2
  // = 30.
  scale_ = LargestScale(screen_, output_, INT32_MAX);
  left_ = (output_.width - screen_.width * scale_) / 2;
  top_ = (output_.height - screen_.height * scale_) / 2;
}

std::optional<ScreenPoint> ScreenLayout::ToScreen(std::int32_t x, std::int32_t y) const {
  const std::int32_t sx = FloorDiv(x - left_, scale_);
  const std::int32_t sy = FloorDiv(y - top_, scale_);
  if (sx < 0 || sy < 0 || sx >= screen_.width || sy >= screen_.height) return std::nullopt;
  return ScreenPoint{sx, sy};
}

ScreenPoint ScreenLayout::ToScreenClamped(std::int32_t x, std::int32_t y) const {
  return ScreenPoint{std::clamp(FloorDiv(x - left_, scale_), 0, screen_.width - 1),
                     std::clamp(FloorDiv(y - top_, scale_), 0, screen_.height - 1)};
}

}  // namespace host
