#pragma once

#include <string>
#include <string_view>

#include "song/lyric_timeline.h"

// A plain-text listing of a lyric timeline, for the melodeck-lyrics developer
// command and for comparing timelines with expected listings. Any thread.
namespace song {

// Text bytes 0x20-0x7E as they are, except the backslash as "\\"; every other
// byte as "\xHH" (two lower-case hex digits).
std::string EscapeLyricText(std::string_view text);

// "# loaded=L count=N endTick=E division=D", then one line per syllable in list
// order: "index<TAB>tick<TAB>time<TAB>escaped text". Every line ends with '\n'.
std::string ListLyricTimeline(const LyricTimeline& timeline);

}  // namespace song
