#pragma once

#include <string_view>
#include <vector>

#include "graphics/surface.h"
#include "host/result.h"

// A QR code for the guests' page's address (libqrencode): the modules of the
// symbol, row by row, without the quiet zone (a viewer leaves 4 modules of
// light around it). Any thread.
namespace graphics {

struct QrCode {
  int size = 0;                // modules per side
  std::vector<bool> dark;      // size × size, row by row
  bool Dark(int x, int y) const { return dark[static_cast<std::size_t>(y * size + x)]; }
};

// The text encoded as 8-bit data with error correction level M; why not when
// it is empty or too long for a QR code.
host::Result<QrCode> MakeQrCode(std::string_view text);

// Draws the code as large as whole pixels per module allow inside box,
// centred, dark modules on a light square with a quiet zone of 4 modules (2
// when 4 would leave a module a single pixel); colours as FillRect takes
// them (0x00BBGGRR). False, drawing nothing, when an empty code or one that
// does not fit at a pixel a module.
bool DrawQrCode(Surface& target, const Rect& box, const QrCode& code, std::uint32_t dark,
                std::uint32_t light);

}  // namespace graphics
