#pragma once

#include <memory>
#include <string>

#include "host/wave_out.h"

namespace host {

// The sound card through SDL's audio device. SDL's audio thread asks for a
// short stretch of sound at a time (512 frames); each time, the queued
// buffers give what they have (a buffer is reported played once its last
// byte is taken), silence fills the rest, and the played callback tells what
// went (see SetPlayedCallback). What the sound card itself still holds ahead
// of that stretch is taken to be one such stretch, and nothing for SDL's disk
// and dummy drivers, which consume at once. Paused, it plays silence and takes
// nothing. SDL converts the format to whatever the card wants. With no usable
// audio driver or device, DeviceExists is false and Open fails, each with one
// line on standard error.
std::unique_ptr<WaveOutDevice> CreateSdlWaveOut();

// The name of the audio output that the devices play on, as SDL reported it
// when the SdlAudioSession started (the desktop's name of the default
// output, such as "Built-in Audio Analog Stereo"); where SDL cannot tell, the
// audio driver's name and "default" ("disk default"). Empty while no session
// is usable. Any thread: it asks SDL nothing (SDL would keep an error text for
// a thread of ours that it never frees).
std::string DefaultAudioOutputName();

// SDL's audio started for the life of the object, so that a program that
// plays one song after another finds out at once whether it can play sound at
// all and opens each song's device without starting SDL's audio again.
// Usable() is false, with a one-line reason, when SDL has no working audio
// driver or its driver lists no output device; when usable, it notes the
// default output's name (DefaultAudioOutputName). Construct and destroy it on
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
