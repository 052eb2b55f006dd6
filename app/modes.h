#pragma once

#include <string>

// The modes the entry point dispatches to. UI thread; each returns the process
// exit status.
namespace app {

// "/i PATH": the song information hand-over (song_info_mode.cpp).
int ExtractSongInfo(const std::string& path);

// "/s": the Setup window.
int RunSetupMode();

// A song path: play mode.
int RunPlayMode(const std::string& songPath);

}  // namespace app
