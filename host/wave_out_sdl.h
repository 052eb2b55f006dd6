#pragma once

#include <memory>
#include <string>

#include "host/wave_out.h"

namespace host {

// The sound card through SDL's audio device. Like a sound card, it keeps a
// buffer of its own (400 ms): SDL's audio thread moves queued buffers into it
// as room frees, reporting each buffer played once its last byte is in, and
// plays from it into SDL's stream, telling each buffer's start (see
// SetStartCallback) as its first byte goes to the stream. Paused, it plays
// silence and moves nothing; Reset empties the card's buffer too. SDL
// converts the format to whatever the card wants. With no usable audio driver
// or device, DeviceExists is false and Open fails, each with one line on
// standard error.
std::unique_ptr<WaveOutDevice> CreateSdlWaveOut();

// SDL's audio started for the life of the object, so that a program that
// plays one song after another finds out at once whether it can play sound at
// all and opens each song's device without starting SDL's audio again.
// Usable() is false, with a one-line reason, when SDL has no working audio
// driver or its driver lists no output device. Construct and destroy it on
// one thread, before and after the devices it covers.
class SdlAudioSession {
 public:
  SdlAudioSession();
  ~SdlAudioSession();
  SdlAudioSession(const SdlAudioSession&) = delete;
  SdlAudioSession& operator=(const SdlAudioSession&) = delete;

  bool Usable() const { return usable_; }
  const std::string& Reason() const { return reason_; }

 private:
  bool started_ = false;
  bool usable_ = false;
  std::string reason_;
};

}  // namespace host
