#include "host/screen_scaler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace host {
namespace {

// A palette that keeps the RGB565 value, so the output shows which screen
// pixel landed where.
const Rgb565Palette& Identity() {
  static const auto palette = [] {
    auto p = std::make_unique<Rgb565Palette>();
    for (std::uint32_t v = 0; v < p->size(); ++v) (*p)[v] = v;
    return p;
  }();
  return *palette;
}

// A 3×2 screen, pixel values 1..6.
constexpr std::uint16_t kScreen[6] = {1, 2, 3, 4, 5, 6};

template <typename Pixel>
std::vector<Pixel> Draw(ScreenSize output, std::int32_t extraPitch = 0) {
  const ScreenLayout layout({3, 2}, output);
  const std::int32_t pitch = output.width * static_cast<std::int32_t>(sizeof(Pixel)) + extraPitch;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(pitch) * output.height, 0);
  DrawScaled(kScreen, layout, bytes.data(), pitch, sizeof(Pixel), Identity());
  std::vector<Pixel> pixels;
  for (std::int32_t y = 0; y < output.height; ++y) {
    for (std::int32_t x = 0; x < output.width; ++x) {
      Pixel p;
      std::memcpy(&p, bytes.data() + static_cast<std::size_t>(y) * pitch + x * sizeof(Pixel),
                  sizeof p);
      pixels.push_back(p);
    }
  }
  return pixels;
}

TEST(ScreenScaler, BlocksOfTheScaleCentredAndTheBorderUntouched) {
  // 3×2 at ×2 in 8×5: left 1, top 0.
  const std::vector<std::uint32_t> expected{
      0, 1, 1, 2, 2, 3, 3, 0,  //
      0, 1, 1, 2, 2, 3, 3, 0,  //
      0, 4, 4, 5, 5, 6, 6, 0,  //
      0, 4, 4, 5, 5, 6, 6, 0,  //
      0, 0, 0, 0, 0, 0, 0, 0,
  };
  EXPECT_EQ(Draw<std::uint32_t>({8, 5}), expected);
  EXPECT_EQ(Draw<std::uint32_t>({8, 5}, 12), expected);  // padded rows
  EXPECT_EQ(Draw<std::uint16_t>({8, 5}),
            std::vector<std::uint16_t>(expected.begin(), expected.end()));
}

TEST(ScreenScaler, OutputSmallerThanTheScreenShowsItsMiddle) {
  // 3×2 in 1×1: factor 1, left -1, top 0: the middle column, first row.
  EXPECT_EQ(Draw<std::uint32_t>({1, 1}), std::vector<std::uint32_t>{2});
  EXPECT_EQ(Draw<std::uint32_t>({2, 2}), (std::vector<std::uint32_t>{1, 2, 4, 5}));
}

TEST(ScreenScaler, PaletteWidensChannelsToFullRange) {
  auto palette = std::make_unique<Rgb565Palette>();
  BuildPalette(*palette, [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
  });
  EXPECT_EQ((*palette)[0xFFFF], 0xFFFFFFu);
  EXPECT_EQ((*palette)[0xF800], 0xFF0000u);
  EXPECT_EQ((*palette)[0x07E0], 0x00FF00u);
  EXPECT_EQ((*palette)[0x0000], 0u);
  EXPECT_EQ((*palette)[0x0821], 0x080408u);  // the lowest step of each channel
}

// Only the area given is drawn, and the output pixels it covered come back.
TEST(ScreenScaler, AnAreaOfTheScreenAlone) {
  const ScreenLayout layout({3, 2}, {8, 5});  // ×2, left 1, top 0
  std::vector<std::uint32_t> out(8 * 5, 0);
  const PixelRect covered =
      DrawScaledArea(kScreen, layout, reinterpret_cast<std::uint8_t*>(out.data()), 8 * 4, 4,
                     Identity(), PixelRect{1, 1, 3, 2});
  EXPECT_EQ(covered, (PixelRect{3, 2, 7, 4}));
  const std::vector<std::uint32_t> expected{
      0, 0, 0, 0, 0, 0, 0, 0,  //
      0, 0, 0, 0, 0, 0, 0, 0,  //
      0, 0, 0, 5, 5, 6, 6, 0,  //
      0, 0, 0, 5, 5, 6, 6, 0,  //
      0, 0, 0, 0, 0, 0, 0, 0,
  };
  EXPECT_EQ(out, expected);
  EXPECT_TRUE(DrawScaledArea(kScreen, layout, reinterpret_cast<std::uint8_t*>(out.data()), 8 * 4, 4,
                             Identity(), PixelRect{5, 0, 9, 2})
                  .Empty())
      << "an area beside the screen draws nothing";
}

// Rows that differ make bands (a few rows apart joined), each band as wide as
// its differences; too many bands join where they are nearest.
TEST(ScreenScaler, ChangedAreasAreBandsOfTheRowsThatDiffer) {
  const ScreenSize size{20, 40};
  std::vector<std::uint16_t> before(20 * 40, 7);
  struct Case {
    std::vector<std::pair<int, int>> changed;  // (x, y) of pixels that differ
    std::size_t most;
    std::vector<PixelRect> areas;
  } cases[] = {
      {{}, 8, {}},
      {{{3, 5}}, 8, {{3, 5, 4, 6}}},
      {{{3, 5}, {9, 8}}, 8, {{3, 5, 10, 9}}},  // 2 rows apart: one band
      {{{3, 5}, {9, 20}, {0, 39}}, 8, {{3, 5, 4, 6}, {9, 20, 10, 21}, {0, 39, 1, 40}}},
      {{{3, 5}, {9, 20}, {0, 39}}, 2, {{3, 5, 10, 21}, {0, 39, 1, 40}}},  // the nearest join
  };
  for (const Case& c : cases) {
    std::vector<std::uint16_t> after = before;
    for (const auto& [x, y] : c.changed) after[static_cast<std::size_t>(y) * 20 + x] = 9;
    EXPECT_EQ(ChangedAreas(before.data(), after.data(), size, c.most), c.areas)
        << c.changed.size() << " pixels, at most " << c.most;
  }
}

}  // namespace
}  // namespace host
