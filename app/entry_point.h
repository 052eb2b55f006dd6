#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The program's entry: the registrations every launch makes, then the mode the
// argument vector asks for. UI thread.
namespace app {

enum class Mode {
  Exit,       // no argument: nothing to do
  Usage,      // -h, --help
  SongInfo,   // /i or -i, a path, and the catalogue's window when it names one
  Setup,      // /s or -s: the Setup window
  Play,       // anything else: [--fullscreen] [--trace FILE] [--fps N] [--sync-offset MS] [--] SONG
  Calibrate,  // --calibrate [--fullscreen] [--fps N]: measure the audio output's sync offset
  BadUsage,   // an option of play mode that cannot be used; `error` says why
};

struct Command {
  Mode mode = Mode::Exit;
  std::string path;             // SongInfo and Play; may be empty for SongInfo ("/i" alone)
  std::uint64_t catalogue = 0;  // SongInfo: the "File info" window that asked; 0: none named
  bool fullScreen = false;      // Play, Calibrate: start in full screen
  std::string tracePath;        // Play: write the timing trace here (host/trace_log.h)
  std::uint32_t fps = 0;        // Play, Calibrate: --fps N (1..1000), 0 when not given
  std::optional<std::int32_t> syncOffset;  // Play: --sync-offset MS (-2000..2000)
  bool smooth = false;                     // Play: --smooth, the smooth lyric look this run
  std::string error;                       // BadUsage
  // Play, for the party queue (songshelf starts the player so):
  bool queue = false;                   // --queue: at a song's end ask for the next
  std::uint32_t countdownSeconds = 15;  // --countdown S (0..600): the "next up" countdown
  std::string singer;                   // --singer NAME: "next up" before the first song
  bool pauseNotices = false;            // --pause-notices: tell the catalogue of pauses
  std::string guestUrl;                 // --guest-url URL: the guests' page, for "next up"
};

// The mode for an argument vector without the program's name. Switches are
// recognised only as whole arguments, so a path that begins with '/' is a path.
// Play mode's options come before the song; "--" ends them, so a song whose
// name begins with "--" can be given after it. Arguments after the song are
// ignored. "/i SONG WINDOW": WINDOW is the handle of the catalogue's "File
// info" window that asks, as a number (decimal, or hexadecimal after "0x");
// anything else there is bad usage.
Command ParseCommandLine(std::span<const std::string> arguments);

// The usage text of --help.
extern const char* const kUsage;

// Process-wide values of play mode, shared with the play-mode application
// object. Written here on the UI thread before any other thread starts.
extern std::string currentSongPath;  // the song to play, UTF-8
extern std::string synthConfigPath;  // <data folder>/patches/timidity.cfg
extern int displayModeSetting;       // the "DisplayMode" setting, 1 when absent

// Fills synthConfigPath from the executable's location: the data folder
// (<exe dir>/../share/melodeck) followed by "/patches/timidity.cfg".
void DeriveSynthConfigPath();

// "DisplayMode" under the application key "Melodeck", read as "%d" reads it; 1
// when absent or not a number.
int ReadDisplayModeSetting();

// The whole start-up and dispatch; returns the process exit status.
int RunEntryPoint(std::span<const std::string> arguments);

}  // namespace app
