#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// A waitable event, signalled or not. An auto-reset event lets one waiter
// through per Set and clears itself; a manual-reset event stays signalled
// until Reset and lets every waiter through. Any thread.
namespace host {

class Event {
 public:
  enum class Mode { AutoReset, ManualReset };

  explicit Event(Mode mode, bool signalled = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;

  // Waits until signalled (an auto-reset event is cleared on the way out).
  void Wait();
  // As Wait, giving up after timeoutMs milliseconds; true when signalled.
  bool Wait(std::uint32_t timeoutMs);

  // Lets a wait that watches this event beside other things (a thread's
  // message queue) hear of Set: the function runs inside every Set, after the
  // event is signalled, and must not call back into this event. One watcher at
  // a time; an empty function removes it, and once that call returns the old
  // function is not running and will not run again.
  void SetWatcher(std::function<void()> watcher);

 private:
  const Mode mode_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_;
  std::function<void()> watcher_;
};

}  // namespace host
