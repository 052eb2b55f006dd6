/*
 * Starts children with posix_spawn and keeps each in a pid-keyed map until it has been reaped and,
 * when a line callback was given, its standard-error pipe has reached end of file. The exit is
 * noticed through a pidfd watched for readability, or by a 50 ms timer that re-arms itself when no
 * pidfd can be opened. Standard error arrives through a non-blocking pipe, is copied to our own
 * standard error and is split into lines. Reap and ReadErrors both end in FinishIfDone, which
 * erases the entry before it runs onExit.
 */
#include "songshelf/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace songshelf {

// Per-child state; the entry lives until ended is true and errorFd is -1, and a watch id of 0
// marks a watch that is not registered.
struct ChildProcesses::Child {
  int pidfd = -1;
  int errorFd = -1;
  EventLoop::Id exitWatch = 0;
  EventLoop::Id errorWatch = 0;
  bool ended = false;
  ExitStatus status;
  std::string partialLine;
  std::function<void(const std::string&)> errorLine;
  std::function<void(ExitStatus)> onExit;
};

namespace {

// Where the kernel has no pidfds, children are looked at this often.
constexpr std::uint32_t kPollIntervalMs = 50;

// Returns -1 when the headers lack the syscall number, or the syscall's own -1 when the kernel
// refuses it; either way Start falls back to polling.
int OpenPidfd(int pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Copies the parent's environment, leaving out DISPLAY and WAYLAND_DISPLAY entries when asked;
// matching on the '=' keeps a variable such as DISPLAY_X.
std::vector<std::string> ChildEnvironment(bool withoutDisplay) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (withoutDisplay && (text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY="))) {
      continue;
    }
    env.emplace_back(text);
  }
  return env;
}

// The pointers point into strings, which must outlive them unchanged; the trailing nullptr ends
// the array as posix_spawn expects.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::string ExitStatus::Describe() const {
  if (signal != 0) return "signal " + std::to_string(signal);
  return "exit " + std::to_string(code);
}

