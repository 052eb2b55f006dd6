#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The modes the entry point dispatches to. UI thread; each returns the process
// exit status.
namespace app {

// "/i PATH [WINDOW]": the song information hand-over (song_info_mode.cpp).
// catalogue: the "File info" window that asked (0: the one found by class and
// title); only that window receives the lines.
int ExtractSongInfo(const std::string& path, std::uint64_t catalogue = 0);

// "/s": the Setup window.
int RunSetupMode();

// The party queue's part of play mode (app/player_application.h).
struct PlayPartyOptions {
  bool queue = false;
  std::uint32_t countdownMs = 0;
  std::string firstSinger;
  bool pauseNotices = false;
  std::string guestUrl;  // the guests' page's address, a QR code on "next up"
};

struct PlayOptions {
  bool fullScreen = false;  // --fullscreen
  std::string tracePath;    // --trace FILE; empty for none
  PlayPartyOptions party;   // --queue, --countdown, --singer, --pause-notices
  std::uint32_t fps = 0;    // --fps N: at most N frames a second; 0: the display's rate
  std::optional<std::int32_t> syncOffset;  // --sync-offset MS: this run's offset
  bool smooth = false;  // --smooth: the smooth lyric look, whatever Setup says
};

// Play mode: the song of currentSongPath (app/entry_point.h) in a window with
// sound, then the songs the catalogue chooses. 0 after a normal end; 1, with
// one line on standard error, when there is no sound output, the trace file
// cannot be made or a song cannot be loaded; another non-zero status when
// the framework could not start (no display: one line on standard error).
int RunPlayMode(const PlayOptions& options);

// --calibrate: the sync offset of the audio output measured with clicks and
// kept (app/calibration_application.h). 0 when it was kept; 1, with one line
// on standard error, when there is no sound output or too few presses came
// or the singer ended it early; another non-zero status when the framework
// could not start.
int RunCalibrateMode(const PlayOptions& options);

}  // namespace app
