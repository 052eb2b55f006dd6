/*
 * Picks one way of running from the parsed command line, tried in a fixed order. The order is:
 * errors and help, the scripted queue commands, the windowless guests' page, the player check, the
 * windowless queue or folder player, and finally the windowed shelf behind the single-instance
 * lock. A bad command line exits with 2, after the escaped reason and the usage text.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "host/printable_text.h"
#include "songshelf/command_line.h"
#include "songshelf/headless.h"
#include "songshelf/headless_remote.h"
#include "songshelf/party.h"
#include "songshelf/shelf_settings.h"
#include "songshelf/shelf_window.h"
#include "songshelf/single_instance.h"

namespace {

// A second start waits this long for the first one's window.
constexpr std::uint32_t kHandOverWaitMs = 5000;

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const songshelf::CommandLine line = songshelf::ParseCommandLine(arguments);
  if (!line.error.empty()) {
    std::fprintf(stderr, "songshelf: %s\n%s", host::EscapeControlCharacters(line.error).c_str(),
                 songshelf::UsageText());
    return 2;
  }
  if (line.help) {
    std::fputs(songshelf::UsageText(), stdout);
    return 0;
  }
  // The party queue's commands for scripts.
  if (line.queueAdd || line.queueList) {
    std::string out, error;
    const std::string file = songshelf::QueueStore::DefaultFile();
    const int status =
        line.queueAdd ? songshelf::QueueAddCommand(file, line.queueSinger, line.queueSong, error)
                      : songshelf::QueueListCommand(file, out, error);
    std::fputs(out.c_str(), stdout);
    if (!error.empty()) std::fprintf(stderr, "songshelf: %s\n", error.c_str());
    return status;
  }
  const std::string player = songshelf::FindPlayer(line.player);
  // Serving guests without a window plays nothing: no player needed.
  if (line.noWindow && line.remote) {
    std::vector<std::string> served = line.paths;
    if (served.empty()) served.push_back(songshelf::DefaultFolder());
    return songshelf::RunHeadlessRemote(player, served, line.countdown);
  }
  // Every branch past here starts playback, so a missing player ends the run with status 1. The
  // message names the default search when no player was given on the command line.
  if (player.empty()) {
    std::fprintf(stderr, "songshelf: cannot find the player %s\n",
                 line.player.empty() ? "melodeck (beside songshelf or on PATH)"
                                     : host::EscapeControlCharacters(line.player).c_str());
    return 1;
  }

  std::vector<std::string> paths = line.paths;
  // With no window, playing the queue takes precedence over any paths given; those paths are
  // ignored.
  if (line.noWindow && line.playQueue)
    return songshelf::RunHeadlessQueue(player, songshelf::QueueStore::DefaultFile(),
                                       line.countdown);
  if (line.noWindow) {
    if (paths.empty()) paths.push_back(songshelf::DefaultFolder());
    return songshelf::RunHeadless(player, paths);
  }

  // A second windowed start does not run on its own: it forwards its whole argument list to the
  // running one and waits up to kHandOverWaitMs (5 s) for that window. A lock problem is only
  // printed; held() alone decides.
  songshelf::InstanceLock lock(songshelf::InstanceLock::DefaultFile());
  if (!lock.problem().empty()) std::fprintf(stderr, "songshelf: %s\n", lock.problem().c_str());
  if (!lock.held()) {
    if (songshelf::HandOverToRunning(arguments, kHandOverWaitMs)) return 0;
    std::fprintf(stderr, "songshelf: another songshelf is running but does not answer\n");
    return 1;
  }
  // Unlike the windowless branches, an empty default folder is not added here, so the window may
  // start with no paths at all.
  if (paths.empty()) {
    const std::string folder = songshelf::DefaultFolder();
    if (!folder.empty()) paths.push_back(folder);
  }
  std::string error;
  const int status = songshelf::RunShelfWindow(
      songshelf::WindowStart{player, paths, line.playAll, line.playQueue, line.countdown,
                            line.remote}, error);
  if (!error.empty())
    std::fprintf(stderr, "songshelf: %s\n", host::EscapeControlCharacters(error).c_str());
  return status;
}
