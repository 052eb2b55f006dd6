#include "host/wave_out_sdl.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/wave_out_queue.h"

namespace host {
namespace {

// Frames SDL asks for at a time: short, so that a key is heard soon after it
// is pressed; long enough that SDL's audio thread wakes only 43 times a
// second at 22050 Hz.
constexpr Uint16 kCallbackFrames = 512;

// Drivers that consume what the callback gives at once, with no sound card
// buffer behind it.
bool ConsumesAtOnce(const char* driver) {
  return driver != nullptr &&
         (std::strcmp(driver, "disk") == 0 || std::strcmp(driver, "dummy") == 0);
}

class SdlWaveOut final : public WaveOutDevice {
 public:
  ~SdlWaveOut() override {
    Close();
    if (audioInitialized_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool DeviceExists() override { return InitAudio(); }

  void SetPlayedCallback(WavePlayedCallback played) override { played_ = played; }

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
    want.samples = kCallbackFrames;
    want.callback = &SdlWaveOut::Mix;
    want.userdata = this;
    queue_.SetCallback(done, context);
    context_ = context;
    position_ = 0;
    aheadBytes_ = ConsumesAtOnce(SDL_GetCurrentAudioDriver())
                      ? 0
                      : static_cast<std::uint32_t>(kCallbackFrames * format.blockAlign());
    queue_.SetPaused(false);
    silence_ = format.bitsPerSample == 16 ? 0 : 0x80;
    // No changes allowed: SDL converts our format to the card's.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device_ == 0) {
      std::fprintf(stderr, "audio: cannot open the audio device: %s\n", SDL_GetError());
      ReleaseThreadState();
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
    ReleaseThreadState();
    return 0;
  }

  bool Failed() const override {
    return device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
  }

 private:
  // SDL keeps per-thread state (its error text) that it frees only for its
  // own threads. The writer is usually a play thread that ends with its song,
  // so what SDL made for it goes now.
  static void ReleaseThreadState() { SDL_TLSCleanup(); }

  bool InitAudio() {
    if (audioInitialized_) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      std::fprintf(stderr, "audio: no audio output available: %s\n", SDL_GetError());
      return false;
    }
    audioInitialized_ = true;
    return true;
  }

  // SDL's audio thread: the queue's buffers straight into SDL's stream (the
  // buffers taken whole are reported played), silence for the rest, then
  // what went is told. No allocation, no I/O. Paused, nothing moves and
  // silence plays.
  static void SDLCALL Mix(void* userdata, Uint8* stream, int len) {
    auto* self = static_cast<SdlWaveOut*>(userdata);
    const std::size_t total = len > 0 ? static_cast<std::size_t>(len) : 0;
    std::size_t played = 0;
    self->queue_.Consume(total, [stream, &played](const std::uint8_t* data, std::size_t n) {
      std::memcpy(stream + played, data, n);
      played += n;
    });
    if (played < total) std::memset(stream + played, self->silence_, total - played);
    const WavePlayed report{self->position_, static_cast<std::uint32_t>(played), self->aheadBytes_};
    self->position_ += played;
    if (self->played_ != nullptr) self->played_(self->context_, report);
  }

  WaveQueue queue_;
  WavePlayedCallback played_ = nullptr;
  void* context_ = nullptr;
  // SDL's audio thread only, while the device is open.
  std::uint64_t position_ = 0;
  std::uint32_t aheadBytes_ = 0;
  SDL_AudioDeviceID device_ = 0;
  std::uint8_t silence_ = 0;
  bool audioInitialized_ = false;
};

}  // namespace

std::unique_ptr<WaveOutDevice> CreateSdlWaveOut() {
  return std::make_unique<SdlWaveOut>();
}

namespace {

std::mutex outputNameMutex;
std::string outputName;  // the session's, under outputNameMutex

// On the session's thread: what SDL calls the default output.
std::string AskDefaultOutputName() {
  char* name = nullptr;
  SDL_AudioSpec spec;
  if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name != nullptr) {
    std::string result = name;
    SDL_free(name);
    if (!result.empty()) return result;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  return std::string(driver != nullptr ? driver : "audio") + " default";
}

}  // namespace

std::string DefaultAudioOutputName() {
  std::lock_guard lock(outputNameMutex);
  return outputName;
}

SdlAudioSession::SdlAudioSession() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    reason_ = std::string("no audio output available: ") + SDL_GetError();
    return;
  }
  started_ = true;
  // Some drivers cannot list their devices (-1) and still play; none listed
  // means that the driver found no sound card.
  if (SDL_GetNumAudioDevices(0) == 0) {
    const char* driver = SDL_GetCurrentAudioDriver();
    reason_ = std::string("no sound device found (audio driver ") +
              (driver != nullptr ? driver : "unknown") + ")";
    return;
  }
  usable_ = true;
  std::lock_guard lock(outputNameMutex);
  outputName = AskDefaultOutputName();
}

SdlAudioSession::~SdlAudioSession() {
  if (usable_) {
    std::lock_guard lock(outputNameMutex);
    outputName.clear();
  }
  if (started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace host
