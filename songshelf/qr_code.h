#pragma once

#include <string_view>
#include <vector>

#include "host/result.h"

// A QR code for the guests' page's address (libqrencode): the modules of the
// symbol, row by row, without the quiet zone (a viewer leaves 4 modules of
// light around it). Any thread.
namespace songshelf {

struct QrCode {
  int size = 0;                // modules per side
  std::vector<bool> dark;      // size × size, row by row
  bool Dark(int x, int y) const { return dark[static_cast<std::size_t>(y * size + x)]; }
};

// The text encoded as 8-bit data with error correction level M; why not when
// it is empty or too long for a QR code.
host::Result<QrCode> MakeQrCode(std::string_view text);

}  // namespace songshelf
