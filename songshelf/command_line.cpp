/*
 * Turns songshelf's argument list into a CommandLine record, and finds the player program to run.
 * ParseCommandLine walks the arguments once. Anything not starting with '-', a lone "-", or
 * anything after "--" is a path; known options set fields. The party-queue options go to
 * ParseQueueOption, which may take the following arguments by advancing the shared index. The
 * first error stops parsing and is returned in error, with the fields set so far. After the loop,
 * --play-queue, and --remote without a window, override --play-all.
 */
#include "songshelf/command_line.h"

#include "host/module.h"
#include "songshelf/child_process.h"

namespace songshelf {
namespace {

// The party queue's options; false when the argument is none of them.
bool ParseQueueOption(std::span<const std::string> arguments, std::size_t& i, CommandLine& line) {
  // Returns true both when it took an option and when it set an error; the caller tells them apart
  // by error. i is left on the last value taken, so the caller's loop resumes after it.
  const std::string& argument = arguments[i];
  if (argument == "--queue-add") {
    // Two values must follow: with {"--queue-add", "Ann"}, i is 0 and 0 + 2 >= 2, so the error is
    // set instead of reading past the end.
    if (i + 2 >= arguments.size()) {
      line.error = "--queue-add needs a singer's name and a song";
      return true;
    }
    line.queueAdd = true;
    line.queueSinger = arguments[++i];
    line.queueSong = arguments[++i];
  } else if (argument == "--queue-list") {
    line.queueList = true;
  } else if (argument == "--remote") {
    line.remote = true;
  } else if (argument == "--play-queue") {
    line.playQueue = true;
  } else if (argument == "--countdown") {
    // A missing value becomes empty and fails the check below; otherwise i moves onto the value.
    const std::string value = i + 1 < arguments.size() ? arguments[++i] : std::string();
    // Digits only, and at most three of them, keeps std::stoi from throwing or overflowing: "600"
    // passes, while "601", "-5" and "0600" fail.
    if (value.empty() || value.size() > 3 ||
        value.find_first_not_of("0123456789") != std::string::npos || std::stoi(value) > 600) {
      line.error = "--countdown takes 0 to 600 seconds";
      return true;
    }
    line.countdown = std::stoi(value);
  } else {
    return false;
  }
  return true;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string> arguments) {
  CommandLine line;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // An empty argument, a lone "-" and anything after "--" count as paths even when they look
    // like options.
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      line.paths.push_back(argument);
      // The index is into arguments, not into paths.
      line.pathArguments.push_back(i);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--play-all") {
      line.playAll = true;
    } else if (argument == "--no-window") {
      line.noWindow = true;
      // Without a window the list is played through, so --play-all is implied.
      line.playAll = true;
    } else if (argument == "--player") {
      if (i + 1 >= arguments.size()) {
        line.error = "--player needs a program";
        // Returns at the first error; later arguments are not examined.
        return line;
      }
      line.player = arguments[++i];
    } else if (argument == "-h" || argument == "--help") {
      line.help = true;
    } else if (ParseQueueOption(arguments, i, line)) {
      // ParseQueueOption returns true on errors too, so the error must be checked here.
      if (!line.error.empty()) return line;
    } else {
      line.error = "unknown option " + argument;
      return line;
    }
  }
  if (line.playQueue) line.playAll = false;  // the queue, not the list
  if (line.remote && line.noWindow) {
    if (line.playQueue) {
      line.error = "--no-window --remote serves the guests' page and plays nothing: leave out --play-queue";
      return line;
    }
    line.playAll = false;  // the list is for guests to search, not to play through
  }
  return line;
}

const char* UsageText() {
  return "Usage: songshelf [--play-all] [--no-window] [FOLDER | PLAYLIST.m3u | SONG...]\n"
         "  Lists the karaoke songs (.kar, .mid, .midi, .rmi) of the folders, playlists and\n"
         "  songs given (by default the folder opened last, else the music folder) and\n"
         "  plays them with melodeck.\n"
         "  --play-all   play the songs one after another, starting with the first\n"
         "  --no-window  no window: play the list through, print \"play PATH\" for each\n"
         "               song, and exit when it is done (implies --play-all)\n"
         "  --player P   run P instead of melodeck\n"
         "Party queue:\n"
         "  --queue-add NAME SONG  queue SONG for the singer NAME (in the running\n"
         "               songshelf, or in the stored queue when none runs)\n"
         "  --queue-list print the queue in play order: POSITION<TAB>NAME<TAB>PATH\n"
         "  --play-queue play the queue (with --no-window: print \"play PATH singer\n"
         "               NAME\" for each song and exit when the queue is done)\n"
         "  --countdown S  seconds the player shows who sings next (this run only)\n"
         "Guests' page:\n"
         "  --remote     guests can add songs from their phones (\"Guests can add songs\");\n"
         "               with --no-window: serve the songs to guests, print \"remote URL\"\n"
         "               first, and run until ended (SIGTERM)\n"
         "  -h, --help   show this help\n";
}

std::string FindPlayer(const std::string& player) {
  // A given player has no fallback to melodeck: whatever FindOnPath returns for it is the result.
  if (!player.empty()) return FindOnPath(player);
  const std::string folder = host::ExecutableFolder();
  // A melodeck beside this executable wins over one on PATH; an empty folder skips that step.
  if (!folder.empty()) {
    const std::string beside = FindOnPath(folder + "/melodeck");
    if (!beside.empty()) return beside;
  }
  return FindOnPath("melodeck");
}

}  // namespace songshelf
