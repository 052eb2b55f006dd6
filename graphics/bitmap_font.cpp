/*
 * Builds per-byte glyph tables for strip fonts and draws text with them. Both font kinds share
 * WalkMarkers, which pairs each run of non-separator pixels in row 0 with the next character of an
 * order string. They differ only in the separator colour and in whether they store a width or an
 * end column. DrawText reads a LabelFont's tables, so BuildGlyphs must run first.
 */
#include "graphics/bitmap_font.h"

#include <cstdint>
#include <string>

#include "host/code_page.h"

namespace graphics {

namespace {

constexpr std::uint32_t kMagenta = 0x00FF00FF;

// Walks row 0 of the strip and calls found(character, start, end) for every
// glyph, end exclusive, pairing glyphs with the order's characters in turn.
template <typename Found>
void WalkMarkers(const Surface& strip, std::uint16_t separator, const char* order, Found found) {
  const auto* next = reinterpret_cast<const unsigned char*>(order);
  bool inside = false;
  std::int32_t start = 0;
  for (std::int32_t x = 0; x < strip.Width() && *next != 0; ++x) {
    const bool mark = strip.GetPixel(x, 0) != separator;
    if (mark && !inside) {
      inside = true;
      start = x;
    } else if (!mark && inside) {
      inside = false;
      // The run ends at x, so the end is exclusive: markers at columns 3 to 6 give start 3, end 7.
      // A run still open at the right edge is never reported.
      found(*next++, start, x);
    }
  }
}

}  // namespace

std::int32_t BitmapFont::BuildGlyphs(const char* order) {
  if (order == nullptr) order = kStandardGlyphOrder.data();
  // Cleared first, so bytes absent from the order or beyond the strip's glyphs keep width 0.
  glyphStart.fill(0);
  glyphWidth.fill(0);
  SetColorKey(kMagenta);
  SurfaceInfo info;
  GetInfo(info);
  // The separator is read from (0, 1), so row 1 must exist.
  if (info.height >= 2 && info.width >= 1) {
    WalkMarkers(*this, GetPixel(0, 1), order, [this](unsigned char c, std::int32_t start, std::int32_t end) {
      // A character listed twice keeps its last glyph; this is how the second '_' of the standard
      // order replaces the first.
      glyphStart[c] = start;
      glyphWidth[c] = end - start;
    });
  }
  ReleaseInfo();
  return 0;
}

std::int32_t LabelFont::BuildGlyphs() {
  glyphStart.fill(0);
  glyphEnd.fill(0);
  SetColorKey(kMagenta);
  WalkMarkers(*this, ToRgb565(kMagenta), kStandardGlyphOrder.data(),
              [this](unsigned char c, std::int32_t start, std::int32_t end) {
                glyphStart[c] = start;
                glyphEnd[c] = end;
              });
  return 0;
}

std::int32_t Surface::DrawText(std::int32_t x, std::int32_t y, std::u16string_view text, const LabelFont& font,
                          std::uint32_t flags, std::int32_t /*reserved*/, std::int32_t* width) {
  std::string bytes = host::Utf16ToCp1252(text);
  // Text stops at the first NUL, and at most 256 bytes are drawn.
  if (const std::size_t nul = bytes.find('\0'); nul != std::string::npos) bytes.resize(nul);
  if (bytes.size() > 256) bytes.resize(256);

  const std::uint32_t align = flags & 3;
  std::int64_t left = x;
  if ((flags & TEXT_MEASURE) || align == TEXT_CENTER || align == TEXT_RIGHT) {
    std::int32_t measured = 0;
    for (const char ch : bytes) {
      const auto c = static_cast<unsigned char>(ch);
      if (font.glyphEnd[c] != 0) measured += font.glyphEnd[c] - font.glyphStart[c];
    }
    if (flags & TEXT_MEASURE) {
      if (width) *width = measured;
      return 0;
    }
    // Example: x 100, measured 30 gives a left of 85 when centred and 70 when right-aligned. The
    // 64-bit left keeps this from overflowing.
    left -= align == TEXT_CENTER ? measured / 2 : measured;
  }

  std::int32_t pen = 0;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (font.glyphEnd[c] == 0) continue;
    // Rows 0 and 1 hold the markers and the separator, so a glyph's pixels start at row 2.
    const Rect glyph{font.glyphStart[c], 2, font.glyphEnd[c], font.Height()};
    // A glyph crossing the target's edge is refused by Blit and simply missing;
    // so is one whose place does not even fit in an int32.
    const std::int64_t at = left + pen;
    if (at >= 0 && at <= INT32_MAX) Blit(static_cast<std::int32_t>(at), y, font, &glyph, BLIT_COLORKEY);
    pen += font.glyphEnd[c] - font.glyphStart[c];
  }
  if (width) *width = pen;
  return 0;
}

}  // namespace graphics
