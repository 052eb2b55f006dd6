#pragma once

#include <memory>

#include "host/wave_out.h"

namespace host {

// The sound card through SDL's audio device. SDL's audio thread copies the
// queued buffers into its stream and reports each buffer once its last byte
// has been copied; while paused it plays silence and consumes nothing. SDL
// converts the format to whatever the card wants. With no usable audio driver
// or device, DeviceExists is false and Open fails, each with one line on
// standard error.
std::unique_ptr<WaveOutDevice> CreateSdlWaveOut();

}  // namespace host