std::string FindOnPath(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos)
    return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
  // An unset PATH falls back to /usr/local/bin:/usr/bin:/bin.
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!folders.empty()) {
    const auto colon = folders.find(':');
    const std::string folder(folders.substr(0, colon));
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    // Only absolute folders: a relative entry would depend on where we stand.
    if (folder.empty() || folder[0] != '/') continue;
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

ChildProcesses::ChildProcesses(EventLoop& loop) : loop_(loop) {}

// Only stops watching: the children are neither killed nor waited for, and their onExit callbacks
// never run.
ChildProcesses::~ChildProcesses() {
  for (auto& [pid, child] : children_) {
    loop_.Cancel(child->exitWatch);
    loop_.Cancel(child->errorWatch);
    if (child->pidfd >= 0) ::close(child->pidfd);
    if (child->errorFd >= 0) ::close(child->errorFd);
  }
}

int ChildProcesses::Start(const std::string& program, const std::vector<std::string>& argv,
                          const StartOptions& options, std::function<void(ExitStatus)> onExit,
                          std::string& error) {
  // Without an errorLine callback no pipe is made and the child writes to our standard error
  // directly.
  int errorPipe[2] = {-1, -1};
  if (options.errorLine && ::pipe2(errorPipe, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return 0;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is always /dev/null, so a child that reads input gets end of file at once.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (options.discardOutput)
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // O_CLOEXEC closes the pipe's original descriptors in the child, while the dup2 copy on
  // descriptor 2 stays open.
  if (errorPipe[1] >= 0) posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
  // The child gets a fresh signal mask and default dispositions.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args = argv;
  std::vector<std::string> env = ChildEnvironment(options.withoutDisplay);
  auto argPointers = Pointers(args);
  auto envPointers = Pointers(env);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes,
                                    argPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Our write end is closed on success and failure alike, so the read end sees end of file once
  // the child's copies are closed.
  if (errorPipe[1] >= 0) ::close(errorPipe[1]);
  if (spawned != 0) {
    if (errorPipe[0] >= 0) ::close(errorPipe[0]);
    error = "cannot start " + program + ": " + std::strerror(spawned);
    return 0;
  }

  auto child = std::make_unique<Child>();
  child->onExit = std::move(onExit);
  child->errorLine = options.errorLine;
  child->errorFd = errorPipe[0];
  child->pidfd = OpenPidfd(pid);
  if (child->pidfd >= 0) {
    child->exitWatch = loop_.WatchReadable(child->pidfd, [this, pid] { Reap(pid); });
  } else {
    child->exitWatch = loop_.AddTimer(kPollIntervalMs, [this, pid] { PollChild(pid); });
  }
  if (child->errorFd >= 0) {
    ::fcntl(child->errorFd, F_SETFL, O_NONBLOCK);
    child->errorWatch = loop_.WatchReadable(child->errorFd, [this, pid] { ReadErrors(pid); });
  }
  children_[pid] = std::move(child);
  return pid;
}

void ChildProcesses::PollChild(int pid) {
  const auto it = children_.find(pid);
  if (it == children_.end()) return;
  // The fired timer's id is cleared before Reap; the lookup is repeated because Reap may have
  // erased the entry, and a new timer is armed only while the child runs.
  it->second->exitWatch = 0;
  Reap(pid);
  const auto again = children_.find(pid);
  if (again != children_.end() && !again->second->ended)
    again->second->exitWatch = loop_.AddTimer(kPollIntervalMs, [this, pid] { PollChild(pid); });
}

void ChildProcesses::Kill(int pid) {
  const auto it = children_.find(pid);
  // Unknown or already reaped pids are ignored, so a pid the system may have reused is not
  // signalled; the exit is then picked up by the usual watch.
  if (it == children_.end() || it->second->ended) return;
  ::kill(pid, SIGKILL);
}

void ChildProcesses::Reap(int pid) {
  const auto it = children_.find(pid);
  if (it == children_.end() || it->second->ended) return;
  int status = 0;
  const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
  if (reaped == 0) return;  // not yet
  Child& child = *it->second;
  if (reaped < 0) {
    child.status = ExitStatus{127, 0};  // someone else reaped it; it is gone all the same
  } else if (WIFSIGNALED(status)) {
    child.status = ExitStatus{0, WTERMSIG(status)};
  } else {
    child.status = ExitStatus{WEXITSTATUS(status), 0};
  }
  child.ended = true;
  // Only a pidfd watch is cancelled here; a poll timer has already fired and PollChild has cleared
  // its id.
  if (child.pidfd >= 0) {
    loop_.Cancel(child.exitWatch);
    ::close(child.pidfd);
    child.pidfd = -1;
  }
  child.exitWatch = 0;
  // The exit is reported only once standard error has also been drained.
  FinishIfDone(pid);
}

void ChildProcesses::ReadErrors(int pid) {
  const auto it = children_.find(pid);
  if (it == children_.end() || it->second->errorFd < 0) return;
  Child& child = *it->second;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(child.errorFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Nothing more for now; the watch calls again when data arrives.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) break;  // the end, or an error that ends it all the same
    // Raw bytes go on to our standard error as they come, while the callback gets only whole
    // lines, without their line feed.
    std::fwrite(buffer, 1, static_cast<std::size_t>(n), stderr);
    child.partialLine.append(buffer, static_cast<std::size_t>(n));
    std::size_t newline;
    while ((newline = child.partialLine.find('\n')) != std::string::npos) {
      const std::string line = child.partialLine.substr(0, newline);
      child.partialLine.erase(0, newline + 1);
      if (child.errorLine) child.errorLine(line);
    }
    // A child that writes without ever ending a line is not kept whole.
    if (child.partialLine.size() > 64 * 1024) child.partialLine.clear();
  }
  std::fflush(stderr);
  // At end of file a last line without a line feed is still delivered.
  if (!child.partialLine.empty() && child.errorLine) child.errorLine(child.partialLine);
  child.partialLine.clear();
  loop_.Cancel(child.errorWatch);
  child.errorWatch = 0;
  ::close(child.errorFd);
  child.errorFd = -1;
  FinishIfDone(pid);
}

void ChildProcesses::FinishIfDone(int pid) {
  const auto it = children_.find(pid);
  if (it == children_.end()) return;
  Child& child = *it->second;
  if (!child.ended || child.errorFd >= 0) return;
  // onExit and status are moved out first because erasing destroys the Child that holds them; the
  // callback thus runs with the child already gone from the map.
  auto onExit = std::move(child.onExit);
  const ExitStatus status = child.status;
  children_.erase(it);
  if (onExit) onExit(status);
}

}  // namespace songshelf
