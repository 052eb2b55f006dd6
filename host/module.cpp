/*
 * Finds the executable through /proc/self/exe, derives the data folder from its folder's parent,
 * and takes the home and XDG folders from the environment, with the password database and fixed
 * subfolders as fallbacks. Only the executable's path is kept, in a function-local static filled
 * on the first call.
 */
#include "host/module.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace host {
namespace {

std::string ReadExecutableLink() {
  std::vector<char> buffer(256);
  // readlink does not say whether it truncated, so a result that fills the buffer is tried again
  // with twice the room, up to 65536 bytes.
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    if (buffer.size() >= 65536) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string ParentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  // For a path in the root, such as /melodeck, the slash is at 0 and the parent is empty.
  if (slash == std::string::npos) return {};
  return path.substr(0, slash);
}

std::string XdgFolder(const char* variable, const char* fallbackUnderHome) {
  const char* value = std::getenv(variable);
  // The XDG base directory rules ignore relative paths in these variables.
  if (value != nullptr && value[0] == '/') return value;
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  return home + "/" + fallbackUnderHome;
}

}  // namespace

std::string ExecutablePath() {
  static const std::string path = ReadExecutableLink();
  return path;
}

std::string ExecutableFolder() {
  return ParentOf(ExecutablePath());
}

std::string DataFolder() {
  const std::string exeFolder = ExecutableFolder();
  // An empty folder with a known path means the executable is in the root, so /melodeck gives
  // /share/melodeck.
  if (exeFolder.empty())
    return ExecutablePath().empty() ? std::string() : std::string("/share/melodeck");
  // <exe dir>/.. is the exe folder's parent; folding it lexically is right here
  // because /proc/self/exe is already free of symbolic links.
  return ParentOf(exeFolder) + "/share/melodeck";
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  // getpwuid_r stores the entry's strings in this buffer; any failure, including too little room,
  // gives empty.
  std::vector<char> buffer(4096);
  struct passwd entry {};
  struct passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
      result != nullptr && result->pw_dir != nullptr) {
    return result->pw_dir;
  }
  return {};
}

std::string ConfigHome() {
  return XdgFolder("XDG_CONFIG_HOME", ".config");
}

std::string DataHome() {
  return XdgFolder("XDG_DATA_HOME", ".local/share");
}

std::string UserSkinFolder() {
  const std::string data = DataHome();
  if (data.empty()) return {};
  return data + "/melodeck/skin/";
}

}  // namespace host
