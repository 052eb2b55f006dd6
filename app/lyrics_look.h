#pragma once

#include <optional>

#include "karaoke/karaoke_screen.h"

// The look of the lyric screen chosen in Setup ("LyricsLook": 0 classic, 1
// smooth; "LyricsFont": a desktop font family; "LyricsLines": 4 to 10) or for
// one run with --smooth. UI thread.
namespace app {

// The smooth look's settings, or nullopt for the classic look. forceSmooth
// (--smooth) chooses the smooth look whatever is stored. A font name that is
// empty becomes DejaVu Sans; a number of lines outside 4..10 is brought into
// that range.
std::optional<karaoke::SmoothLook> ReadLyricsLook(bool forceSmooth);

}  // namespace app
