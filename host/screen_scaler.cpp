/*
 * Converts RGB565 frames into window pixels. BuildPalette precomputes the output pixel for every
 * RGB565 value. DrawScaledArea clips a screen rectangle to the output, converts each screen row
 * once into a scratch row of repeated pixels and copies it to each of its output rows.
 * ChangedAreas groups the differing rows of two frames into bands, merges the closest bands until
 * few enough remain, and narrows each band to its changed columns.
 */
#include "host/screen_scaler.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace host {

void BuildPalette(
    Rgb565Palette& palette,
    const std::function<std::uint32_t(std::uint8_t, std::uint8_t, std::uint8_t)>& map) {
  for (std::uint32_t value = 0; value < palette.size(); ++value) {
    const std::uint32_t r = (value >> 11) & 0x1F;
    const std::uint32_t g = (value >> 5) & 0x3F;
    const std::uint32_t b = value & 0x1F;
    // Repeating the top bits in the low ones spreads the range over 0..255: red 31 becomes 248 | 7
    // = 255, green 63 becomes 252 | 3 = 255, and 0 stays 0.
    palette[value] = map(static_cast<std::uint8_t>((r << 3) | (r >> 2)),
                         static_cast<std::uint8_t>((g << 2) | (g >> 4)),
                         static_cast<std::uint8_t>((b << 3) | (b >> 2)));
  }
}

namespace {

// Writes `count` output pixels from the source row, starting `phase` pixels
// into the block of source pixel `first`.
template <typename Pixel>
void ConvertRowAs(const std::uint16_t* source, std::int32_t first, std::int32_t phase,
                  std::int32_t scale, std::int32_t count, const Rgb565Palette& palette,
                  std::uint8_t* out) {
  std::int32_t sx = first;
  Pixel value = static_cast<Pixel>(palette[source[sx]]);
  for (std::int32_t i = 0; i < count; ++i) {
    std::memcpy(out + static_cast<std::size_t>(i) * sizeof(Pixel), &value, sizeof(Pixel));
    // phase counts the output pixels already written from the current source pixel's block. The
    // source index moves on only when the block is full and another output pixel follows, so no
    // source pixel past the last one written is read.
    if (++phase == scale && i + 1 < count) {
      phase = 0;
      value = static_cast<Pixel>(palette[source[++sx]]);
    }
  }
}

void ConvertRow(const std::uint16_t* source, std::int32_t first, std::int32_t phase,
                std::int32_t scale, std::int32_t count, std::int32_t bytesPerPixel,
                const Rgb565Palette& palette, std::uint8_t* out) {
  if (bytesPerPixel == 4) {
    ConvertRowAs<std::uint32_t>(source, first, phase, scale, count, palette, out);
  } else if (bytesPerPixel == 2) {
    ConvertRowAs<std::uint16_t>(source, first, phase, scale, count, palette, out);
  } else {
    // Three bytes: the value's low three bytes, in memory order.
    std::int32_t sx = first;
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint32_t value = palette[source[sx]];
      std::memcpy(out + static_cast<std::size_t>(i) * 3, &value, 3);
      if (++phase == scale) {
        phase = 0;
        ++sx;
      }
    }
  }
}

}  // namespace

void DrawScaled(const std::uint16_t* frame, const ScreenLayout& layout, std::uint8_t* output,
                std::int32_t pitch, std::int32_t bytesPerPixel, const Rgb565Palette& palette) {
  const ScreenSize screen = layout.Screen();
  DrawScaledArea(frame, layout, output, pitch, bytesPerPixel, palette,
                 PixelRect{0, 0, screen.width, screen.height});
}

