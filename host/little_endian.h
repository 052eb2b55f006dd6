#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Little-endian numbers in byte buffers, the order of the window messages'
// wire format, registry DWORDs and UTF-16 text on the wire. Any thread.
namespace host {

// The `size`-byte number (1 to 8 bytes) at bytes[at]; the caller has checked
// that the bytes are there.
inline std::uint64_t ReadLittleEndian(std::span<const std::uint8_t> bytes, std::size_t at,
                                      int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// Appends the low `size` bytes (1 to 8) of value, least significant first.
inline void AppendLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace host
