/*
 * Turns text into a grid of QR modules with libqrencode, and paints such a grid onto a Surface as
 * filled rectangles. MakeQrCode copies the library's symbol into a QrCode and frees it. DrawQrCode
 * only reads the QrCode, so one code can be drawn many times.
 */
#include "graphics/qr_code.h"

#include <qrencode.h>

#include <algorithm>
#include <string>

namespace graphics {

host::Result<QrCode> MakeQrCode(std::string_view text) {
  if (text.empty()) return host::Error{"nothing to put in a QR code"};
  const std::string data(text);
  // Version 0: the smallest symbol that holds the data.
  QRcode* symbol = QRcode_encodeData(static_cast<int>(data.size()),
                                     reinterpret_cast<const unsigned char*>(data.data()), 0,
                                     QR_ECLEVEL_M);
  // A null symbol is reported as too long, whatever the library's reason.
  if (symbol == nullptr) return host::Error{"the address is too long for a QR code"};
  QrCode code;
  code.size = symbol->width;
  code.dark.resize(static_cast<std::size_t>(code.size) * static_cast<std::size_t>(code.size));
  // Bit 0 of each byte is the module's colour (1: dark); the others say what
  // part of the symbol it belongs to.
  for (std::size_t i = 0; i < code.dark.size(); ++i) code.dark[i] = (symbol->data[i] & 1) != 0;
  // The symbol is freed only after its bits are copied, so the QrCode holds no pointer into
  // library memory.
  QRcode_free(symbol);
  return code;
}

bool DrawQrCode(Surface& target, const Rect& box, const QrCode& code, std::uint32_t dark,
                std::uint32_t light) {
  const int room = std::min(box.right - box.left, box.bottom - box.top);
  if (code.size <= 0 || room <= 0) return false;
  int quiet = 4;
  // The module size is the whole number of pixels per module that fits the code plus a quiet zone
  // on each side. For example, size 25 in a 60-pixel box gives 60 / 33 = 1, so the narrower zone
  // is tried: 60 / 29 = 2, giving quiet 2, module 2 and a 58-pixel square.
  int module = room / (code.size + 2 * quiet);
  if (module < 2 && room / (code.size + 4) >= 2) {
    quiet = 2;
    module = room / (code.size + 2 * quiet);
  }
  // Zero only when room is below size + 8. The 2-module fallback is taken only when it yields at
  // least 2 pixels, so it cannot rescue this case.
  if (module < 1) return false;
  const int side = module * (code.size + 2 * quiet);
  const int left = box.left + (box.right - box.left - side) / 2;
  const int top = box.top + (box.bottom - box.top - side) / 2;
  const Rect square{left, top, left + side, top + side};
  // The light square covers the quiet zone and every light module, so only dark modules are
  // painted next.
  target.FillRect(&square, light);
  for (int y = 0; y < code.size; ++y) {
    for (int x = 0; x < code.size; ++x) {
      if (!code.Dark(x, y)) continue;
      const int mx = left + (quiet + x) * module;
      const int my = top + (quiet + y) * module;
      const Rect cell{mx, my, mx + module, my + module};
      target.FillRect(&cell, dark);
    }
  }
  return true;
}

}  // namespace graphics
