// The built-in pictures the program carries: sizes and font strips.
#include <gtest/gtest.h>

#include "graphics/bitmap_font.h"
#include "resources/resources.h"

namespace graphics {
namespace {

// Glyphs marked in row 0 (runs of non-separator pixels closed by a separator).
int CountMarkedGlyphs(const Surface& strip, std::uint16_t separator) {
  // A run counts only once a separator closes it, so an unclosed run at the right edge adds
  // nothing.
  int count = 0;
  bool inside = false;
  for (int x = 0; x < strip.Width(); ++x) {
    const bool mark = strip.GetPixel(x, 0) != separator;
    if (!mark && inside) ++count;
    inside = mark;
  }
  return count;
}

TEST(BuiltinPictures, CatalogueEntriesLoadAtTheirSizes) {
  // Font strips are as wide as their glyphs make them (0: any width); the skin
  // sheet and the splash have fixed layouts.
  struct Entry {
    int id;
    int width;
    int height;
  };
  // A width of 0 skips the width check, while heights are always checked.
  for (const Entry& e : {Entry{120, 0, 13}, Entry{102, 0, 19}, Entry{114, 0, 19}, Entry{113, 0, 19},
                         Entry{107, 298, 128}, Entry{121, 240, 240}}) {
    ASSERT_FALSE(resources::Find("GIF", e.id).empty())
        << "built-in picture " << e.id << " is missing from the resources";
    Surface s;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(s.LoadGifResource(e.id), 0) << e.id;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << e.id;
    if (e.width != 0) {
      EXPECT_EQ(s.Width(), e.width) << e.id;
    }
    EXPECT_EQ(s.Height(), e.height) << e.id;
  }
}

TEST(BuiltinPictures, LyricFontStripsYieldTheirGlyphs) {
  BitmapFont main;
  ASSERT_EQ(main.LoadGifResource(102), 0) << "built-in picture 102 is missing";
  main.BuildGlyphs();
  // The separator is taken from row 1 of the loaded strip, the same pixel BuildGlyphs reads.
  EXPECT_EQ(CountMarkedGlyphs(main, main.GetPixel(0, 1)), 96);
  EXPECT_EQ(main.glyphWidth[' '], 6);
  for (int c = 0x20; c < 0x7F; ++c) EXPECT_GT(main.glyphWidth[c], 0) << c;
  EXPECT_GT(main.glyphStart['_'], main.glyphStart['~']) << "underscore is the 96th glyph";
  EXPECT_EQ(main.glyphWidth[0x80], 0);

  std::string upper;
  // The upper-half sets are built with the order 0x80..0xFF (128 glyphs), so ASCII such as 'A'
  // stays empty.
  for (int c = 0x80; c <= 0xFF; ++c) upper.push_back(static_cast<char>(c));
  for (int id : {114, 113}) {
    BitmapFont set;
    ASSERT_EQ(set.LoadGifResource(id), 0) << "built-in picture " << id << " is missing";
    set.BuildGlyphs(upper.c_str());
    EXPECT_EQ(CountMarkedGlyphs(set, set.GetPixel(0, 1)), 128) << id;
    for (int c = 0x80; c <= 0xFF; ++c) EXPECT_GT(set.glyphWidth[c], 0) << id << " " << c;
    EXPECT_EQ(set.glyphWidth['A'], 0) << id;
  }
}

TEST(BuiltinPictures, LabelFontStripYieldsItsGlyphs) {
  LabelFont label;
  ASSERT_EQ(label.LoadGifResource(120), 0) << "built-in picture 120 is missing";
  label.BuildGlyphs();
  // The label strip always uses magenta separators.
  EXPECT_EQ(CountMarkedGlyphs(label, 0xF81F), 96);
  // glyphEnd is exclusive, so the space is 3 columns wide.
  EXPECT_EQ(label.glyphEnd[' '] - label.glyphStart[' '], 3);
  EXPECT_GT(label.glyphStart['_'], label.glyphStart['~']);
  Surface screen;
  ASSERT_EQ(screen.Create(1, 240, 20), 0);
  std::int32_t width = 0;
  // Centred on a 240-wide screen, the loading message must have a positive width that fits.
  screen.DrawText(120, 2, u"Please wait: Loading File", label, TEXT_CENTER, 0, &width);
  EXPECT_GT(width, 0);
  EXPECT_LT(width, 240);
}

}  // namespace
}  // namespace graphics
