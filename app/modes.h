#pragma once

#include <cstdint>
#include <string>

// The modes the entry point dispatches to. UI thread; each returns the process
// exit status.
namespace app {

// "/i PATH": the song information hand-over (song_info_mode.cpp).
int ExtractSongInfo(const std::string& path);

// "/s": the Setup window.
int RunSetupMode();

// The party queue's part of play mode (app/player_application.h).
struct PlayPartyOptions {
  bool queue = false;
  std::uint32_t countdownMs = 0;
  std::string firstSinger;
  bool pauseNotices = false;
};

struct PlayOptions {
  bool fullScreen = false;  // --fullscreen
  std::string tracePath;    // --trace FILE; empty for none
  PlayPartyOptions party;   // --queue, --countdown, --singer, --pause-notices
};

// Play mode: the song of currentSongPath (app/entry_point.h) in a window with
// sound, then the songs the catalogue chooses. 0 after a normal end; 1, with
// one line on standard error, when there is no sound output, the trace file
// cannot be made or a song cannot be loaded; another non-zero status when
// the framework could not start (no display: one line on standard error).
int RunPlayMode(const PlayOptions& options);

}  // namespace app
