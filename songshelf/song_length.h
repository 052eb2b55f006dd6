#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "song/byte_source.h"

// How long a song lasts, for the party queue's estimated start times: the
// time of the song's last event, over its tempo map. Any thread.
namespace songshelf {

// Milliseconds from the song's start to its last event; nullopt when the
// bytes are not a Standard MIDI File (a RIFF RMID wrapper is looked through).
// A track cut short counts up to where it ends.
std::optional<std::uint32_t> SongLengthMs(song::ByteSource& source);

// The same for a song file (a regular file of at most 16 MiB).
std::optional<std::uint32_t> SongFileLengthMs(const std::string& path);

}  // namespace songshelf
