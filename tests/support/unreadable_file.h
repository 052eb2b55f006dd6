#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace support {

// Runs body in a child process for which the file at `path` exists but
// cannot be read, and returns body's result (-1 when the child could not be
// set up, -2 when there is no way to take the read access away). The file's
// mode is 0 during the run and 0600 after it. As root, whom modes do not
// stop, the child runs as "nobody" and every folder below `root` (the
// test's temporary folder) is opened to it for the run.
inline int RunUnableToRead(const std::string& path, const std::string& root,
                           const std::function<int()>& body) {
  namespace fs = std::filesystem;
  const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
  if (::geteuid() == 0 && nobody == nullptr) return -2;
  if (nobody != nullptr) {
    ::chmod(root.c_str(), 0777);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_directory()) ::chmod(entry.path().c_str(), 0777);
    }
  }
  ::chmod(path.c_str(), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (nobody != nullptr && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0))
      ::_exit(255);
    ::_exit(body() & 0x7F);
  }
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  ::chmod(path.c_str(), 0600);
  if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

}  // namespace support
