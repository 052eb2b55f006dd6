#include "app/entry_point.h"

#include <unistd.h>

#include <cstdio>

#include "app/modes.h"
#include "host/module.h"
#include "platform/file_association.h"
#include "platform/settings_store.h"

namespace app {

std::string currentSongPath;
std::string synthConfigPath;
int displayModeSetting = 1;

constexpr const char* kUsage =
    "Usage: melodeck [--fullscreen] [--trace FILE] SONG\n"
    "                            play a karaoke song (.kar or any MIDI file) in a window\n"
    "       melodeck /i SONG     hand the song's title lines to the catalogue (also -i)\n"
    "       melodeck /s          open Setup: background picture and transposition (also -s)\n"
    "       melodeck -h          show this help (also --help)\n"
    "\n"
    "Playing: Space pauses and opens the control panel (previous song, next song,\n"
    "end, resume; a click works too), Escape or A ends the song, Down / Up\n"
    "transpose a semitone up / down, Enter switches the lyrics' character set\n"
    "(Western / Cyrillic), B cycles the screen (240x320, 320x240, 428x240) and\n"
    "F11 toggles full screen.\n"
    "  --fullscreen  start in full screen\n"
    "  --trace FILE  write the time of every frame shown and of every audio buffer\n"
    "                played into FILE (see bench/sync_error.py)\n"
    "  --queue       (songshelf's party queue) when a song is over, ask songshelf\n"
    "                for the next one; a song with a singer is announced first\n"
    "  --countdown S the announcement's countdown in seconds (default 15)\n"
    "  --singer NAME announce the first song with its singer too\n"
    "  --pause-notices  tell the catalogue when the song pauses and resumes\n";

namespace {

constexpr int kIconId = 101;

Command BadUsage(std::string error) {
  Command command;
  command.mode = Mode::BadUsage;
  command.error = std::move(error);
  return command;
}

// The party queue's options of play mode; false when the argument is none.
bool ParsePartyOption(std::span<const std::string> arguments, std::size_t& i, Command& command) {
  const std::string& argument = arguments[i];
  if (argument == "--queue") {
    command.queue = true;
    return true;
  }
  if (argument == "--pause-notices") {
    command.pauseNotices = true;
    return true;
  }
  if (argument != "--countdown" && argument != "--singer") return false;
  if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
    command = BadUsage(argument + " needs a value");
    return true;
  }
  const std::string& value = arguments[++i];
  if (argument == "--singer") {
    command.singer = value;
    return true;
  }
  if (value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(value) > 600) {
    command = BadUsage("--countdown takes 0 to 600 seconds");
    return true;
  }
  command.countdownSeconds = static_cast<std::uint32_t>(std::stoi(value));
  return true;
}

Command ParsePlay(std::span<const std::string> arguments) {
  Command command;
  command.mode = Mode::Play;
  std::size_t i = 0;
  for (; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--fullscreen") {
      command.fullScreen = true;
    } else if (argument == "--trace") {
      if (i + 1 >= arguments.size() || arguments[i + 1].empty())
        return BadUsage("--trace needs a file name");
      command.tracePath = arguments[++i];
    } else if (ParsePartyOption(arguments, i, command)) {
      if (command.mode == Mode::BadUsage) return command;
    } else if (argument == "--") {
      ++i;
      break;
    } else if (argument.size() > 2 && argument.compare(0, 2, "--") == 0) {
      return BadUsage("unknown option " + argument);
    } else {
      break;
    }
  }
  if (i >= arguments.size() || arguments[i].empty()) return BadUsage("no song given");
  command.path = arguments[i];
  return command;
}

}  // namespace

Command ParseCommandLine(std::span<const std::string> arguments) {
  Command command;
  if (arguments.empty() || arguments[0].empty()) return command;
  const std::string& first = arguments[0];
  if (first == "/i" || first == "-i") {
    command.mode = Mode::SongInfo;
    if (arguments.size() > 1) command.path = arguments[1];
    return command;
  }
  if (first == "/s" || first == "-s") {
    command.mode = Mode::Setup;
    return command;
  }
  if (first == "-h" || first == "--help") {
    command.mode = Mode::Usage;
    return command;
  }
  return ParsePlay(arguments);
}

void DeriveSynthConfigPath() {
  synthConfigPath = host::DataFolder() + "/patches/timidity.cfg";
}

int ReadDisplayModeSetting() {
  return platform::ReadNumberSetting("DisplayMode", 1, "Melodeck");
}

int RunEntryPoint(std::span<const std::string> arguments) {
  // Both registrations come first, whatever the mode.
  platform::RegisterFileAssociation("kar", kIconId);
  DeriveSynthConfigPath();

  const Command command = ParseCommandLine(arguments);
  switch (command.mode) {
    case Mode::Exit:
      // Started by hand with nothing to do: say how it is used. The status
      // stays 0, as callers such as the catalogue expect.
      if (::isatty(STDERR_FILENO))
        std::fputs("melodeck: no song given (usage: melodeck SONG | /i SONG | /s | --help)\n",
                   stderr);
      return 0;
    case Mode::Usage:
      std::fputs(kUsage, stdout);
      return 0;
    case Mode::SongInfo:
      return ExtractSongInfo(command.path);
    case Mode::Setup:
      return RunSetupMode();
    case Mode::BadUsage:
      std::fprintf(stderr, "melodeck: %s (see melodeck --help)\n", command.error.c_str());
      return 2;
    case Mode::Play: {
      displayModeSetting = ReadDisplayModeSetting();
      currentSongPath = command.path;
      PlayOptions options;
      options.fullScreen = command.fullScreen;
      options.tracePath = command.tracePath;
      options.party.queue = command.queue;
      options.party.countdownMs = command.countdownSeconds * 1000;
      options.party.firstSinger = command.singer;
      options.party.pauseNotices = command.pauseNotices;
      return RunPlayMode(options);
    }
  }
  return 0;
}

}  // namespace app
