#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/wave_out.h"
#include "host/wave_out_queue.h"

// A wave output device for tests. In manual mode it plays a buffer only when
// the test calls PlayOne, or a stretch of frames when it calls PlayPeriod (on
// the test's thread), as a sound card's callback would, telling the played
// callback what went; in auto mode its own thread plays every buffer as soon
// as it is written and the device runs. Counters live in a shared record so
// they outlive the device.
namespace player::testing {

struct FakeWaveStats {
  std::atomic<int> opens{0};
  std::atomic<int> writes{0};
  std::atomic<int> restarts{0};
  std::atomic<int> resets{0};
  std::atomic<int> closes{0};
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> played;  // PCM of buffers played by PlayOne, in order
};

struct FakeWaveOptions {
  bool exists = true;
  bool acceptFormat = true;
  bool openSucceeds = true;
  bool prepareSucceeds = true;
  bool autoPlay = false;
  // Called in Write (writer's thread) with the 0-based index of the write.
  std::function<void(int index)> onWrite;
};

class FakeWaveDevice final : public host::WaveOutDevice {
 public:
  explicit FakeWaveDevice(FakeWaveOptions options = {},
                          std::shared_ptr<FakeWaveStats> stats = std::make_shared<FakeWaveStats>())
      : options_(std::move(options)), stats_(std::move(stats)) {}
  ~FakeWaveDevice() override { Close(); }

  FakeWaveStats& stats() { return *stats_; }
  const host::WaveFormat& format() const { return format_; }
  bool running() const { return open_ && !queue_.paused(); }
  void SetFailed(bool failed) { failed_ = failed; }

  // Manual mode: plays the buffer at the head of the queue if the device runs.
  // False when paused or nothing is queued.
  bool PlayOne() {
    if (!open_) return false;
    std::vector<std::uint8_t> pcm;
    const std::size_t bytes = static_cast<std::size_t>(format_.blockAlign()) * 4096;
    const std::size_t n = queue_.Consume(bytes, [&](const std::uint8_t* data, std::size_t count) {
      pcm.insert(pcm.end(), data, data + count);
    });
    if (n == 0) return false;
    std::lock_guard lock(stats_->mutex);
    stats_->played.push_back(std::move(pcm));
    return true;
  }

  // Manual mode: hands on up to `frames` frames of the queue (nothing while
  // paused) with aheadFrames held ahead of them, and tells the played
  // callback. Returns the frames taken from the queue.
  std::size_t PlayPeriod(std::size_t frames, std::uint32_t aheadFrames = 0) {
    if (!open_) return 0;
    const std::size_t block = static_cast<std::size_t>(format_.blockAlign());
    const std::size_t bytes =
        queue_.Consume(frames * block, [](const std::uint8_t*, std::size_t) {});
    const host::WavePlayed report{position_, static_cast<std::uint32_t>(bytes),
                                  static_cast<std::uint32_t>(aheadFrames * block)};
    position_ += bytes;
    if (played_ != nullptr) played_(context_, report);
    return bytes / block;
  }

  void SetPlayedCallback(host::WavePlayedCallback played) override { played_ = played; }
  bool DeviceExists() override { return options_.exists; }
  int CheckFormat(const host::WaveFormat&) override { return options_.acceptFormat ? 0 : 1; }
  int Open(const host::WaveFormat& format, host::WaveDoneCallback done, void* context) override {
    if (!options_.openSucceeds || open_) return 1;
    format_ = format;
    context_ = context;
    position_ = 0;
    queue_.SetCallback(done, context);
    queue_.SetPaused(false);
    queue_.Start();
    if (options_.autoPlay) {
      worker_ = std::thread([this] {
        while (queue_.WaitForWork())
          queue_.Consume(static_cast<std::size_t>(-1), [](const std::uint8_t*, std::size_t) {});
      });
    }
    open_ = true;
    ++stats_->opens;
    return 0;
  }
  int Prepare(host::WaveBuffer* buffer) override {
    if (!options_.prepareSucceeds) return 1;
    buffer->prepared = true;
    return 0;
  }
  int Unprepare(host::WaveBuffer* buffer) override {
    if (queue_.Holds(buffer)) return 1;
    buffer->prepared = false;
    return 0;
  }
  int Write(host::WaveBuffer* buffer) override {
    if (!open_ || !buffer->prepared) return 1;
    const int index = stats_->writes++;
    if (options_.onWrite) options_.onWrite(index);
    queue_.Push(buffer);
    return 0;
  }
  int Pause() override {
    queue_.SetPaused(true);
    return 0;
  }
  int Restart() override {
    ++stats_->restarts;
    queue_.SetPaused(false);
    return 0;
  }
  int Reset() override {
    ++stats_->resets;
    queue_.ResetAll();
    return 0;
  }
  int Close() override {
    if (!open_) return 1;
    queue_.Stop();
    if (worker_.joinable()) worker_.join();
    queue_.DropAll();
    open_ = false;
    ++stats_->closes;
    return 0;
  }
  bool Failed() const override { return failed_; }

 private:
  FakeWaveOptions options_;
  std::shared_ptr<FakeWaveStats> stats_;
  host::WaveQueue queue_;
  host::WaveFormat format_;
  std::thread worker_;
  host::WavePlayedCallback played_ = nullptr;
  void* context_ = nullptr;
  std::uint64_t position_ = 0;
  std::atomic<bool> open_{false};
  std::atomic<bool> failed_{false};
};

}  // namespace player::testing
