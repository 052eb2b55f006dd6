/*
 * Keeps and finds the folder the catalogue opens with. RememberFolder stores an absolute folder or
 * playlist path in the settings store. DefaultFolder reads it back while it still names a folder
 * or file, and otherwise falls back to the music folder that xdg-user-dir reports, then ~/Music,
 * then the home folder. XdgMusicFolder runs the program found on PATH with a deadline and accepts
 * only an absolute answer that differs from the home folder.
 */
#include "songshelf/shelf_settings.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "host/module.h"
#include "platform/settings_store.h"
#include "songshelf/child_process.h"
#include "songshelf/song_sources.h"

extern char** environ;

namespace songshelf {
namespace {

constexpr const char* kAppKey = "Songshelf";
constexpr const char* kFolderSetting = "Folder";
// xdg-user-dir is a small shell script; it never needs this long.
constexpr int kXdgUserDirTimeoutMs = 3000;

// stat follows symbolic links, so a link to a folder counts as a folder; an empty path is false
// without calling stat.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Runs the program with one argument and returns the first line it prints,
// or nothing when it fails or takes too long.
std::string FirstLineOf(const std::string& program, const std::string& argument) {
  int out[2];
  // Both ends are close-on-exec; the dup2 below gives the child a descriptor 1 without that flag,
  // so the child keeps only its standard output.
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // argv[0] is this fixed name whatever path the program was found at; the copies exist because
  // posix_spawn takes non-const char pointers.
  std::string name = "xdg-user-dir";
  std::string arg = argument;
  char* argv[] = {name.data(), arg.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  if (spawned == 0) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kXdgUserDirTimeoutMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      // Past the deadline the child is killed and any partial output is dropped; the waitpid below
      // still reaps it.
      if (left <= 0) {
        ::kill(pid, SIGKILL);
        text.clear();
        break;
      }
      pollfd one{out[0], POLLIN, 0};
      if (::poll(&one, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
      char buffer[1024];
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // 0 is end of output, below 0 a read error; both end the loop.
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      // Output past 64 KiB stops the reading.
      if (text.size() > 64 * 1024) break;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that was killed or exited with a non-zero status yields nothing, even when it
    // printed a line.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text.clear();
  }
  ::close(out[0]);
  // Without a newline, npos keeps the whole text; "/home/a/Music\n" gives "/home/a/Music".
  const auto newline = text.find('\n');
  return text.substr(0, newline);
}

}  // namespace

void RememberFolder(const std::string& argument) {
  const std::string path = AbsolutePath(argument);
  // A single song file is not kept; a file counts only when IsPlaylistName accepts its name.
  if (IsFolder(path) || (IsFile(path) && IsPlaylistName(path)))
    platform::WriteSetting(kFolderSetting, path, kAppKey);
}

std::string XdgMusicFolder() {
  const std::string program = FindOnPath("xdg-user-dir");
  if (program.empty()) return {};
  const std::string folder = FirstLineOf(program, "MUSIC");
  const std::string home = host::HomeFolder();
  // A relative or empty answer is refused.
  if (folder.empty() || folder[0] != '/') return {};
  if (!home.empty() && AbsolutePath(folder) == AbsolutePath(home)) return {};
  return folder;
}

std::string DefaultFolder() {
  std::string remembered;
  // A remembered path that no longer exists falls through to the music folder.
  if (platform::ReadSetting(kFolderSetting, remembered, kAppKey) == 0 &&
      (IsFolder(remembered) || IsFile(remembered))) {
    return remembered;
  }
  const std::string music = XdgMusicFolder();
  if (IsFolder(music)) return music;
  const std::string home = host::HomeFolder();
  if (!home.empty() && IsFolder(home + "/Music")) return home + "/Music";
  return home;
}

}  // namespace songshelf
