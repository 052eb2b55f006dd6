#include "host/wave_out_sdl.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/playback_ring.h"
#include "host/wave_out_queue.h"

namespace host {
namespace {

// The sound card's own buffer. The lyrics take the player's tick to run
// about a second ahead of what is heard. Measured with the timing trace on
// SDL's disk driver, the queue alone put it 0.74 s ahead on average; with
// this buffer the tick runs about 1.05 s ahead, which centres the highlight
// on its sound within the frame it appears in.
constexpr std::uint32_t kCardBufferMs = 400;
// Frames SDL asks for at a time.
constexpr Uint16 kCallbackFrames = 1024;

class SdlWaveOut final : public WaveOutDevice {
 public:
  ~SdlWaveOut() override {
    Close();
    if (audioInitialized_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool DeviceExists() override { return InitAudio(); }

  void SetStartCallback(WaveStartCallback started) override { started_ = started; }

  std::uint32_t HeldBytes() const override { return held_.load(); }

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
    {
      std::lock_guard lock(ringMutex_);
      const std::size_t frames = static_cast<std::size_t>(format.sampleRate) * kCardBufferMs / 1000;
      ring_.SetCapacity(frames * static_cast<std::size_t>(format.blockAlign()));
      held_ = 0;
    }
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

  // What the card holds goes too, so the sound stops at once.
  int Reset() override {
    if (device_ == 0) return 1;
    queue_.ResetAll();
    std::lock_guard lock(ringMutex_);
    ring_.Reset();
    held_ = 0;
    return 0;
  }

  int Close() override {
    if (device_ == 0) return 1;
    SDL_CloseAudioDevice(device_);  // joins SDL's audio thread
    device_ = 0;
    queue_.DropAll();
    {
      std::lock_guard lock(ringMutex_);
      ring_.Reset();
      held_ = 0;
    }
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

  // SDL's audio thread: top the card's buffer up from the queue (the
  // buffers it takes are reported played), play from it, pad with silence.
  // No allocation, no I/O. Paused, nothing moves and silence plays.
  static void SDLCALL Mix(void* userdata, Uint8* stream, int len) {
    auto* self = static_cast<SdlWaveOut*>(userdata);
    const std::size_t total = len > 0 ? static_cast<std::size_t>(len) : 0;
    std::size_t played = 0;
    {
      std::lock_guard lock(self->ringMutex_);
      if (!self->queue_.paused()) {
        PlaybackRing& ring = self->ring_;
        self->queue_.Consume(
            ring.Room(), [&ring](const std::uint8_t* data, std::size_t n) { ring.Write(data, n); },
            [&ring](std::uintptr_t user) { ring.MarkStart(user); });
        played = ring.Read(stream, total, [self](std::uintptr_t user) {
          if (self->started_ != nullptr) self->started_(self->context_, user);
        });
        self->held_ = static_cast<std::uint32_t>(ring.Held());
      }
    }
    if (played < total) std::memset(stream + played, self->silence_, total - played);
  }

  WaveQueue queue_;
  WaveStartCallback started_ = nullptr;
  void* context_ = nullptr;
  std::mutex ringMutex_;  // taken after nothing of the caller's; see Mix
  PlaybackRing ring_;
  std::atomic<std::uint32_t> held_{0};
  SDL_AudioDeviceID device_ = 0;
  std::uint8_t silence_ = 0;
  bool audioInitialized_ = false;
};

}  // namespace

std::unique_ptr<WaveOutDevice> CreateSdlWaveOut() {
  return std::make_unique<SdlWaveOut>();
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
}

SdlAudioSession::~SdlAudioSession() {
  if (started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace host
