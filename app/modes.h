#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The modes the entry point dispatches to. UI thread; each returns the process
// exit status.
namespace app {

// "/i PATH": the song information hand-over (song_info_mode.cpp).
int ExtractSongInfo(const std::string& path);

// "/s": the Setup window.
int RunSetupMode();

struct PlayOptions {
  bool fullScreen = false;  // --fullscreen
  std::string tracePath;    // --trace FILE; empty for none
  std::uint32_t fps = 0;    // --fps N: at most N frames a second; 0: the display's rate
  std::optional<std::int32_t> syncOffset;  // --sync-offset MS: this run's offset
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
