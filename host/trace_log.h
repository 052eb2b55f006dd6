#pragma once

#include <cstdint>
#include <string>

// The timing trace (melodeck --trace FILE): what the screen showed and when
// the program believes each piece of the song's sound is heard, so that the
// delay between a syllable lighting up and its sound can be measured
// afterwards, and the gaps in the sound. One text line per record, fields
// separated by one blank, times in microseconds of the monotonic clock
// (host::MonotonicMicros):
//
//   song <us> <path>                       a song starts loading
//   frame <us> <tick> <next>               a frame of the song, drawn for the
//                                          moment <us> it is shown: the tick
//                                          the screen drew (heard then, less
//                                          the sync offset; -1 for none) and
//                                          the list index of its next
//                                          syllable (-1: none left)
//   audio <us> <frame> <firstTick> <endTick>
//                                          a buffer of the song's sound begins
//                                          to be heard at <us>: its first frame
//                                          (counted from the song's first) and
//                                          the ticks at its start and its end
//   underrun <us> <count>                  the sound ran dry while playing
//                                          (a gap); count: so far in the song
//   key <us> <code>                        a key was pressed (virtual-key code)
//
// Records are taken from any thread, the audio device's included, without a
// lock, an allocation or I/O: they wait in a fixed ring until FlushTrace
// writes them (a record that finds the ring full is counted and dropped; the
// count is written as "dropped N" at the end). With no trace started every
// call does nothing.
#include "host/clock.h"

namespace host {

// Starts writing the trace into the file (created or truncated). False with
// a one-line reason in `error` when it cannot be created. Before any other
// thread records; not while a trace runs.
bool StartTrace(const std::string& path, std::string& error);
// Writes what is waiting and closes the file. After the recording threads
// have stopped.
void StopTrace();
bool TraceEnabled();

// Any thread, real-time safe.
void TraceFrame(std::uint64_t shownMicros, std::int32_t tick, std::int32_t nextSyllable);
void TraceAudioBuffer(std::uint64_t heardMicros, std::int64_t firstFrame, std::int32_t firstTick,
                      std::int32_t endTick);
void TraceUnderrun(std::uint32_t count);
void TraceKey(std::int32_t code);

// Not on a real-time thread: writes the waiting records, then (for the song
// line) the line itself.
void TraceSong(const std::string& path);
void FlushTrace();

}  // namespace host
