#pragma once

#include <cstdint>
#include <string>

// The timing trace (melodeck --trace FILE): what the screen showed and when
// the sound reached the audio device, so that the delay between a syllable
// lighting up and its sound can be measured afterwards. One text line per
// record, fields separated by one blank, times in microseconds of the
// monotonic clock:
//
//   song <us> <path>                       a song starts loading
//   frame <us> <position> <next>           a frame of the song was drawn and
//                                          goes to the display: the
//                                          player's tick the screen read and
//                                          the list index of its next syllable
//                                          (-1: none left)
//   audio <us> <index> <firstTick> <lastTick>
//                                          the first sample of a song's buffer
//                                          reached the audio device; index
//                                          counts the song's buffers from 0
//                                          (buffer i holds its frames
//                                          4096·i to 4096·i + 4095) and the
//                                          ticks are the player's tick when
//                                          the buffer was begun and finished
//
// Records are taken from any thread, the audio device's included, without a
// lock, an allocation or I/O: they wait in a fixed ring until FlushTrace
// writes them (a record that finds the ring full is counted and dropped; the
// count is written as "dropped N" at the end). With no trace started every
// call does nothing.
namespace host {

// Microseconds of the monotonic clock (CLOCK_MONOTONIC). Any thread.
std::uint64_t MonotonicMicros();

// Starts writing the trace into the file (created or truncated). False with
// a one-line reason in `error` when it cannot be created. Before any other
// thread records; not while a trace runs.
bool StartTrace(const std::string& path, std::string& error);
// Writes what is waiting and closes the file. After the recording threads
// have stopped.
void StopTrace();
bool TraceEnabled();

// Any thread, real-time safe.
void TraceFrame(std::int32_t position, std::int32_t nextSyllable);
void TraceAudioBuffer(std::uint32_t index, std::int32_t firstTick, std::int32_t lastTick);

// Not on a real-time thread: writes the waiting records, then (for the song
// line) the line itself.
void TraceSong(const std::string& path);
void FlushTrace();

}  // namespace host
