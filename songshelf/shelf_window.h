#pragma once

#include <string>
#include <vector>

// The catalogue's window on the desktop. UI thread.
namespace songshelf {

struct WindowStart {
  std::string player;                  // the player's absolute path
  std::vector<std::string> arguments;  // what to list: folders, playlists, songs
  bool playAll = false;                // Play all on, and the first song at once
  bool playQueue = false;              // play the party queue at once
  int countdown = -1;                  // the next-up countdown; -1: the "Countdown" setting
  bool remote = false;                 // turn on "Guests can add songs" at once
};

// Shows the window and runs until it is closed; returns the exit status.
// Without a display (or when the toolkit cannot start), returns 1 at once with
// a one-line reason in error. The window is "Songshelf": a bar with "Open
// Folder…", the filter field and "Play all"; the list of songs (title lines
// and file name; the song playing marked); a status line with the progress of
// the titles. Typing anywhere goes to the filter; Enter or a double click plays
// the selected song (Enter in the filter: the first song shown when none is
// selected); Escape clears the filter; Ctrl+Q closes the window.
int RunShelfWindow(const WindowStart& start, std::string& error);

}  // namespace songshelf
