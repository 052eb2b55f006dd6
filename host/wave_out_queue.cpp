/*
 * Keeps written buffers in a singly linked list under one mutex, with a condition variable that
 * wakes the consumer on a push, a pause change or a stop, and wakes ResetAll when a report ends.
 * The consumer reports through ReportLocked, which drops the lock around the callback and sets
 * reporting_ while it runs. ResetAll reports every buffer still queued on the caller's own thread,
 * then waits until a report in progress has ended. DropAll unlinks buffers without reporting them,
 * and Prepare and Unprepare only set a flag.
 */
#include "host/wave_out_queue.h"

namespace host {

void WaveQueue::SetCallback(WaveDoneCallback done, void* context) {
  std::lock_guard lock(mutex_);
  done_ = done;
  context_ = context;
}

void WaveQueue::Push(WaveBuffer* buffer) {
  {
    std::lock_guard lock(mutex_);
    // A buffer reused after an earlier report may still carry an old link; clearing it keeps the
    // list ending at this buffer.
    buffer->next = nullptr;
    buffer->queued = true;
    if (tail_ != nullptr) {
      tail_->next = buffer;
    } else {
      head_ = buffer;
    }
    tail_ = buffer;
  }
  changed_.notify_all();
}

void WaveQueue::ReportLocked(std::unique_lock<std::mutex>& lock, WaveBuffer* buffer) {
  // Copied under the lock so that a SetCallback during the report cannot pair one callback with
  // another's context.
  const WaveDoneCallback done = done_;
  void* const context = context_;
  reporting_ = true;
  // Unlocked so that the callback can Write again, since Push takes this mutex.
  lock.unlock();
  if (done != nullptr) done(context, buffer);
  lock.lock();
  reporting_ = false;
  // Wakes a ResetAll that is waiting for reporting_ to clear.
  changed_.notify_all();
}

void WaveQueue::ResetAll() {
  std::unique_lock lock(mutex_);
  WaveBuffer* buffer = head_;
  // The whole list is taken at once, including a head that the consumer had partly played.
  // headOffset_ goes back to 0 so that the next pushed buffer starts at its first byte.
  head_ = tail_ = nullptr;
  headOffset_ = 0;
  const WaveDoneCallback done = done_;
  void* const context = context_;
  // Reports run without the lock, as in ReportLocked, so a callback that writes a buffer again
  // does not block on this mutex.
  lock.unlock();
  while (buffer != nullptr) {
    WaveBuffer* next = buffer->next;
    buffer->next = nullptr;
    buffer->queued = false;
    if (done != nullptr) done(context, buffer);
    buffer = next;
  }
  lock.lock();
  // The consumer may be reporting a buffer it took before the queue was
  // emptied; that report belongs before this reset's end.
  changed_.wait(lock, [this] { return !reporting_; });
}

void WaveQueue::DropAll() {
  std::lock_guard lock(mutex_);
  for (WaveBuffer* buffer = head_; buffer != nullptr;) {
    WaveBuffer* next = buffer->next;
    buffer->next = nullptr;
    buffer->queued = false;
    buffer = next;
  }
  head_ = tail_ = nullptr;
  headOffset_ = 0;
}

void WaveQueue::SetPaused(bool paused) {
  {
    std::lock_guard lock(mutex_);
    paused_ = paused;
  }
  changed_.notify_all();
}

bool WaveQueue::paused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

bool WaveQueue::empty() const {
  std::lock_guard lock(mutex_);
  return head_ == nullptr;
}

bool WaveQueue::Holds(const WaveBuffer* buffer) const {
  std::lock_guard lock(mutex_);
  return buffer->queued;
}

bool WaveQueue::WaitForWork() {
  std::unique_lock lock(mutex_);
  // While paused with buffers queued, the consumer keeps sleeping; a stop ends the wait whatever
  // else holds.
  changed_.wait(lock, [this] { return stopped_ || (!paused_ && head_ != nullptr); });
  return !stopped_;
}

void WaveQueue::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

void WaveQueue::Start() {
  std::lock_guard lock(mutex_);
  stopped_ = false;
}

int WaveQueue::Prepare(WaveBuffer* buffer) const {
  // The length is not checked; a buffer is refused only when it or its data is null.
  if (buffer == nullptr || buffer->data == nullptr) return 1;
  buffer->prepared = true;
  return 0;
}

int WaveQueue::Unprepare(WaveBuffer* buffer) const {
  if (buffer == nullptr || Holds(buffer)) return 1;
  buffer->prepared = false;
  return 0;
}

}  // namespace host
