/*
 * Pins down the RGB565 surface's colour arithmetic and drawing rules with worked values:
 * conversion from 0x00BBGGRR words, the 64-step blend, placement checks for blits and lines,
 * clipping for fills, colour keys and tints, and scaled copies. Tests build owned surfaces with
 * Make or attach their own storage, draw, then compare single pixels through GetPixel or the set
 * of pixels that Changed from a background. Attached buffers are prefilled with a guard value, so
 * any write outside the addresses the pitches reach shows up as a missing guard.
 */
#include "graphics/surface.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <utility>
#include <vector>

namespace graphics {
namespace {

// Magenta in RGB565, the pixel the default colour key 0x00FF00FF converts to.
constexpr std::uint16_t kKey = 0xF81F;

// A surface of `w` x `h` owned pixels, all set to `fill`.
void Make(Surface& s, int w, int h, std::uint16_t fill) {
  // An ASSERT in a void helper returns only from Make; the calling test then goes on with the
  // surface as it was.
  ASSERT_EQ(s.Create(1, w, h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s.SetPixel(x, y, fill);
}

// The pixels that differ from `background`, as (x, y) pairs.
std::set<std::pair<int, int>> Changed(const Surface& s, std::uint16_t background) {
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x)
      if (s.GetPixel(x, y) != background) out.insert({x, y});
  return out;
}

TEST(Surface, ToRgb565WorkedValues) {
  // Colours are 0x00BBGGRR and each channel keeps its top bits: 0x003C5AAA is red 170, green 90,
  // blue 60, which give 21, 22 and 7 and pack to 0xAAC7. Near-magenta gives 250 >> 3 = 31, 2 >> 2
  // = 0, 253 >> 3 = 31, exactly kKey.
  const std::pair<std::uint32_t, std::uint16_t> cases[] = {
      {0x00FF00FF, 0xF81F}, {0x003C5AAA, 0xAAC7}, {0x0000FFFF, 0xFFE0},
      {0x00FF0000, 0x001F}, {0x00000000, 0x0000}, {0xFFFFFFFF, 0xFFFF},  // top byte ignored
      {0x00FD02FA, 0xF81F},  // near-magenta: red 250, green 2, blue 253
  };
  for (const auto& [color, pixel] : cases) EXPECT_EQ(ToRgb565(color), pixel) << std::hex << color;
}

TEST(Surface, BlendWorkedValues) {
  struct Case {
    std::uint16_t d, s;
    std::uint32_t alpha;
    std::uint16_t expected;
  };
  // k is alpha / 4 with alpha capped at 255, so a full blend uses k = 63: black toward white gives
  // red floor(31 * 63 / 64) = 30, green 62, blue 30, packed as 0xF7DE. Alpha 3 gives k = 0 and
  // leaves the old pixel.
  const Case cases[] = {
      {0x0000, 0xFFFF, 255, 0xF7DE},  // even a full blend keeps 1/64 of the old pixel
      {0x0000, 0xAAC7, 192, 0x7A05},  {0x0000, 0xAAC7, 128, 0x5163},
      {0xFFFF, 0xFFE0, 255, 0xFFE0},  // blue 31 toward 0 lands on 0 (floor)
      {0x1234, 0xABCD, 0, 0x1234},    {0x1234, 0xABCD, 3, 0x1234},  // k = 0
      {0x0000, 0xFFFF, 1000, 0xF7DE},                               // above 255 counts as 255
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Blend(c.d, c.s, c.alpha), c.expected)
        << std::hex << c.d << " " << c.s << " " << c.alpha;
  }
}

// The packed red/blue and green arithmetic agrees with the per-channel rule
// d + floor((s - d) * k / 64), in both directions of every channel.
TEST(Surface, BlendMatchesPerChannelRule) {
  const auto channel = [](int d, int s, int k) {
    const int diff = (s - d) * k;
    // Negative differences round toward minus infinity: -31 * 63 = -1953 gives -31, where plain
    // integer division would give -30.
    return d + (diff >= 0 ? diff / 64 : -((-diff + 63) / 64));
  };
  const std::uint16_t samples[] = {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0x8410, 0x7BEF,
                              0xAAC7, 0x5555, 0xAAAA, 0x0821, 0xF7DE, 0x1234, 0xEDCB};
  for (std::uint16_t d : samples) {
    for (std::uint16_t s : samples) {
      // Steps of 17 reach both 0 and 255, so k runs from 0 to 63.
      for (std::uint32_t alpha = 0; alpha < 256; alpha += 17) {
        const int k = static_cast<int>(alpha / 4);
        const int r = channel(d >> 11, s >> 11, k);
        const int g = channel((d >> 5) & 63, (s >> 5) & 63, k);
        const int b = channel(d & 31, s & 31, k);
        ASSERT_EQ(Blend(d, s, alpha), (r << 11) | (g << 5) | b)
            << std::hex << d << " " << s << " " << std::dec << alpha;
      }
    }
  }
}

TEST(Surface, CreateAndKey) {
  Surface s;
  EXPECT_EQ(s.Width(), 0);
  EXPECT_EQ(s.ColorKey(), 0x00FF00FFu);
  ASSERT_EQ(s.Create(1, 5, 3), 0);
  EXPECT_EQ(s.Width(), 5);
  EXPECT_EQ(s.Height(), 3);
  EXPECT_EQ(s.XPitch(), 2);
  EXPECT_EQ(s.YPitch(), 10);
  EXPECT_EQ(s.ByteSize(), 30);
  EXPECT_TRUE(Changed(s, 0).empty());
  SurfaceInfo info;
  EXPECT_EQ(s.GetInfo(info), 0);
  EXPECT_EQ(info.width, 5);
  EXPECT_EQ(info.yPitch, 10);
  EXPECT_NE(info.pixels, nullptr);
  EXPECT_EQ(s.ReleaseInfo(), 0);

  EXPECT_EQ(s.Create(1, -1, 3), 1);
  // 65536 x 65536 pixels at 2 bytes each is past int32, so Create refuses and the 5 x 3 surface
  // stays.
  EXPECT_EQ(s.Create(1, 65536, 65536), 1);  // more bytes than int32 holds
  EXPECT_EQ(s.Width(), 5) << "a refused Create keeps the surface";
  EXPECT_EQ(s.SetColorKey(0x00123456), 0);
  EXPECT_EQ(s.ColorKey(), 0x00123456u);
}

// Placement: the rectangle must lie wholly inside both surfaces.
TEST(Surface, BlitBounds) {
  Surface src;
  Make(src, 4, 3, 0x1111);
  struct Case {
    const char* name;
    int x, y;
    Rect rect;
    bool useRect;
    int result;
    std::size_t drawn;
  };
  // Rects are left, top, right, bottom with right and bottom exclusive: {1, 1, 2, 2} is the single
  // pixel (1, 1), placed at (9, 7), the target's last pixel. A 4 x 3 source fits at x = 6 because
  // 6 + 4 equals the target width 10. Empty and inverted rects are accepted but draw nothing,
  // unless their placement is refused, as at x = 1.
  const Case cases[] = {
      {"whole source", 0, 0, {}, false, 0, 12},
      {"right edge on the target's edge", 6, 0, {}, false, 0, 12},
      {"one pixel further right", 7, 0, {}, false, 1, 0},
      {"bottom edge on the target's edge", 0, 5, {}, false, 0, 12},
      {"one pixel further down", 0, 6, {}, false, 1, 0},
      {"x = -1", -1, 0, {}, false, 1, 0},
      {"y = -1", 0, -1, {}, false, 1, 0},
      {"sub-rectangle", 9, 7, {1, 1, 2, 2}, true, 0, 1},
      {"source left negative", 0, 0, {-1, 0, 2, 2}, true, 1, 0},
      {"source right past source", 0, 0, {0, 0, 5, 2}, true, 1, 0},
      {"source bottom past source", 0, 0, {0, 0, 2, 4}, true, 1, 0},
      {"empty rectangle", 3, 3, {2, 1, 2, 3}, true, 0, 0},
      {"inverted rectangle", 5, 3, {3, 0, 1, 2}, true, 0, 0},
      {"inverted past the left edge", 1, 3, {3, 0, 0, 2}, true, 1, 0},
  };
  for (const Case& c : cases) {
    Surface target;
    Make(target, 10, 8, 0);
    EXPECT_EQ(target.Blit(c.x, c.y, src, c.useRect ? &c.rect : nullptr), c.result) << c.name;
    EXPECT_EQ(Changed(target, 0).size(), c.drawn) << c.name;
  }
}

TEST(Surface, BlitPixelRules) {
  Surface src;
  ASSERT_EQ(src.Create(1, 4, 1), 0);
  const std::uint16_t white = 0xFFFF;
  // Converts to 0xF81F, the same pixel as kKey, so keying drops it as well: the key is compared
  // after conversion to RGB565.
  const std::uint16_t nearMagenta = ToRgb565(0x00FD02FA);
  src.SetPixel(0, 0, white);
  src.SetPixel(1, 0, kKey);
  src.SetPixel(2, 0, nearMagenta);
  src.SetPixel(3, 0, 0x0000);
  const std::uint16_t bg = 0x4208;
  // yellowTint carries the colour 0x0000FFFF, yellow in 0x00BBGGRR; half carries blue and 128.
  BlitParams yellowTint{255, 0x0000FFFF, 255};
  BlitParams half{128, 0x00FF0000, 128};

  struct Case {
    const char* name;
    std::uint32_t flags;
    const BlitParams* params;
    int result;
    std::vector<std::uint16_t> row;
  };
  // Tinting white toward yellow at full strength gives 0xFFE0 exactly, since blue 31 toward 0 at k
  // = 63 floors to 0. A refused tint leaves every target pixel as bg.
  const std::vector<Case> cases = {
      {"plain copy", 0, nullptr, 0, {white, kKey, nearMagenta, 0}},
      {"colour key", BLIT_COLORKEY, nullptr, 0, {white, bg, bg, 0}},
      {"tint without key copies", BLIT_TINT, &yellowTint, 0, {white, kKey, nearMagenta, 0}},
      {"tint without params refused", BLIT_COLORKEY | BLIT_TINT, nullptr, 1, {bg, bg, bg, bg}},
      {"tint toward yellow",
       BLIT_COLORKEY | BLIT_TINT,
       &yellowTint,
       0,
       {0xFFE0, bg, bg, Blend(0, 0xFFE0, 255)}},
      {"tint alpha",
       BLIT_COLORKEY | BLIT_TINT | BLIT_TINT_ALPHA,
       &half,
       0,
       {Blend(white, 0x001F, 128), bg, bg, Blend(0, 0x001F, 128)}},
      {"alpha without params uses 255",
       BLIT_ALPHA,
       nullptr,
       0,
       {Blend(bg, white, 255), Blend(bg, kKey, 255), Blend(bg, kKey, 255), Blend(bg, 0, 255)}},
      {"alpha with key ignores tint",
       BLIT_ALPHA | BLIT_COLORKEY | BLIT_TINT,
       &half,
       0,
       {Blend(bg, white, 128), bg, bg, Blend(bg, 0, 128)}},
  };
  for (const Case& c : cases) {
    Surface target;
    Make(target, 4, 1, bg);
    EXPECT_EQ(target.Blit(0, 0, src, nullptr, c.flags, c.params), c.result) << c.name;
    std::vector<std::uint16_t> row;
    for (int x = 0; x < 4; ++x) row.push_back(target.GetPixel(x, 0));
    EXPECT_EQ(row, c.row) << c.name;
  }
}

TEST(Surface, SourceKeyIsTheSourcesOwn) {
  Surface src;
  Make(src, 2, 1, 0x001F);
  // Blue converts to 0x001F, the source's fill, so every source pixel is keyed and the target's
  // own black key plays no part.
  src.SetColorKey(0x00FF0000);  // blue
  Surface target;
  Make(target, 2, 1, 0x1234);
  target.SetColorKey(0x00000000);
  EXPECT_EQ(target.Blit(0, 0, src, nullptr, BLIT_COLORKEY), 0);
  EXPECT_TRUE(Changed(target, 0x1234).empty());
}

// Attached storage with padded rows, and a column-major layout: drawing goes
// through the pitches and never touches the padding.
TEST(Surface, AttachedStorageIsAddressedThroughPitches) {
  // Guard value in the storage the view never addresses.
  constexpr std::uint16_t kGuard = 0xBEEF;
  Surface src;
  Make(src, 2, 2, 0x07E0);
  src.SetPixel(1, 1, 0x001F);

  struct Layout {
    const char* name;
    int xPitch, yPitch;
    std::size_t words;
  };
  // Pitches are in bytes: padded rows give 8 words per row with 3 used, 12 of 32 written;
  // column-major gives 4 words per column, 12 of 16 written.
  for (const Layout& l :
       {Layout{"padded rows", 2, 16, 4 * 8}, Layout{"column-major", 8, 2, 4 * 4}}) {
    std::vector<std::uint16_t> storage(l.words, kGuard);
    Surface view;
    ASSERT_EQ(view.Attach(storage.data(), 3, 4, l.xPitch, l.yPitch), 0) << l.name;
    // ByteSize is width x height x 2 = 24 whatever the pitches.
    EXPECT_EQ(view.ByteSize(), 24);
    view.FillRect(nullptr, 0);
    EXPECT_EQ(view.Blit(1, 2, src), 0);
    EXPECT_EQ(view.DrawLine(0, 0, 2, 0, 0x00FFFFFF), 0);
    std::size_t written = 0;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 3; ++x) {
        // Word index of (x, y): each byte pitch halved, as storage is 16-bit words.
        const std::size_t at = static_cast<std::size_t>(x * l.xPitch / 2 + y * l.yPitch / 2);
        EXPECT_EQ(storage[at], view.GetPixel(x, y)) << l.name;
        ++written;
      }
    }
    // Source pixel (1, 1) lands at (2, 3) from the blit at (1, 2).
    EXPECT_EQ(view.GetPixel(2, 3), 0x001F) << l.name;
    EXPECT_EQ(view.GetPixel(1, 2), 0x07E0) << l.name;
    EXPECT_EQ(view.GetPixel(1, 0), 0xFFFF) << l.name;
    EXPECT_EQ(static_cast<std::size_t>(std::count(storage.begin(), storage.end(), kGuard)),
              l.words - written)
        << l.name << ": padding untouched";
    view.Reset();
  }
  std::vector<std::uint16_t> storage(4);
  Surface view;
  // A pitch of 3 bytes is odd, and a zero pitch would put every row on the same words; both are
  // refused.
  EXPECT_EQ(view.Attach(storage.data(), 2, 2, 3, 4), 1) << "odd pitch";
  EXPECT_EQ(view.Attach(storage.data(), 2, 2, 2, 0), 1) << "zero pitch";
}