PixelRect DrawScaledArea(const std::uint16_t* frame, const ScreenLayout& layout,
                         std::uint8_t* output, std::int32_t pitch, std::int32_t bytesPerPixel,
                         const Rgb565Palette& palette, PixelRect area) {
  if (frame == nullptr || output == nullptr || bytesPerPixel < 2 || bytesPerPixel > 4) return {};
  const ScreenSize screen = layout.Screen();
  const ScreenSize out = layout.Output();
  const std::int32_t scale = layout.Scale();
  area.left = std::max(area.left, 0);
  area.top = std::max(area.top, 0);
  area.right = std::min(area.right, screen.width);
  area.bottom = std::min(area.bottom, screen.height);
  if (area.Empty()) return {};
  // The output columns and rows the area covers.
  const std::int32_t x0 = std::max(0, layout.Left() + area.left * scale);
  // With scale 2, Left() 260 and area columns 10..20, the output columns are 280..300, then
  // cropped to the output's width.
  const std::int32_t x1 = std::min(out.width, layout.Left() + area.right * scale);
  const std::int32_t y0 = std::max(0, layout.Top() + area.top * scale);
  const std::int32_t y1 = std::min(out.height, layout.Top() + area.bottom * scale);
  if (x0 >= x1 || y0 >= y1) return {};

  const std::size_t rowBytes = static_cast<std::size_t>(x1 - x0) * bytesPerPixel;
  std::vector<std::uint8_t> row(rowBytes);
  std::int32_t rowMadeFor = -1;
  for (std::int32_t y = y0; y < y1; ++y) {
    // y0 is at least Top() plus the area's first row times scale, so y - Top() is never negative
    // and plain division gives the screen row.
    const std::int32_t sy = (y - layout.Top()) / scale;
    // Each screen row is converted once and copied to its scale output rows.
    if (sy != rowMadeFor) {
      const std::uint16_t* source = frame + static_cast<std::size_t>(sy) * screen.width;
      // The row starts at screen column (x0 - Left()) / scale, already (x0 - Left()) % scale
      // pixels into that column's block. This matters when the output crops the screen mid-block:
      // Left() -3, scale 2 and x0 0 give column 1, phase 1.
      ConvertRow(source, (x0 - layout.Left()) / scale, (x0 - layout.Left()) % scale, scale, x1 - x0,
                 bytesPerPixel, palette, row.data());
      rowMadeFor = sy;
    }
    std::memcpy(
        output + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x0) * bytesPerPixel,
        row.data(), rowBytes);
  }
  return PixelRect{x0, y0, x1, y1};
}

namespace {

// Rows of unchanged pixels up to which two bands of change count as one.
constexpr std::int32_t kJoinedGapRows = 4;

struct Band {
  std::int32_t top = 0;
  std::int32_t bottom = 0;  // exclusive
};

std::vector<Band> ChangedBands(const std::uint16_t* before, const std::uint16_t* after,
                               ScreenSize size) {
  std::vector<Band> bands;
  const std::size_t rowBytes = static_cast<std::size_t>(size.width) * 2;
  for (std::int32_t y = 0; y < size.height; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * size.width;
    if (std::memcmp(before + at, after + at, rowBytes) == 0) continue;
    // gap y - bottom counts the unchanged rows since the band's exclusive bottom. After changed
    // row 10 (band 10..11), row 15 gives 4 and joins, making band 10..16. Row 16 would give 5 and
    // start a new band.
    if (!bands.empty() && y - bands.back().bottom <= kJoinedGapRows) {
      bands.back().bottom = y + 1;
    } else {
      bands.push_back({y, y + 1});
    }
  }
  return bands;
}

// Joins the two bands with the fewest rows between them.
void JoinNearest(std::vector<Band>& bands) {
  std::size_t best = 0;
  // Ties keep the earlier pair. Callers pass at least two bands, since the loop runs only while
  // there are more than max(maxAreas, 1).
  for (std::size_t i = 1; i + 1 < bands.size(); ++i) {
    if (bands[i + 1].top - bands[i].bottom < bands[best + 1].top - bands[best].bottom) best = i;
  }
  bands[best].bottom = bands[best + 1].bottom;
  bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(best) + 1);
}

}  // namespace

std::vector<PixelRect> ChangedAreas(const std::uint16_t* before, const std::uint16_t* after,
                                    ScreenSize size, std::size_t maxAreas) {
  std::vector<PixelRect> areas;
  if (before == nullptr || after == nullptr || size.width <= 0 || size.height <= 0) return areas;
  std::vector<Band> bands = ChangedBands(before, after, size);
  while (bands.size() > std::max<std::size_t>(maxAreas, 1)) JoinNearest(bands);
  for (const Band& band : bands) {
    // The rectangle starts inverted, left at the width and right at 0, so the first changed row
    // sets both edges and later rows can only widen it.
    PixelRect area{size.width, band.top, 0, band.bottom};
    for (std::int32_t y = band.top; y < band.bottom; ++y) {
      const std::uint16_t* a = before + static_cast<std::size_t>(y) * size.width;
      const std::uint16_t* b = after + static_cast<std::size_t>(y) * size.width;
      std::int32_t left = 0;
      while (left < area.left && a[left] == b[left]) ++left;
      if (left == size.width) continue;  // an unchanged row inside the band
      std::int32_t right = size.width;
      while (right > area.right && a[right - 1] == b[right - 1]) --right;
      area.left = std::min(area.left, left);
      area.right = std::max(area.right, right);
    }
    if (!area.Empty()) areas.push_back(area);
  }
  return areas;
}

}  // namespace host
