#include "songshelf/qr_code.h"

#include <qrencode.h>

#include <string>

namespace songshelf {

host::Result<QrCode> MakeQrCode(std::string_view text) {
  if (text.empty()) return host::Error{"nothing to put in a QR code"};
  const std::string data(text);
  // Version 0: the smallest symbol that holds the data.
  QRcode* symbol = QRcode_encodeData(static_cast<int>(data.size()),
                                     reinterpret_cast<const unsigned char*>(data.data()), 0,
                                     QR_ECLEVEL_M);
  if (symbol == nullptr) return host::Error{"the address is too long for a QR code"};
  QrCode code;
  code.size = symbol->width;
  code.dark.resize(static_cast<std::size_t>(code.size) * static_cast<std::size_t>(code.size));
  // Bit 0 of each byte is the module's colour (1: dark); the others say what
  // part of the symbol it belongs to.
  for (std::size_t i = 0; i < code.dark.size(); ++i) code.dark[i] = (symbol->data[i] & 1) != 0;
  QRcode_free(symbol);
  return code;
}

}  // namespace songshelf
