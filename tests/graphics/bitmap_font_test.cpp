/*
 * Tests BitmapFont and LabelFont on synthetic strips made by MakeStrip. In these strips, row 0
 * marks glyph columns, the first pixel of row 1 gives the separator colour, and rows 2 onward hold
 * ink. The BitmapFont tests check where each character's start and width land for default, custom
 * and malformed orders. The LabelFont tests draw through Surface::DrawText and then read back
 * which target columns got ink, which checks placement, alignment, skipping and the reported
 * width.
 */
#include "graphics/bitmap_font.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace graphics {
namespace {

// Magenta as a 16-bit pixel, the colour the fonts treat as transparent and the label fonts use as
// separator.
constexpr std::uint16_t kMagenta = 0xF81F;
// Row-0 marker for glyph columns, unless the separator itself is kMark, in which case glyph
// columns are marked magenta instead.
constexpr std::uint16_t kMark = 0xFFFF;

// A strip of glyphs `widths` wide, one separator column after each (none after
// the last when `closed` is false), `height` rows. Glyph i's ink is colour
// i + 1, except its top-left pixel, which is magenta (transparent).
void MakeStrip(Surface& strip, const std::vector<int>& widths, std::uint16_t separator, int height,
               bool closed = true) {
  // Each glyph takes its width plus one separator column, and an open strip drops the final
  // separator: widths {3,1,2} give 9 columns closed and 8 open.
  int total = 0;
  for (int w : widths) total += w + 1;
  if (!closed) --total;
  ASSERT_EQ(strip.Create(1, total, height), 0);
  strip.FillRect(nullptr, 0x00FF00FF);
  int x = 0;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    for (int c = 0; c < widths[i]; ++c, ++x) {
      strip.SetPixel(x, 0, kMark == separator ? kMagenta : kMark);
      for (int y = 2; y < height; ++y) strip.SetPixel(x, y, static_cast<std::uint16_t>(i + 1));
    }
    // Back at the glyph's first column, its top-left ink pixel becomes magenta so that drawing
    // tests can see keying at work.
    strip.SetPixel(x - widths[i], 2, kMagenta);
    // False only after the last glyph of an open strip, where x already equals total.
    if (x < total) strip.SetPixel(x++, 0, separator);
  }
  // The separator colour is read from row 1's first pixel, so it is written there for every strip.
  strip.SetPixel(0, 1, separator);
}

// Widths cycle base, base+1, base+2 so that neighbouring glyphs differ; base 2 gives 2,3,4,2,3,4
// and so on.
std::vector<int> Widths(int count, int base) {
  std::vector<int> widths;
  for (int i = 0; i < count; ++i) widths.push_back(base + i % 3);
  return widths;
}

TEST(BitmapFont, StandardOrder) {
  BitmapFont font;
  const std::vector<int> widths = Widths(96, 2);
  MakeStrip(font, widths, kMagenta, 6);
  // A non-magenta key set beforehand shows that BuildGlyphs resets it.
  font.SetColorKey(0x00000000);
  EXPECT_EQ(font.BuildGlyphs(), 0);
  EXPECT_EQ(font.ColorKey(), 0x00FF00FFu) << "the key is reset to magenta";
  int start = 0;
  // The default order covers 0x20..0x7E (95 glyphs) and then '_' again as the 96th, so '_' ends up
  // at the last glyph rather than its own slot and is skipped here.
  for (int i = 0; i < 95; ++i) {
    const unsigned char c = static_cast<unsigned char>(0x20 + i);
    if (c != '_') {
      EXPECT_EQ(font.glyphStart[c], start) << c;
      EXPECT_EQ(font.glyphWidth[c], widths[i]) << c;
    }
    start += widths[i] + 1;
  }
  EXPECT_EQ(font.glyphStart['_'], start) << "the underscore is the 96th glyph";
  EXPECT_EQ(font.glyphWidth['_'], widths[95]);
  // Characters outside the order keep width 0.
  for (unsigned char c : {0x7F, 0x80, 0x0A, 0x00, 0xFF}) EXPECT_EQ(font.glyphWidth[c], 0) << int(c);
}

