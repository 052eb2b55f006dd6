#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "songshelf/event_loop.h"

// The event loop without a window: poll(2) over the watched descriptors, with
// the nearest timer as its time-out.
namespace songshelf {

class PollLoop : public EventLoop {
 public:
  PollLoop();
  ~PollLoop() override;
  PollLoop(const PollLoop&) = delete;
  PollLoop& operator=(const PollLoop&) = delete;

  Id WatchReadable(int fd, std::function<void()> ready) override;
  Id AddTimer(std::uint32_t ms, std::function<void()> due) override;
  void Cancel(Id id) override;
  void Post(std::function<void()> work) override;
  void Quit(int status) override;

  // Runs until Quit; returns its status.
  int Run();
  // Runs until Quit, until done() is true (looked at after every event), or
  // until timeoutMs passes. True unless the time ran out.
  bool RunUntil(const std::function<bool()>& done, std::uint32_t timeoutMs);

 private:
  struct Watch {
    int fd;
    std::function<void()> ready;
  };
  struct Timer {
    std::int64_t dueMs;
    std::function<void()> due;
  };
  // One round: waits at most maxWaitMs for something to do, then does it.
  void Turn(std::int64_t maxWaitMs);
  void RunPosted();

  int wakeFd_ = -1;
  Id nextId_ = 1;
  std::map<Id, Watch> watches_;
  std::map<Id, Timer> timers_;
  std::mutex postedMutex_;
  std::vector<std::function<void()>> posted_;
  bool quit_ = false;
  int status_ = 0;
};

// Milliseconds of a steady clock.
std::int64_t NowMs();

}  // namespace songshelf
