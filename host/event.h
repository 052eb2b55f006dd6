#pragma once

#include <condition_variable>
#include <cstdint>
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

 private:
  const Mode mode_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_;
};

}  // namespace host
