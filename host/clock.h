#pragma once

#include <cstdint>

// The millisecond clock and sleeping. Any thread.
namespace host {

// Milliseconds from an arbitrary start, taken from the steady clock (never
// jumps with the wall clock). Wraps around after 2^32 ms; compare by
// subtraction.
std::uint32_t TickCount();

// Blocks the calling thread for at least that many milliseconds; 0 yields.
void Sleep(std::uint32_t milliseconds);

}  // namespace host
