#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The catalogue's answer to a request for the next or previous song: a
// WM_COPYDATA of kind 1 whose payload is the song's full path as UTF-16LE with
// a terminating NUL, the byte count including the terminator. Any thread.
namespace host {

// Copy-data kind of a song path.
inline constexpr std::uint64_t kCopyDataSongPath = 1;

// The song path of a kind-1 payload, as UTF-8. The text runs to the first NUL
// character or to the end of the payload, whichever comes first: nothing
// beyond the byte count is read, a missing terminator is not an error, and an
// odd last byte (half a character) is ignored. An unpaired surrogate becomes
// U+FFFD. The path has no length limit of its own (the wire caps a payload at
// kMaxCopyDataBytes). Nullopt when the payload holds no character before the
// terminator: there is no song to open.
std::optional<std::string> CopyDataPath(std::span<const std::uint8_t> payload);

}  // namespace host
