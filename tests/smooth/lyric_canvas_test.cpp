// The smooth canvas: the background covers without stretching, the fill of
// a syllable, the desktop's fonts for every script the tests sing in.
#include "smooth/lyric_canvas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace smooth {
namespace {

// Colours in 16-bit 5-6-5 layout: red takes the top five bits, green the middle six and blue the
// low five, so each constant is one channel at full strength.
constexpr std::uint16_t kRed565 = 0xF800;
constexpr std::uint16_t kGreen565 = 0x07E0;
constexpr std::uint16_t kBlue565 = 0x001F;

// Steps y rows of Stride() bytes from Pixels(), then indexes x 32-bit words into that row; the top
// byte is masked off so only the three colour bytes that Dominant and YellowColumns read are
// compared.
std::uint32_t PixelAt(const LyricCanvas& canvas, std::int32_t x, std::int32_t y) {
  const auto* row = reinterpret_cast<const std::uint8_t*>(canvas.Pixels()) +
                    static_cast<std::ptrdiff_t>(y) * canvas.Stride();
  return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
}

// Which of red, green and blue clearly leads in a pixel; '-' for none.
char Dominant(std::uint32_t p) {
  const std::uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  // A channel leads only when it is more than twice each of the others: 0xE01008 gives 'r' (224
  // beats 32 and 16), while 0x808000 gives '-' because red and green tie.
  if (r > 2 * g && r > 2 * b) return 'r';
  if (g > 2 * r && g > 2 * b) return 'g';
  if (b > 2 * r && b > 2 * g) return 'b';
  return '-';
}

TEST(LyricCanvas, TheBackgroundCoversTheCanvasCroppedNeverStretched) {
  // Three stripes ten pixels wide: red, green, blue, across or down.
  const struct {
    const char* name;
    bool across;
    std::int32_t width, height;
    // At the left (top) edge, the middle, the right (bottom) edge, and on
    // the middle line at the top and bottom (left and right) edges.
    const char* seen;
  } cases[] = {
      {"wide picture, square canvas: only the middle stripe", true, 60, 60, "ggggg"},
      {"wide picture, wider canvas: all three, no black above or below", true, 90, 20, "rgbgg"},
      {"tall picture, wide canvas: only the middle stripe", false, 80, 40, "ggggg"},
  };
  // The expected strings follow from covering: scale by the larger of the two ratios and crop the
  // centre. 30x10 on 60x60 scales by 6 to 180x60, so only the middle 60 columns (green) show; on
  // 90x20 it scales by 3 to 90x30, all three stripes fit across and 10 rows are cropped; 10x30 on
  // 80x40 scales by 8 to 80x240 and shows only green.
  for (const auto& c : cases) {
    // A picture 30 wide and 10 high for stripes across, 10 by 30 for stripes down, so each stripe
    // is a 10-pixel band along the long side.
    const std::int32_t pw = c.across ? 30 : 10;
    const std::int32_t ph = c.across ? 10 : 30;
    std::vector<std::uint16_t> picture(static_cast<std::size_t>(pw * ph));
    for (std::int32_t y = 0; y < ph; ++y) {
      for (std::int32_t x = 0; x < pw; ++x) {
        const std::uint16_t stripes[] = {kRed565, kGreen565, kBlue565};
        // Dividing the position along the long side by 10 picks stripe 0, 1 or 2 for each band.
        picture[static_cast<std::size_t>(y * pw + x)] = stripes[(c.across ? x : y) / 10];
      }
    }
    LyricCanvas canvas;
    ASSERT_TRUE(canvas.Resize(c.width, c.height));
    // The stride is pw * 2 bytes because each 5-6-5 pixel takes two bytes; 0xF81F is the key
    // colour, and no stripe uses it.
    canvas.SetBackground(picture.data(), pw, ph, pw * 2, 0xF81F);
    canvas.DrawBackground();
    const std::int32_t w = c.width, h = c.height;
    std::string seen;
    // Stripes across change with x, so left, middle and right on the middle row show which stripes
    // survive. Top and bottom on the middle column catch rows left unfilled. The edge samples sit
    // 5 pixels in, clear of stripe boundaries.
    if (c.across) {
      for (const auto& [x, y] : {std::pair{5, h / 2}, {w / 2, h / 2}, {w - 5, h / 2}, {w / 2, 0},
                                 {w / 2, h - 1}}) {
        seen += Dominant(PixelAt(canvas, x, y));
      }
    } else {
      // The same five probes turned a quarter turn for vertical stripes: top, middle and bottom
      // down the middle column, then the left and right edges of the middle row.
      for (const auto& [x, y] : {std::pair{w / 2, 2}, {w / 2, h / 2}, {w / 2, h - 2}, {0, h / 2},
                                 {w - 1, h / 2}}) {
        seen += Dominant(PixelAt(canvas, x, y));
      }
    }
    EXPECT_EQ(seen, c.seen) << c.name;
  }
}

// A picture made only of the key colour must come out black.
TEST(LyricCanvas, TheKeyColourAndNoPictureDrawBlack) {
  const std::vector<std::uint16_t> keyed = {0xF81F};
  LyricCanvas canvas;
  ASSERT_TRUE(canvas.Resize(20, 10));
  canvas.SetBackground(keyed.data(), 1, 1, 2, 0xF81F);
  canvas.DrawBackground();
  EXPECT_EQ(PixelAt(canvas, 10, 5), 0u);
  // Whitening the canvas first means the second black reading shows that DrawBackground with no
  // picture clears the canvas, rather than leaving the earlier pixels in place.
  canvas.FillRect(0, 0, 20, 10, Colour{1, 1, 1, 1});
  canvas.SetBackground(nullptr, 0, 0, 0, 0);
  canvas.DrawBackground();
  EXPECT_EQ(PixelAt(canvas, 10, 5), 0u);
}

// The columns where yellow fill shows, on a black canvas.
std::vector<std::int32_t> YellowColumns(const LyricCanvas& canvas) {
  std::vector<std::int32_t> columns;
  for (std::int32_t x = 0; x < canvas.Width(); ++x) {
    for (std::int32_t y = 0; y < canvas.Height(); ++y) {
      const std::uint32_t p = PixelAt(canvas, x, y);
      // Records each column once, at the first row that is strongly red and green with little
      // blue, so the result is ascending with no duplicates. White text fails the blue test, and
      // the black background fails the red test.
      if (((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 180 && (p & 0xFF) < 80) {
        columns.push_back(x);
        break;
      }
    }
  }
  return columns;
}

TEST(LyricCanvas, TheFillCoversItsShareFromTheStartOfTheText) {
  const Colour white{1, 1, 1, 1};
  const Colour yellow{1, 0.9, 0, 1};
  const struct {
    const char* name;
    std::string text;
    double share;
    bool fromRight;
  } cases[] = {
      {"nothing yet", "MMMMMMMM", 0, false},
      {"half, left to right", "MMMMMMMM", 0.5, false},
      {"all", "MMMMMMMM", 1, false},
      {"half of Hebrew, from the right", "שלום שלום", 0.5, true},
  };
  for (const auto& c : cases) {
    LyricCanvas canvas;
    ASSERT_TRUE(canvas.Resize(640, 80));
    // The size is a line height in pixels, as the last test checks.
    canvas.SetFont("DejaVu Sans", 50);
    canvas.DrawBackground();
    const double x = 20;
    const double width = canvas.TextWidth(c.text);
    // A width over 100 pixels makes sure the font really drew something, so an empty yellow list
    // cannot pass the share checks by accident.
    ASSERT_GT(width, 100) << c.name;
    canvas.DrawText(x, 10, c.text, white, yellow, c.share);
    const std::vector<std::int32_t> yellowAt = YellowColumns(canvas);
    if (c.share == 0) {
      EXPECT_TRUE(yellowAt.empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(yellowAt.empty()) << c.name;
    // The cut is where the fill should stop. For a width of 400 and a share of 0.5 it is 20 + 200
    // = 220 either way. From the right, the fill starts at the cut, so only the leftmost yellow
    // column is checked against it.
    const double cut = c.fromRight ? x + width * (1 - c.share) : x + width * c.share;
    if (c.fromRight) {
      // One pixel of slack for antialiased edges.
      EXPECT_GE(yellowAt.front(), cut - 1) << c.name;
    } else {
      EXPECT_LE(yellowAt.back(), cut + 1) << c.name;
      // The rightmost yellow may fall short of the cut where the glyphs leave no ink, but not by
      // more than 15% of the text width.
      EXPECT_GE(yellowAt.back(), cut - width * 0.15) << c.name;
    }
  }
}

TEST(LyricCanvas, TheTestSongsScriptsHaveFonts) {
  LyricCanvas canvas;
  canvas.SetFont("DejaVu Sans", 60);
  for (const std::string text : {"Twinkle, twinkle", "В лесу родилась ёлочка",
                                 "きらきらひかる お空の星よ", "נצנץ נצנץ כוכב קטן"}) {
    // Each sample must have a glyph for every character in the font the desktop supplies for
    // "DejaVu Sans", and must measure wider than its 60-pixel line.
    EXPECT_EQ(canvas.MissingGlyphs(text), 0) << text;
    EXPECT_GT(canvas.TextWidth(text), 60) << text;
  }
  // Judged from the start of the text: leading spaces do not count, a Latin word before Hebrew
  // makes the text left-to-right, and bytes that are not UTF-8 give false.
  EXPECT_TRUE(LyricCanvas::IsRightToLeft("  נצנץ"));
  EXPECT_FALSE(LyricCanvas::IsRightToLeft("Twinkle נצנץ"));
  EXPECT_FALSE(LyricCanvas::IsRightToLeft("\xFF"));  // not UTF-8
}

TEST(LyricCanvas, TheFontIsSizedByTheLineHeight) {
  LyricCanvas canvas;
  for (const double line : {20.0, 60.0, 120.0}) {
    canvas.SetFont("DejaVu Sans", line);
    // Within 2 pixels of the asked-for line height. For 60 the x-height must then fall in 28.2 ±
    // 4.8.
    EXPECT_NEAR(canvas.LineHeight(), line, 2) << line;
    // DejaVu Sans Bold's x is a little under half its line.
    EXPECT_NEAR(canvas.XHeight(), line * 0.47, line * 0.08) << line;
  }
}

}  // namespace
}  // namespace smooth
