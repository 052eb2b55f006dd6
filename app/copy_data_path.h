#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The song path of the catalogue's kind-1 copy-data answer: UTF-16LE text,
// normally ended by a zero character that the byte count includes. Any
// thread; the payload is only read within its size.
namespace app {

// The longest path the system opens, in UTF-8 bytes (PATH_MAX less its
// terminator).
inline constexpr std::size_t kMaxPathBytes = 4095;

// The path, as UTF-8: the characters up to the first zero character or the
// end of the payload, whichever comes first (an odd last byte is ignored, a
// broken surrogate becomes U+FFFD). Nullopt when that leaves no character or
// more than kMaxPathBytes.
std::optional<std::string> CopyDataPath(std::span<const std::uint8_t> payload);

}  // namespace app
