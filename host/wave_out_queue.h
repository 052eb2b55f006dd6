#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "host/wave_out.h"

// The buffer queue shared by the wave output devices: a singly linked list of
// written buffers, the pause flag, and the report of played buffers. The
// consumer (the device's own thread) takes data with Consume; the writer
// thread queues with Push and empties the queue with ResetAll.
namespace host {

class WaveQueue {
 public:
  void SetCallback(WaveDoneCallback done, void* context);

  // Writer thread.
  void Push(WaveBuffer* buffer);
  // Reports every queued buffer on the calling thread and waits for a report
  // that the consumer has in progress, so that no earlier buffer is reported
  // after it returns.
  void ResetAll();
  // Forgets the queued buffers without reporting them.
  void DropAll();

  // Any thread.
  void SetPaused(bool paused);
  bool paused() const;
  bool empty() const;
  // Whether the buffer is waiting in the queue (written, not yet reported).
  bool Holds(const WaveBuffer* buffer) const;

  // Registration of a buffer with a device over this queue: 0 done, 1 refused
  // (no data; or, to unregister, the buffer is still queued).
  int Prepare(WaveBuffer* buffer) const;
  int Unprepare(WaveBuffer* buffer) const;

  // Consumer thread. Hands up to maxBytes of queued data to sink(const
  // std::uint8_t*, std::size_t) in order, reporting each buffer whose last
  // byte it handed over; stops early when paused or when the queue runs out.
  // The sink runs under the queue's lock, the reports do not. Returns the
  // bytes handed over.
  template <typename Sink>
  std::size_t Consume(std::size_t maxBytes, Sink&& sink);
  // The same, and onStart(std::uintptr_t user) is called, also under the
  // lock, just before the first byte of a buffer goes to the sink.
  template <typename Sink, typename OnStart>
  std::size_t Consume(std::size_t maxBytes, Sink&& sink, OnStart&& onStart);

  // Consumer thread: waits until there is data to play or Stop was called;
  // false when stopped.
  bool WaitForWork();
  void Stop();
  void Start();

 private:
  // Called with the lock held; reports outside it and takes it again.
  void ReportLocked(std::unique_lock<std::mutex>& lock, WaveBuffer* buffer);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  WaveDoneCallback done_ = nullptr;
  void* context_ = nullptr;
  WaveBuffer* head_ = nullptr;
  WaveBuffer* tail_ = nullptr;
  std::size_t headOffset_ = 0;  // bytes of head_ already consumed
  bool paused_ = false;
  bool stopped_ = false;
  bool reporting_ = false;  // the consumer is inside the callback
};

template <typename Sink>
std::size_t WaveQueue::Consume(std::size_t maxBytes, Sink&& sink) {
  return Consume(maxBytes, sink, [](std::uintptr_t) {});
}

template <typename Sink, typename OnStart>
std::size_t WaveQueue::Consume(std::size_t maxBytes, Sink&& sink, OnStart&& onStart) {
  std::size_t done = 0;
  std::unique_lock lock(mutex_);
  while (!paused_ && head_ != nullptr) {
    WaveBuffer* buffer = head_;
    const std::size_t left = buffer->length - headOffset_;
    const std::size_t n = left < maxBytes - done ? left : maxBytes - done;
    if (n > 0) {
      if (headOffset_ == 0) onStart(buffer->user);
      sink(buffer->data + headOffset_, n);
      headOffset_ += n;
      done += n;
    }
    if (headOffset_ < buffer->length) break;  // maxBytes reached
    head_ = buffer->next;
    if (head_ == nullptr) tail_ = nullptr;
    buffer->next = nullptr;
    buffer->queued = false;
    headOffset_ = 0;
    ReportLocked(lock, buffer);
    if (done == maxBytes) break;
  }
  return done;
}

}  // namespace host
