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

namespace {

constexpr const char* kUsage =
    "Usage: melodeck SONG        play a karaoke song (.kar or any MIDI file)\n"
    "       melodeck /i SONG     hand the song's title lines to the catalogue (also -i)\n"
    "       melodeck /s          open Setup: background picture and transposition (also -s)\n"
    "       melodeck -h          show this help (also --help)\n";

constexpr int kIconId = 101;

}  // namespace

Command ParseCommandLine(std::span<const std::string> arguments) {
  if (arguments.empty() || arguments[0].empty()) return {Mode::Exit, {}};
  const std::string& first = arguments[0];
  if (first == "/i" || first == "-i")
    return {Mode::SongInfo, arguments.size() > 1 ? arguments[1] : std::string()};
  if (first == "/s" || first == "-s") return {Mode::Setup, {}};
  if (first == "-h" || first == "--help") return {Mode::Usage, {}};
  return {Mode::Play, first};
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
    case Mode::Play:
      currentSongPath = command.path;
      displayModeSetting = ReadDisplayModeSetting();
      return RunPlayMode(currentSongPath);
  }
  return 0;
}

}  // namespace app
