#pragma once

#include <string>
#include <vector>

// What the catalogue keeps between runs: the folder (or playlist) last
// opened, as the setting "Folder" under the application key "Songshelf". UI
// thread.
namespace songshelf {

// Keeps a folder or playlist argument (as an absolute path) for the next
// start; songs named one by one are not kept.
void RememberFolder(const std::string& argument);

// What to open when started without arguments: the folder last opened while
// it still exists, else the user's music folder (xdg-user-dir MUSIC), else
// ~/Music, else the home folder. Empty when not even a home is known.
std::string DefaultFolder();

// The user's music folder as xdg-user-dir names it: empty when the program is
// missing, fails, or names the home folder itself (which it does for a music
// folder that is not set up).
std::string XdgMusicFolder();

}  // namespace songshelf
