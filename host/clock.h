#pragma once

#include <cstdint>

// The millisecond clock and sleeping. Any thread.
namespace host {

// Milliseconds from an arbitrary start, taken from the steady clock (never
// jumps with the wall clock). Wraps around after 2^32 ms; compare by
// subtraction.
std::uint32_t TickCount();

// Microseconds of the monotonic clock (CLOCK_MONOTONIC, as SDL's and the X
// server's own times), for timing that needs more than milliseconds.
std::uint64_t MonotonicMicros();

// Blocks the calling thread for at least that many milliseconds; 0 yields.
void Sleep(std::uint32_t milliseconds);

}  // namespace host
