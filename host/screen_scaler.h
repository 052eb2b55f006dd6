#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/screen_layout.h"

// Puts a logical screen into a window's pixels: each RGB565 pixel becomes a
// scale × scale block (nearest neighbour: pixels stay sharp) at the place the
// layout gives, converted to the window's pixel format through a palette.
// Plain memory work, any thread.
namespace host {

// The window's pixel value for each of the 65536 RGB565 values.
using Rgb565Palette = std::array<std::uint32_t, 65536>;

// Fills a palette from a function that maps 8-bit red, green and blue to a
// pixel value (the channels of RGB565 widened with their top bits repeated).
void BuildPalette(
    Rgb565Palette& palette,
    const std::function<std::uint32_t(std::uint8_t, std::uint8_t, std::uint8_t)>& map);

// A rectangle of pixels, right and bottom exclusive.
struct PixelRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Draws the frame (layout.Screen() pixels, row after row) into the output
// (layout.Output() pixels, `pitch` bytes per row, 2, 3 or 4 bytes per pixel,
// little-endian). Only the screen's area is written, cropped to the output;
// the border is left as it is. Nothing is drawn for other pixel sizes.
void DrawScaled(const std::uint16_t* frame, const ScreenLayout& layout, std::uint8_t* output,
                std::int32_t pitch, std::int32_t bytesPerPixel, const Rgb565Palette& palette);

// The same for a part of the screen only (screen pixels); returns the output
// pixels written (empty when none).
PixelRect DrawScaledArea(const std::uint16_t* frame, const ScreenLayout& layout,
                         std::uint8_t* output, std::int32_t pitch, std::int32_t bytesPerPixel,
                         const Rgb565Palette& palette, PixelRect area);

// Where two frames of the same size differ, as at most maxAreas rectangles:
// the rows that differ, in bands (bands a few rows apart joined, and the
// nearest ones joined further while there are too many), each band from its
// leftmost to its rightmost differing column. Nothing when they are equal.
std::vector<PixelRect> ChangedAreas(const std::uint16_t* before, const std::uint16_t* after,
                                    ScreenSize size, std::size_t maxAreas);

}  // namespace host
