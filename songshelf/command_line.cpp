#include "songshelf/command_line.h"

#include "host/module.h"
#include "songshelf/child_process.h"

namespace songshelf {

CommandLine ParseCommandLine(std::span<const std::string> arguments) {
  CommandLine line;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      line.paths.push_back(argument);
      line.pathArguments.push_back(i);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--play-all") {
      line.playAll = true;
    } else if (argument == "--no-window") {
      line.noWindow = true;
      line.playAll = true;
    } else if (argument == "--player") {
      if (i + 1 >= arguments.size()) {
        line.error = "--player needs a program";
        return line;
      }
      line.player = arguments[++i];
    } else if (argument == "-h" || argument == "--help") {
      line.help = true;
    } else {
      line.error = "unknown option " + argument;
      return line;
    }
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
         "  -h, --help   show this help\n";
}

std::string FindPlayer(const std::string& player) {
  if (!player.empty()) return FindOnPath(player);
  const std::string folder = host::ExecutableFolder();
  if (!folder.empty()) {
    const std::string beside = FindOnPath(folder + "/melodeck");
    if (!beside.empty()) return beside;
  }
  return FindOnPath("melodeck");
}

}  // namespace songshelf
