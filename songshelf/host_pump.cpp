/*
 * Brings the host's per-thread message queue into the event loop through one eventfd. The
 * constructor registers the pump as the message source and watches the counter. Wake adds to the
 * counter, and the loop's readable callback drains it and dispatches every waiting message except
 * WM_QUIT.
 */
#include "songshelf/host_pump.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace songshelf {

HostPump::HostPump(EventLoop& loop) : loop_(loop), fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  host::SetMessageSource(this);
  if (fd_ >= 0) watch_ = loop_.WatchReadable(fd_, [this] { DispatchAll(); });
  // Messages that came before the watch began.
  Wake();
}

HostPump::~HostPump() {
  host::SetMessageSource(nullptr);
  loop_.Cancel(watch_);
  if (fd_ >= 0) ::close(fd_);
}

void HostPump::DispatchAll() {
  std::uint64_t count = 0;
  if (fd_ >= 0) {
    // Reading resets the eventfd counter, so the descriptor stops polling readable until the next
    // Wake; the count itself is unused.
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
  }
  host::MSG msg;
  while (host::PeekMessage(msg)) {
    if (msg.message != host::WM_QUIT) host::DispatchMessage(msg);
  }
}

void HostPump::WaitForEvents(std::uint32_t timeoutMs) {
  if (fd_ < 0) return;
  pollfd one{fd_, POLLIN, 0};
  ::poll(&one, 1, static_cast<int>(timeoutMs));
}

void HostPump::Wake() {
  if (fd_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

}  // namespace songshelf
