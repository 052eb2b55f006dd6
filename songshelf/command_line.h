#pragma once

#include <span>
#include <string>
#include <vector>

// songshelf's command line:
//   songshelf [--play-all] [--no-window] [--player PROGRAM] [FOLDER | PLAYLIST.m3u | SONG...]
// and the party queue's:
//   songshelf --queue-add NAME SONG | --queue-list | --no-window --play-queue
// and the guests' page:
//   songshelf [--no-window] --remote [FOLDER | PLAYLIST.m3u | SONG...]
namespace songshelf {

struct CommandLine {
  bool playAll = false;   // switch Play all on and play the first song at once
  bool noWindow = false;  // no window: play the list through and exit (implies playAll)
  bool help = false;
  std::string player;  // the player to run instead of melodeck (tests, other builds)
  std::vector<std::string> paths;
  // Where each of paths stands in the arguments, so that a start handing its
  // arguments to a running catalogue can make them absolute first.
  std::vector<std::size_t> pathArguments;
  std::string error;  // set when the command line cannot be used

  // The party queue.
  bool queueAdd = false;    // --queue-add NAME SONG
  std::string queueSinger;  // NAME
  std::string queueSong;    // SONG
  bool queueList = false;   // --queue-list
  bool playQueue = false;   // --play-queue: play the queue (with --no-window: and exit)
  int countdown = -1;       // --countdown S: the next-up countdown for this run; -1: the setting

  // The guests' page.
  bool remote = false;  // --remote: guests can add songs from the start (without a window: serve)
};

CommandLine ParseCommandLine(std::span<const std::string> arguments);

// The usage text, several lines.
const char* UsageText();

// The player: `player` when given (a path, or a name looked up on PATH), else
// melodeck beside this executable, else melodeck on PATH. Empty when none.
std::string FindPlayer(const std::string& player);

}  // namespace songshelf
