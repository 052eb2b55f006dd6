#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/wave_out.h"

namespace host {

// The most PCM bytes a WAV file can describe: its sizes are 32-bit, and the
// RIFF size counts 36 header bytes besides the data.
inline constexpr std::uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - 36;

struct FileWaveOutOptions {
  // Where the PCM goes as a WAV file (RIFF, PCM format 1), created at Open and
  // completed at Close. Empty (and no fd): the PCM is discarded.
  std::string wavPath;
  // Called in Write, on the writing thread, with the 0-based index of the
  // buffer being written since Open. May be empty.
  std::function<void(std::uint32_t index)> onWrite;
  // Write the WAV file to this open descriptor instead of wavPath; the device
  // does not close it. When the descriptor can seek, the header's sizes are
  // set at Close; otherwise (a pipe) the header carries the sizes of a stream
  // of unknown length, 0xFFFFFFFF.
  int fd = -1;
  // Told, once, on the device's thread, why the WAV file could not be written
  // (a write failed, or the data reached maxDataBytes); nothing more is
  // written afterwards and Failed() is true. Empty: one line on standard error.
  std::function<void(const std::string& why)> onFailure{};
  // The data stops here rather than pass what the header can describe (rounded
  // down to whole frames).
  std::uint64_t maxDataBytes = kMaxWavDataBytes;
};

// A wave output that plays as fast as buffers come: its own thread takes each
// written buffer at once (unless paused), appends it to the WAV file and
// reports it played. For tools and tests; always exists and accepts any PCM
// format of 8 or 16 bits. Open fails, with one line on standard error, when
// the WAV file cannot be created. The header never claims more data than the
// file holds: it is written with the sizes of what was written, at Close.
std::unique_ptr<WaveOutDevice> CreateFileWaveOut(FileWaveOutOptions options);

}  // namespace host
