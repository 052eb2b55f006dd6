/*
 * Thin wrappers over the steady and monotonic clocks and the thread sleep, handing back plain
 * integers so callers need no chrono types.
 */
#include "host/clock.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace host {

std::uint32_t TickCount() {
  using namespace std::chrono;
  const auto since = steady_clock::now().time_since_epoch();
  // The cast keeps only the low 32 bits of the millisecond count, so the value wraps about every
  // 49.7 days.
  return static_cast<std::uint32_t>(duration_cast<milliseconds>(since).count());
}

std::uint64_t MonotonicMicros() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

void Sleep(std::uint32_t milliseconds) {
  // A zero wait gives up the time slice instead of calling sleep_for with zero.
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace host
