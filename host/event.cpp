/*
 * Implements the event with one mutex guarding the flag and the watcher, and one condition
 * variable that Set wakes; waits test the flag under the lock, so a Set that comes before a Wait
 * is not lost.
 */
#include "host/event.h"

#include <chrono>

namespace host {

Event::Event(Mode mode, bool signalled) : mode_(mode), signalled_(signalled) {}

void Event::Set() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
    // Called under the lock so that SetWatcher can promise the old watcher
    // has finished once it returns.
    if (watcher_) watcher_();
  }
  // Auto-reset wakes one waiter, which clears the flag as it leaves; manual-reset wakes them all.
  if (mode_ == Mode::AutoReset) {
    changed_.notify_one();
  } else {
    changed_.notify_all();
  }
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

bool Event::IsSet() const {
  std::lock_guard lock(mutex_);
  return signalled_;
}

void Event::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return signalled_; });
  if (mode_ == Mode::AutoReset) signalled_ = false;
}

bool Event::Wait(std::uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  // At timeout the predicate is checked once more, so a late Set still counts.
  if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return signalled_; })) {
    return false;
  }
  if (mode_ == Mode::AutoReset) signalled_ = false;
  return true;
}

void Event::SetWatcher(std::function<void()> watcher) {
  std::lock_guard lock(mutex_);
  watcher_ = std::move(watcher);
}

}  // namespace host
