#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "song/lyric_timeline.h"

// A song's lyrics as text of a character set: the bytes the guess is made
// from, and a listing decoded to UTF-8. Any thread.
namespace song {

// Every syllable's bytes after the first (the version line is the
// program's, not the song's), each followed by a blank.
std::string LyricBytes(const LyricTimeline& timeline);

// The character set of a song file's texts (its lyrics and titles), as the
// smooth lyric screen reads them: DetectCharacterSet over LyricBytes.
std::string SongCharacterSet(std::span<const std::uint8_t> image);

// As ListLyricTimeline, with the text decoded to UTF-8 from the song's
// character set: the header line ends with " charset=SET" (the detected set),
// and in the text only control characters (below 0x20, and 0x7F) and the
// backslash are escaped ("\xHH", "\\").
std::string ListLyricTimelineUtf8(const LyricTimeline& timeline);

}  // namespace song
