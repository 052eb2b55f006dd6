/*
 * Tests the layout arithmetic that places the logical screen on an output: mode numbers to screen
 * sizes, the largest whole scale that fits, centring with a border, and mapping output pixels back
 * to screen pixels, with or without clamping.
 */
#include "host/screen_layout.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(ScreenLayout, ModesChooseTheLogicalScreen) {
  EXPECT_EQ(ScreenSizeOfMode(1), (ScreenSize{240, 320}));
  EXPECT_EQ(ScreenSizeOfMode(2), (ScreenSize{320, 240}));
  EXPECT_EQ(ScreenSizeOfMode(3), (ScreenSize{428, 240}));
  // Only modes 1 to 3 are known; every other number gives no size.
  for (int other : {0, 4, 7, -1}) EXPECT_FALSE(ScreenSizeOfMode(other).has_value()) << other;
}

struct FitCase {
  ScreenSize screen;
  ScreenSize output;
  std::int32_t scale;
  std::int32_t left;
  std::int32_t top;
};

// The scale is the largest whole factor that fits both ways, never below 1, and the offsets split
// what is left in half, rounding down: 240×320 in 1280×1024 is ×3 (1024 / 320), leaving 560 and
// 64, so left 280 and top 32.
TEST(ScreenLayout, LargestWholeFactorCentredOnBlack) {
  const FitCase cases[] = {
      {{240, 320}, {240, 320}, 1, 0, 0},
      {{240, 320}, {720, 960}, 3, 0, 0},
      {{240, 320}, {1280, 1024}, 3, 280, 32},
      {{320, 240}, {1280, 1024}, 4, 0, 32},
      {{428, 240}, {1920, 1080}, 4, 104, 60},
      {{240, 320}, {479, 639}, 1, 119, 159},  // just short of ×2
      {{240, 320}, {200, 300}, 1, -20, -10},  // smaller than the screen: its middle
  };
  for (const FitCase& c : cases) {
    const ScreenLayout layout(c.screen, c.output);
    EXPECT_EQ(layout.Scale(), c.scale) << c.output.width << "x" << c.output.height;
    EXPECT_EQ(layout.Left(), c.left) << c.output.width << "x" << c.output.height;
    EXPECT_EQ(layout.Top(), c.top) << c.output.width << "x" << c.output.height;
  }
}

TEST(ScreenLayout, OpeningScaleFitsTheUsableAreaAtMostThreeTimes) {
  // The third argument caps the factor; 1366×728 allows only 728 / 320 = 2, and 100×100 still gets
  // 1.
  EXPECT_EQ(LargestScale({240, 320}, {1920, 1040}, 3), 3);
  EXPECT_EQ(LargestScale({240, 320}, {3840, 2100}, 3), 3);
  EXPECT_EQ(LargestScale({240, 320}, {1366, 728}, 3), 2);
  EXPECT_EQ(LargestScale({240, 320}, {800, 560}, 3), 1);
  EXPECT_EQ(LargestScale({240, 320}, {100, 100}, 3), 1);
}

// 240×320 at ×2 in 600×700: screen from (60, 30) to (540, 670).
TEST(ScreenLayout, OutputPixelsMapToScreenPixelsAndTheBorderToNone) {
  const ScreenLayout layout({240, 320}, {600, 700});
  EXPECT_EQ(layout.ToScreen(60, 30), (ScreenPoint{0, 0}));
  // Each screen pixel covers a 2×2 block, so (61, 31) is still (0, 0).
  EXPECT_EQ(layout.ToScreen(61, 31), (ScreenPoint{0, 0}));
  EXPECT_EQ(layout.ToScreen(539, 669), (ScreenPoint{239, 319}));
  // One pixel outside on any side is border and gives no point.
  EXPECT_FALSE(layout.ToScreen(59, 100).has_value());
  EXPECT_FALSE(layout.ToScreen(540, 100).has_value());
  EXPECT_FALSE(layout.ToScreen(100, 29).has_value());
  EXPECT_FALSE(layout.ToScreen(100, 670).has_value());
  EXPECT_EQ(layout.ToScreenClamped(0, 0), (ScreenPoint{0, 0}));
  EXPECT_EQ(layout.ToScreenClamped(599, 699), (ScreenPoint{239, 319}));
  // (59, 400) clamps x to 0 and maps y to (400 − 30) / 2 = 185.
  EXPECT_EQ(layout.ToScreenClamped(59, 400), (ScreenPoint{0, 185}));
}

}  // namespace
}  // namespace host