TEST(BitmapFont, WalkEdgeCases) {
  struct Case {
    const char* name;
    std::vector<int> widths;
    bool closed;
    const char* order;
    std::string withGlyphs;  // in order; the rest of the table is empty
  };
  // An open last glyph has no closing separator and gets no entry; extra order characters or extra
  // glyphs are left unassigned.
  const std::vector<Case> cases = {
      {"custom order",
       {3, 1, 2},
       true,
       "\x80\xFF"
       "a",
       "\x80\xFF"
       "a"},
      {"fewer glyphs than the order", {3, 1}, true, "abcd", "ab"},
      {"more glyphs than the order", {3, 1, 2, 2}, true, "ab", "ab"},
      {"last glyph open at the right edge", {3, 1, 2}, false, "abc", "ab"},
  };
  for (const Case& c : cases) {
    BitmapFont font;
    MakeStrip(font, c.widths, kMagenta, 4, c.closed);
    font.BuildGlyphs(c.order);
    int start = 0;
    for (std::size_t i = 0; i < c.withGlyphs.size(); ++i) {
      const auto ch = static_cast<unsigned char>(c.withGlyphs[i]);
      EXPECT_EQ(font.glyphStart[ch], start) << c.name << " " << i;
      EXPECT_EQ(font.glyphWidth[ch], c.widths[i]) << c.name << " " << i;
      start += c.widths[i] + 1;
    }
    // Counting nonzero widths shows that no character beyond the expected ones received a glyph.
    int total = 0;
    for (int w : font.glyphWidth) total += w != 0;
    EXPECT_EQ(total, static_cast<int>(c.withGlyphs.size())) << c.name;
  }
}

TEST(BitmapFont, SeparatorComesFromRowOne) {
  // Green separators: magenta in row 0 then marks glyph columns.
  BitmapFont font;
  // For a green separator, MakeStrip writes kMark in the glyph columns. Turning every non-green
  // pixel of row 0 magenta then makes magenta the glyph mark, so the build only works if it takes
  // green from row 1.
  const std::uint16_t green = 0x07E0;
  MakeStrip(font, {2, 4}, green, 5);
  for (int x = 0; x < font.Width(); ++x) {
    if (font.GetPixel(x, 0) != green) font.SetPixel(x, 0, kMagenta);
  }
  font.BuildGlyphs("xy");
  EXPECT_EQ(font.glyphWidth['x'], 2);
  // 'y' starts after x's 2 columns and one separator: 3.
  EXPECT_EQ(font.glyphStart['y'], 3);
  EXPECT_EQ(font.glyphWidth['y'], 4);

  // Rebuilding clears what the last build found.
  font.BuildGlyphs("q");
  // 'q' takes the first glyph, width 2.
  EXPECT_EQ(font.glyphWidth['x'], 0);
  EXPECT_EQ(font.glyphWidth['q'], 2);
}

// A label font of 96 glyphs, each 5 columns wide, 6 rows (4 drawn).
class LabelFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 96 glyphs of 5 columns plus one separator place glyph i at column 6*i.
    MakeStrip(font, std::vector<int>(96, 5), kMagenta, 6);
    font.SetPixel(0, 1, 0x07E0);  // ignored: the label separator is always magenta
    ASSERT_EQ(font.BuildGlyphs(), 0);
    ASSERT_EQ(target.Create(1, 40, 10), 0);
  }
  // Columns of the target holding ink.
  std::vector<int> InkColumns() const {
    std::vector<int> columns;
    for (int x = 0; x < target.Width(); ++x) {
      for (int y = 0; y < target.Height(); ++y) {
        if (target.GetPixel(x, y) != 0) {
          columns.push_back(x);
          break;
        }
      }
    }
    return columns;
  }
  static std::vector<int> Span(int from, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(from + i);
    return out;
  }

  LabelFont font;
  Surface target;
};

TEST_F(LabelFontTest, BuildsStartAndEnd) {
  EXPECT_EQ(font.glyphStart['A'], ('A' - 0x20) * 6);
  // glyphEnd is exclusive: start plus the width of 5.
  EXPECT_EQ(font.glyphEnd['A'], ('A' - 0x20) * 6 + 5);
  EXPECT_EQ(font.glyphStart['_'], 95 * 6);
  // 0x7F has no glyph, so its end stays 0.
  EXPECT_EQ(font.glyphEnd[0x7F], 0);
  EXPECT_EQ(font.ColorKey(), 0x00FF00FFu);
}