TEST(Surface, FillRect) {
  const std::uint16_t blue = 0x001F;
  Surface s;
  Make(s, 4, 3, 0);
  // 0x00FF0000 is blue in 0x00BBGGRR, so with no rectangle every pixel becomes 0x001F.
  EXPECT_EQ(s.FillRect(nullptr, 0x00FF0000), 0);
  EXPECT_EQ(Changed(s, blue).size(), 0u) << "no rectangle: the whole surface";

  Make(s, 4, 3, 0);
  EXPECT_EQ(s.FillRect(nullptr, 0x00FFFFFF, FILL_BLEND), 0);
  // Black toward white at k = 63 gives 0xF7DE, as in the Blend table.
  EXPECT_EQ(s.GetPixel(3, 2), 0xF7DE) << "blend without alpha uses 255";

  Make(s, 4, 3, 0);
  // Right and bottom are exclusive, so {1, 1, 3, 2} covers (1, 1) and (2, 1). At alpha 192, k =
  // 48: red 21 * 48 / 64 floors to 15, green 16, blue 5, packed as 0x7A05.
  const Rect banner{1, 1, 3, 2};
  const std::int32_t alpha = 192;
  EXPECT_EQ(s.FillRect(&banner, 0x003C5AAA, FILL_BLEND, &alpha), 0);
  EXPECT_EQ(Changed(s, 0), (std::set<std::pair<int, int>>{{1, 1}, {2, 1}}));
  EXPECT_EQ(s.GetPixel(1, 1), 0x7A05);
}

