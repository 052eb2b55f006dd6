#include "host/copy_data_path.h"

#include "host/code_page.h"

namespace host {

std::optional<std::string> CopyDataPath(std::span<const std::uint8_t> payload) {
  const std::u16string text = Utf16FromLeBytes(payload);
  if (text.empty()) return std::nullopt;
  return Utf16ToUtf8(text);
}

}  // namespace host
