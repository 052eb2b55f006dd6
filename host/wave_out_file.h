#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/wave_out.h"

namespace host {

struct FileWaveOutOptions {
  // Where the PCM goes as a WAV file (RIFF, PCM format 1), created at Open and
  // completed at Close. Empty: the PCM is discarded.
  std::string wavPath;
  // Called in Write, on the writing thread, with the 0-based index of the
  // buffer being written since Open. May be empty.
  std::function<void(std::uint32_t index)> onWrite;
};

// A wave output that plays as fast as buffers come: its own thread takes each
// written buffer at once (unless paused), appends it to the WAV file and
// reports it played. For tools and tests; always exists and accepts any PCM
// format of 8 or 16 bits. Open fails, with one line on standard error, when
// the WAV file cannot be created.
std::unique_ptr<WaveOutDevice> CreateFileWaveOut(FileWaveOutOptions options);

}  // namespace host