TEST(Surface, FillRectClipsToTheSurface) {
  // The surface is a window into a larger buffer; nothing outside it changes.
  std::vector<std::uint16_t> storage(6 * 5, 0xBEEF);
  Surface view;
  // 7 words in is row 1, column 1 of the 6-wide buffer, and a 12-byte yPitch steps one 6-word row.
  ASSERT_EQ(view.Attach(storage.data() + 6 + 1, 3, 3, 2, 12), 0);
  view.FillRect(nullptr, 0);
  const Rect cases[] = {
      {-5, -5, 100, 100}, {2, -3, 9, 1}, {-2147483647, 0, 2147483647, 1}, {5, 5, 9, 9}};
  for (const Rect& r : cases) view.FillRect(&r, 0x00FFFFFF);
  EXPECT_TRUE(Changed(view, 0xFFFF).empty());
  // The 30 buffer words less the 9 view pixels still hold the guard.
  EXPECT_EQ(std::count(storage.begin(), storage.end(), 0xBEEF), 30 - 9);
}

TEST(Surface, DrawLine) {
  using Points = std::set<std::pair<int, int>>;
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    int result;
    Points pixels;
  };
  // Endpoints are inclusive and must both lie inside; one outside refuses the whole line and draws
  // nothing. The shallow line steps x every pixel and y every two or three.
  const std::vector<Case> cases = {
      {"point", 3, 4, 3, 4, 0, {{3, 4}}},
      {"shallow", 0, 0, 5, 2, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
      {"steep, backwards", 2, 5, 0, 0, 0, {{2, 5}, {2, 4}, {1, 3}, {1, 2}, {0, 1}, {0, 0}}},
      {"end at x = width", 0, 0, 12, 0, 1, {}},
      {"end at y = height", 0, 0, 0, 8, 1, {}},
      {"negative start", -1, 0, 3, 0, 1, {}},
  };
  for (const Case& c : cases) {
    Surface s;
    Make(s, 12, 8, 0);
    EXPECT_EQ(s.DrawLine(c.x0, c.y0, c.x1, c.y1, 0x00FFFFFF), c.result) << c.name;
    EXPECT_EQ(Changed(s, 0), c.pixels) << c.name;
  }
  Surface s;
  Make(s, 12, 8, 0);
  // 0x000000FF is red in 0x00BBGGRR, hence 0xF800 at each of the 11 pixels.
  EXPECT_EQ(s.DrawLine(10, 5, 0, 5, 0x000000FF), 0);
  EXPECT_EQ(Changed(s, 0).size(), 11u) << "horizontal line from right to left";
  EXPECT_EQ(s.GetPixel(0, 5), 0xF800);
}

