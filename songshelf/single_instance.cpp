/*
 * Lets only one catalogue run at a time: a lock file held with flock tells the first start from
 * later ones, and a later start packs its arguments into a byte payload and sends them to the
 * running window. EncodeHandOver makes each path absolute and ends every argument with a NUL, and
 * DecodeHandOver splits such a payload back into arguments. HandOverToRunning keeps retrying the
 * send until a deadline passes.
 */
#include "songshelf/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "host/atomic_file.h"
#include "host/printable_text.h"
#include "host/window.h"
#include "songshelf/command_line.h"
#include "songshelf/song_sources.h"
#include "songshelf/title_cache.h"

namespace songshelf {

std::vector<std::uint8_t> EncodeHandOver(const std::vector<std::string>& arguments) {
  std::vector<std::string> resolved = arguments;
  // The command line decides what is a path: "--" ends the options, and an
  // option's value (--player P) is no path.
  for (const std::size_t at : ParseCommandLine(arguments).pathArguments)
    resolved[at] = AbsolutePath(arguments[at]);
  std::vector<std::uint8_t> payload;
  for (const std::string& argument : resolved) {
    payload.insert(payload.end(), argument.begin(), argument.end());
    payload.push_back(0);
  }
  return payload;
}

std::vector<std::string> DecodeHandOver(std::span<const std::uint8_t> payload) {
  std::vector<std::string> arguments;
  std::string current;
  for (const std::uint8_t byte : payload) {
    if (byte == 0) {
      // An empty argument is dropped, so an encoded "a","" comes back as just "a".
      if (!current.empty()) arguments.push_back(std::move(current));
      current.clear();
    } else {
      current += static_cast<char>(byte);
    }
  }
  // An argument without its NUL was cut short on the way: not used.
  return arguments;
}

InstanceLock::InstanceLock(const std::string& file) {
  // An empty file name means no lock at all, and this instance counts as holding it.
  if (file.empty()) {
    held_ = true;
    return;
  }
  const auto slash = file.rfind('/');
  // The folder is created with mode 0700. The slash > 0 test keeps a file directly under "/" from
  // trying to make the root.
  if (slash != std::string::npos && slash > 0) host::MakeFolders(file.substr(0, slash), 0700);
  // O_NOFOLLOW makes open fail when the final path part is a symlink. O_CLOEXEC keeps the
  // descriptor out of child processes.
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd_ < 0) {
    // errno is saved before building the message, since the string work may overwrite it.
    const int error = errno;
    held_ = true;
    problem_ = "cannot make the lock file " + host::EscapeControlCharacters(file) + ": " +
               std::strerror(error) + "; another songshelf may run beside this one";
    return;
  }
  // LOCK_NB returns at once when another process holds the lock. The descriptor stays open either
  // way and is closed by the destructor.
  held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);  // closing gives the lock back
}

std::string InstanceLock::DefaultFile() {
  const std::string cache = TitleCache::DefaultFile();
  const auto slash = cache.rfind('/');
  // A cache path with no slash gives an empty name, which the constructor treats as no lock.
  if (slash == std::string::npos) return {};
  return cache.substr(0, slash) + "/songshelf.lock";
}

bool HandOverToRunning(const std::vector<std::string>& arguments, std::uint32_t waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  const auto payload = EncodeHandOver(arguments);
  for (;;) {
    // The window is looked up again on each pass, since a catalogue that is still starting may not
    // have made it yet.
    const host::HWND running = host::FindWindow(kInstanceClass, kInstanceTitle);
    if (running != 0) {
      host::COPYDATASTRUCT copyData;
      copyData.dwData = kCopyDataHandOver;
      copyData.cbData = static_cast<std::uint32_t>(payload.size());
      copyData.lpData = payload.empty() ? nullptr : payload.data();
      if (host::SendMessageTimeout(running, host::WM_COPYDATA, 0,
                                   reinterpret_cast<host::LPARAM>(&copyData))) {
        return true;
      }
    }
    // The deadline is checked only after an attempt, so a waitMs of 0 still tries once; with
    // waitMs 1000 and 100 ms sleeps there are about ten tries.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace songshelf