TEST_F(LabelFontTest, DrawsGlyphRowsKeyedAndAdvances) {
  std::int32_t width = -1;
  // Glyphs advance by their width alone, with no separator gap: 2 x 5 = 10 columns, filling
  // columns 3..12.
  EXPECT_EQ(target.DrawText(3, 1, u"AB", font, 0, 0, &width), 0);
  EXPECT_EQ(width, 10);
  EXPECT_EQ(InkColumns(), Span(3, 10));
  const std::uint16_t a = static_cast<std::uint16_t>('A' - 0x20 + 1);
  const std::uint16_t b = static_cast<std::uint16_t>('B' - 0x20 + 1);
  EXPECT_EQ(target.GetPixel(3, 1), 0) << "glyph's top-left pixel is transparent";
  // Strip rows 2..5 land on target rows y..y+3, while marker rows 0 and 1 are never drawn.
  EXPECT_EQ(target.GetPixel(4, 1), a) << "strip row 2 lands on y";
  // B starts at 3+5 = 8, and strip row 5 lands on 1+3 = 4.
  EXPECT_EQ(target.GetPixel(8, 4), b);
  EXPECT_EQ(target.GetPixel(8, 5), 0) << "four rows drawn";
  EXPECT_EQ(target.GetPixel(4, 0), 0);
}

TEST_F(LabelFontTest, Alignment) {
  struct Case {
    const char* name;
    int x;
    std::u16string text;
    std::uint32_t flags;
    std::vector<int> ink;
    std::int32_t width;
  };
  // Centre: ABC is 15 wide, and half of that rounds down to 7, so it starts at 20-7 = 13. Right at
  // 12 starts at -3: A spans -3..1 and is dropped whole, B and C keep columns 2..11, and the width
  // still counts all 15. 0x7F, newline and 0xE9 have no glyph and add no width. At the int32
  // limits nothing is drawn, yet the width is still 10.
  const std::vector<Case> cases = {
      {"left, flag 1", 2, u"AB", 1, Span(2, 10), 10},
      {"centre rounds the half width down", 20, u"ABC", TEXT_CENTER, Span(13, 15), 15},
      {"right", 30, u"AB", TEXT_RIGHT, Span(20, 10), 10},
      {"glyphs without a place are skipped", 2, u"A\u007F\nB\u00E9", 0, Span(2, 10), 10},
      {"glyphs left of 0 are missing, the rest keep their places", 12, u"ABC", TEXT_RIGHT,
       Span(2, 10), 15},
      {"empty text", 5, u"", 0, {}, 0},
      {"x at the int32 limit", INT32_MAX, u"AB", 0, {}, 10},
      {"right-aligned at the int32 limit", INT32_MIN, u"AB", TEXT_RIGHT, {}, 10},
      {"text ends at a zero", 0, std::u16string(u"AB\0CD", 5), 0, Span(0, 10), 10},
  };
  for (const Case& c : cases) {
    // Cleared for each case so that ink from the previous case is not counted.
    target.FillRect(nullptr, 0);
    std::int32_t width = -1;
    EXPECT_EQ(target.DrawText(c.x, 0, c.text, font, c.flags, 0, &width), 0) << c.name;
    EXPECT_EQ(InkColumns(), c.ink) << c.name;
    EXPECT_EQ(width, c.width) << c.name;
  }
}

TEST_F(LabelFontTest, CentredTextOf35ColumnsAt120StartsAt103) {
  Surface wide;
  ASSERT_EQ(wide.Create(1, 240, 10), 0);
  wide.DrawText(120, 0, u"ABCDEFG", font, TEXT_CENTER, 0, nullptr);
  int first = -1;
  for (int x = 0; x < 240 && first < 0; ++x)
    for (int y = 0; y < 10; ++y)
      if (wide.GetPixel(x, y) != 0) first = x;
  // ABCDEFG is 7 x 5 = 35 columns, and 120 - 35/2 (17) = 103.
  EXPECT_EQ(first, 103);
}

TEST_F(LabelFontTest, MeasureDrawsNothingAndMatchesDrawing) {
  for (const std::u16string& text :
       {std::u16string(u"Please wait: Loading File"), std::u16string(300, u'A')}) {
    target.FillRect(nullptr, 0);
    std::int32_t measured = -1;
    // TEXT_MEASURE reports the width without touching the target, even combined with centring.
    EXPECT_EQ(target.DrawText(1, 1, text, font, TEXT_MEASURE | TEXT_CENTER, 0, &measured), 0);
    EXPECT_TRUE(InkColumns().empty());
    std::int32_t drawn = -1;
    target.DrawText(1, 1, text, font, 0, 0, &drawn);
    EXPECT_EQ(measured, drawn);
    // Drawing stops after 256 characters, so 300 A's measure 5 x 256 = 1280.
    const std::int32_t glyphs = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 256));
    if (text.find(u' ') == std::u16string::npos) {
      EXPECT_EQ(measured, 5 * glyphs) << "at most 256 bytes";
    }
  }
}

}  // namespace
}  // namespace graphics
