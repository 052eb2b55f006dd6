#pragma once

#include <cstdint>

// The wave output device: plays a queue of PCM buffers that the caller owns and
// reports each buffer back once it has been played, like a platform waveform
// output. Implementations: SdlWaveOut (the sound card, wave_out_sdl.h) and
// FileWaveOut (as fast as written, optionally into a WAV file, wave_out_file.h).
namespace host {

struct WaveFormat {
  std::int32_t sampleRate = 22050;  // Hz
  std::int32_t channels = 1;        // 1 mono, 2 stereo (interleaved)
  std::int32_t bitsPerSample = 16;  // 16: signed little-endian; 8: unsigned, 128 = silence

  std::int32_t blockAlign() const { return channels * (bitsPerSample / 8); }
  std::int32_t bytesPerSecond() const { return sampleRate * blockAlign(); }
};

// One buffer of PCM. The caller owns the header and the data and must keep both
// alive and unchanged from Write until the buffer is reported played.
struct WaveBuffer {
  std::uint8_t* data = nullptr;
  std::uint32_t length = 0;  // bytes, a whole number of frames
  std::uintptr_t user = 0;   // the caller's own value; the device leaves it alone

  // The device's bookkeeping; callers leave these alone.
  bool prepared = false;
  bool queued = false;
  WaveBuffer* next = nullptr;
};

// Reports one played buffer. Called on the device's own thread (SDL's audio
// thread for the sound card), or on the caller's thread from inside Reset.
// It must return quickly and must not call Reset or Close of the device.
using WaveDoneCallback = void (*)(void* context, WaveBuffer* buffer);

// What the device hands on towards the speaker at one time: `bytes` bytes of
// the written buffers (silence fills the rest of what it plays then), which
// follow the `position` bytes of written sound played before them since Open,
// with `aheadBytes` bytes of sound that the device still holds ahead of them
// (as near as it can tell). Paused or with nothing queued, bytes is 0.
struct WavePlayed {
  std::uint64_t position = 0;
  std::uint32_t bytes = 0;
  std::uint32_t aheadBytes = 0;
};
// See SetPlayedCallback.
using WavePlayedCallback = void (*)(void* context, const WavePlayed& played);

// Results: 0 done, 1 refused or failed. Open, Prepare, Unprepare, Write, Reset
// and Close come from one thread (the writer); Pause and Restart may come from
// any thread. No operation waits for the device's thread to take a lock of the
// caller's, except Reset and Close, which wait for a report in progress.
class WaveOutDevice {
 public:
  virtual ~WaveOutDevice() = default;

  // Before Open: `played` is also called, with Open's context, on the
  // device's thread each time the device hands sound on towards the speaker
  // (SDL's audio callback for the sound card). It must only take note: no
  // I/O, no call into the device, no lock held by a writer for long. Devices
  // that cannot tell when their sound is heard ignore it.
  virtual void SetPlayedCallback(WavePlayedCallback played) { (void)played; }
  // Whether an output device can be used at all.
  virtual bool DeviceExists() = 0;
  // Whether the device accepts the format, without opening anything.
  virtual int CheckFormat(const WaveFormat& format) = 0;
  // Opens the device running (not paused) with an empty queue.
  virtual int Open(const WaveFormat& format, WaveDoneCallback done, void* context) = 0;
  // Registers a buffer before its first Write / releases it after its last
  // report. Unprepare refuses a buffer that is still queued.
  virtual int Prepare(WaveBuffer* buffer) = 0;
  virtual int Unprepare(WaveBuffer* buffer) = 0;
  // Appends a prepared buffer to the queue; it plays after those before it.
  virtual int Write(WaveBuffer* buffer) = 0;
  // Pause holds playback where it is (silence, nothing consumed); Restart
  // continues from there.
  virtual int Pause() = 0;
  virtual int Restart() = 0;
  // Returns every queued buffer as played, through the callback, before it
  // returns; afterwards no report of an earlier buffer arrives.
  virtual int Reset() = 0;
  // Stops the device; no callback runs after Close returns. Buffers still
  // queued are dropped without a report (reset first to get them back).
  virtual int Close() = 0;
  // True once the open device has stopped consuming for good (unplugged, sound
  // server gone): queued buffers will never be reported.
  virtual bool Failed() const { return false; }
};

}  // namespace host
