#pragma once

#include "host/window.h"
#include "songshelf/event_loop.h"

// Serves the UI thread's window messages from the catalogue's event loop: a
// message queued for this thread (a peer's command, copy data from the player)
// wakes the loop through an eventfd, and the loop then dispatches everything
// waiting. UI thread.
namespace songshelf {

class HostPump : public host::MessageSource {
 public:
  // Attaches itself to the calling thread's message queue and to the loop.
  explicit HostPump(EventLoop& loop);
  ~HostPump() override;
  HostPump(const HostPump&) = delete;
  HostPump& operator=(const HostPump&) = delete;

  // Serves sent messages and dispatches posted ones until none is left.
  void DispatchAll();

  void Pump() override {}
  void WaitForEvents(std::uint32_t timeoutMs) override;
  void Wake() override;

 private:
  EventLoop& loop_;
  int fd_ = -1;
  EventLoop::Id watch_ = 0;
};

}  // namespace songshelf
