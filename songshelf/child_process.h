#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "songshelf/event_loop.h"

// Starting the player: a program run with an argument vector (never through a
// shell) and watched until it ends. UI thread.
namespace songshelf {

struct ExitStatus {
  int code = 0;    // the exit status, when signal is 0
  int signal = 0;  // the signal that ended it, or 0
  bool Succeeded() const { return signal == 0 && code == 0; }
  // "exit 3", "signal 9".
  std::string Describe() const;
};

struct StartOptions {
  // DISPLAY and WAYLAND_DISPLAY taken out of the child's environment, so it
  // can never wait for a user in front of a message box.
  bool withoutDisplay = false;
  // Standard output to /dev/null (standard input always is).
  bool discardOutput = false;
  // Each line of the child's standard error, also passed on to ours. Null:
  // the child writes to our standard error itself.
  std::function<void(const std::string&)> errorLine;
};

class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;
  // Starts program (an absolute path) with argv (argv[0] its name). onExit
  // runs on the UI thread once the child has ended and its standard error has
  // been read to the end. Returns the child's pid, or 0 with error set.
  virtual int Start(const std::string& program, const std::vector<std::string>& argv,
                    const StartOptions& options, std::function<void(ExitStatus)> onExit,
                    std::string& error) = 0;
  // Ends a child started here at once (SIGKILL); its onExit still runs.
  virtual void Kill(int pid) = 0;
};

// The real children, watched through pidfds (or by polling where the kernel
// has none). Children still running when it goes are left to run.
class ChildProcesses : public ProcessStarter {
 public:
  explicit ChildProcesses(EventLoop& loop);
  ~ChildProcesses() override;
  ChildProcesses(const ChildProcesses&) = delete;
  ChildProcesses& operator=(const ChildProcesses&) = delete;

  int Start(const std::string& program, const std::vector<std::string>& argv,
            const StartOptions& options, std::function<void(ExitStatus)> onExit,
            std::string& error) override;
  void Kill(int pid) override;

 private:
  struct Child;
  void Reap(int pid);
  void PollChild(int pid);
  void ReadErrors(int pid);
  void FinishIfDone(int pid);

  EventLoop& loop_;
  std::map<int, std::unique_ptr<Child>> children_;
};

// The program's absolute path: name itself when it contains a '/', else the
// first executable file of that name in the folders of $PATH. Empty when none.
std::string FindOnPath(const std::string& name);

}  // namespace songshelf
