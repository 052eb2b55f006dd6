#pragma once

#include <array>
#include <cstdint>

#include "graphics/surface.h"

// Fonts read from GIF strips of glyphs. A strip is one row of glyphs side by
// side. Row 0 marks them: above every column of a glyph a pixel of any colour
// but the separator's, in the gaps between glyphs the separator colour. Rows 2
// to height - 1 hold the glyphs, drawn colour-keyed (magenta is transparent).
// A glyph's marked columns include its spacing: the pen advances by exactly
// its width. Load the strip into the font (LoadGif*), then BuildGlyphs.
namespace graphics {

// The standard glyph order: the 95 characters 0x20 to 0x7E ascending, then the
// underscore once more, so that the 96th glyph is the one drawn for '_'.
inline constexpr std::array<char, 97> kStandardGlyphOrder = [] {
  std::array<char, 97> order{};
  for (int i = 0; i < 95; ++i) order[i] = static_cast<char>(0x20 + i);
  order[95] = '_';
  order[96] = '\0';
  return order;
}();

// The lyric fonts. The separator colour is the strip's pixel (0, 1).
class BitmapFont : public Surface {
 public:
  // Fills the tables from the strip's row 0 with the glyphs in `order` (a
  // zero-terminated byte string; the standard order when null) and resets the
  // colour key to magenta. Characters not in the order, glyphs missing from the
  // strip and a glyph still open at the strip's right edge get no glyph;
  // glyphs beyond the order are ignored. Always 0.
  std::int32_t BuildGlyphs(const char* order = nullptr);

  // Indexed by the unsigned byte value. glyphWidth 0: no glyph for that byte.
  std::array<std::int32_t, 256> glyphStart{};
  std::array<std::int32_t, 256> glyphWidth{};
};

// The banner font, drawn with Surface::DrawText. Its separator is always
// magenta, whatever row 1 holds; glyphs follow the standard order.
class LabelFont : public Surface {
 public:
  std::int32_t BuildGlyphs();

  // Indexed by the unsigned byte value; glyphEnd is the first column after the
  // glyph, 0 when the byte has no glyph.
  std::array<std::int32_t, 256> glyphStart{};
  std::array<std::int32_t, 256> glyphEnd{};
};

}  // namespace graphics
