#pragma once

#include <functional>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/result.h"

// The song information scan: a fast look at the meta events with which each
// track of a MIDI file begins (track names, markers, "@T" title texts), for the
// catalogue program's information window. Independent of the lyric timeline.
namespace song {

// Size of the file image that the scan looks at.
inline constexpr std::size_t kSongInfoImageSize = 32768;

// The first kSongInfoImageSize bytes of the file (fewer when it is shorter);
// why not when it cannot be opened or read, or is not a regular file (a FIFO is
// refused at once, never waited on). Any thread.
host::Result<std::vector<std::uint8_t>> ReadSongImage(const std::string& path);

// Scans a file image. nullopt when the image does not begin with "MThd" or
// "MTrk" (an image shorter than 4 bytes included): nothing is to be sent then.
// A RIFF RMID image is scanned from its "data" chunk, which must begin so.
// Otherwise the result text without its terminator: at most nine lines, each
// followed by a line feed (U+000A), never longer than 1023 characters; a line
// feed or carriage return inside a text becomes a space. Any thread.
std::optional<std::u16string> ScanSongInfo(std::span<const std::uint8_t> image);

// Turns one text's bytes into characters.
using TextDecoder = std::function<std::u16string(std::string_view bytes)>;
// As above, each text decoded by `decode` instead of as Windows-1252 (an
// empty decoder: Windows-1252); a decoded line is cut at 256 characters.
std::optional<std::u16string> ScanSongInfo(std::span<const std::uint8_t> image,
                                           const TextDecoder& decode);

}  // namespace song
