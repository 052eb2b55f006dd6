/*
 * Turns a UTF-16LE copy-data payload into a UTF-8 path, refusing empty or overlong results.
 */
#include "app/copy_data_path.h"

#include "host/code_page.h"

namespace app {

std::optional<std::string> CopyDataPath(std::span<const std::uint8_t> payload) {
  std::string path = host::Utf16ToUtf8(host::Utf16FromLeBytes(payload));
  if (path.empty() || path.size() > kMaxPathBytes) return std::nullopt;
  return path;
}

}  // namespace app