TEST(Surface, CopyScaled) {
  // Doubling: 120 x 160 onto 240 x 320.
  Surface src;
  ASSERT_EQ(src.Create(1, 120, 160), 0);
  // x * 160 + y is distinct for every pixel and at most 19199, so any wrongly sampled source pixel
  // shows.
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 120; ++x) src.SetPixel(x, y, static_cast<std::uint16_t>(x * 160 + y));
  // Doubling places source (5, 5) at target pixels 10 to 11 in both directions.
  src.SetPixel(5, 5, kKey);
  Surface screen;
  ASSERT_EQ(screen.Create(1, 240, 320), 0);
  EXPECT_EQ(screen.CopyScaled(nullptr, src, nullptr), 0);
  int wrong = 0;
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 240; ++x) wrong += screen.GetPixel(x, y) != src.GetPixel(x / 2, y / 2);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(screen.GetPixel(11, 10), kKey) << "scaling ignores the key";

  // Shrinking 5 -> 3 columns takes source columns 0, 1, 3.
  Surface row;
  // Target column x reads source column floor(x * 5 / 3): 0, 1 and 3.
  Make(row, 5, 1, 0);
  for (int x = 0; x < 5; ++x) row.SetPixel(x, 0, static_cast<std::uint16_t>(100 + x));
  Surface small;
  Make(small, 3, 1, 0);
  EXPECT_EQ(small.CopyScaled(nullptr, row, nullptr), 0);
  EXPECT_EQ(small.GetPixel(0, 0), 100);
  EXPECT_EQ(small.GetPixel(1, 0), 101);
  EXPECT_EQ(small.GetPixel(2, 0), 103);

  // Equal size: a keyed blit, so key pixels leave the target unchanged.
  Surface same;
  // At equal size the copy is a keyed blit, so the target keeps 0x1234 where the source holds
  // kKey.
  Make(same, 120, 160, 0x1234);
  EXPECT_EQ(same.CopyScaled(nullptr, src, nullptr), 0);
  EXPECT_EQ(same.GetPixel(5, 5), 0x1234);
  EXPECT_EQ(same.GetPixel(6, 5), src.GetPixel(6, 5));

  // Both rectangles: no scaling, the target rectangle's size from the source's corner.
  Surface target;
  Make(target, 10, 10, 0);
  // With both rects the size, 2 x 1, comes from `to` and the reading starts at `from`'s corner (7,
  // 9), so target (5, 4) shows source (8, 9).
  const Rect to{4, 4, 6, 5};
  const Rect from{7, 9, 100, 100};
  EXPECT_EQ(target.CopyScaled(&to, src, &from), 0);
  EXPECT_EQ(Changed(target, 0), (std::set<std::pair<int, int>>{{4, 4}, {5, 4}}));
  EXPECT_EQ(target.GetPixel(5, 4), src.GetPixel(8, 9));
  const Rect outside{9, 9, 12, 10};
  // A target rect reaching x = 12 on a 10-wide surface is refused by the blit, and that 1 is
  // returned.
  EXPECT_EQ(target.CopyScaled(&outside, src, &from), 1) << "the blit's refusal is the result";

  // An INT32_MAX-wide target rect read from source column 10 is refused.
  const Rect huge{0, 0, INT32_MAX, 1};
  const Rect late{10, 0, 0, 0};
  EXPECT_EQ(target.CopyScaled(&huge, src, &late), 1);

  Surface empty;
  // A default Surface has width 0, so there is nothing to copy.
  EXPECT_EQ(target.CopyScaled(nullptr, empty, nullptr), 1) << "nothing to scale from";
}

}  // namespace
}  // namespace graphics
