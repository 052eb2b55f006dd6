#include "host/wave_out_sdl.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "host/wave_out_queue.h"

namespace host {
namespace {

class SdlWaveOut final : public WaveOutDevice {
 public:
  ~SdlWaveOut() override {
    Close();
    if (audioInitialized_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool DeviceExists() override { return InitAudio(); }

  int CheckFormat(const WaveFormat& format) override {
    const bool bitsOk = format.bitsPerSample == 8 || format.bitsPerSample == 16;
    const bool channelsOk = format.channels == 1 || format.channels == 2;
    const bool rateOk = format.sampleRate >= 4000 && format.sampleRate <= 192000;
    return bitsOk && channelsOk && rateOk ? 0 : 1;
  }

  int Open(const WaveFormat& format, WaveDoneCallback done, void* context) override {
    if (device_ != 0 || CheckFormat(format) != 0 || !InitAudio()) return 1;
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = format.sampleRate;
    want.format = format.bitsPerSample == 16 ? AUDIO_S16LSB : AUDIO_U8;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = 1024;
    want.callback = &SdlWaveOut::Mix;
    want.userdata = this;
    queue_.SetCallback(done, context);
    queue_.SetPaused(false);
    silence_ = format.bitsPerSample == 16 ? 0 : 0x80;
    // No changes allowed: SDL converts our format to the card's.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device_ == 0) {
      std::fprintf(stderr, "audio: cannot open the audio device: %s\n", SDL_GetError());
      return 1;
    }
    SDL_PauseAudioDevice(device_, 0);
    return 0;
  }

  int Prepare(WaveBuffer* buffer) override { return queue_.Prepare(buffer); }
  int Unprepare(WaveBuffer* buffer) override { return queue_.Unprepare(buffer); }

  int Write(WaveBuffer* buffer) override {
    if (device_ == 0 || buffer == nullptr || !buffer->prepared || queue_.Holds(buffer)) return 1;
    queue_.Push(buffer);
    return 0;
  }

  // Pausing is our own flag, not SDL_PauseAudioDevice: SDL's call waits for
  // the audio thread, which may be inside our completion callback waiting for
  // a lock that the pausing thread holds.
  int Pause() override {
    if (device_ == 0) return 1;
    queue_.SetPaused(true);
    return 0;
  }

  int Restart() override {
    if (device_ == 0) return 1;
    queue_.SetPaused(false);
    return 0;
  }

  int Reset() override {
    if (device_ == 0) return 1;
    queue_.ResetAll();
    return 0;
  }

  int Close() override {
    if (device_ == 0) return 1;
    SDL_CloseAudioDevice(device_);  // joins SDL's audio thread
    device_ = 0;
    queue_.DropAll();
    return 0;
  }

  bool Failed() const override {
    return device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
  }

 private:
  bool InitAudio() {
    if (audioInitialized_) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      std::fprintf(stderr, "audio: no audio output available: %s\n", SDL_GetError());
      return false;
    }
    audioInitialized_ = true;
    return true;
  }

  // SDL's audio thread: copy, pad with silence, report. No allocation, no I/O.
  static void SDLCALL Mix(void* userdata, Uint8* stream, int len) {
    auto* self = static_cast<SdlWaveOut*>(userdata);
    const std::size_t total = len > 0 ? static_cast<std::size_t>(len) : 0;
    std::size_t at = 0;
    self->queue_.Consume(total, [&](const std::uint8_t* data, std::size_t n) {
      std::memcpy(stream + at, data, n);
      at += n;
    });
    if (at < total) std::memset(stream + at, self->silence_, total - at);
  }

  WaveQueue queue_;
  SDL_AudioDeviceID device_ = 0;
  std::uint8_t silence_ = 0;
  bool audioInitialized_ = false;
};

}  // namespace

std::unique_ptr<WaveOutDevice> CreateSdlWaveOut() {
  return std::make_unique<SdlWaveOut>();
}

}  // namespace host
