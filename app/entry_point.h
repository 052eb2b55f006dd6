#pragma once

#include <cstdint>
#include <span>
#include <string>

// The program's entry: the registrations every launch makes, then the mode the
// argument vector asks for. UI thread.
namespace app {

enum class Mode {
  Exit,      // no argument: nothing to do
  Usage,     // -h, --help
  SongInfo,  // /i or -i, then a path: hand the song's title lines to the catalogue
  Setup,     // /s or -s: the Setup window
  Play,      // anything else: [--fullscreen] [--trace FILE] [--] SONG
  BadUsage,  // an option of play mode that cannot be used; `error` says why
};

struct Command {
  Mode mode = Mode::Exit;
  std::string path;         // SongInfo and Play; may be empty for SongInfo ("/i" alone)
  bool fullScreen = false;  // Play: start in full screen
  std::string tracePath;    // Play: write the timing trace here (host/trace_log.h)
  std::string error;        // BadUsage
  // Play, for the party queue (songshelf starts the player so):
  bool queue = false;                   // --queue: at a song's end ask for the next
  std::uint32_t countdownSeconds = 15;  // --countdown S (0..600): the "next up" countdown
  std::string singer;                   // --singer NAME: "next up" before the first song
  bool pauseNotices = false;            // --pause-notices: tell the catalogue of pauses
};

// The mode for an argument vector without the program's name. Switches are
// recognised only as whole arguments, so a path that begins with '/' is a path.
// Play mode's options come before the song; "--" ends them, so a song whose
// name begins with "--" can be given after it. Arguments after the song are
// ignored.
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
