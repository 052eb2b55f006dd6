#include "host/wave_out_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host/wave_out_queue.h"

namespace host {
namespace {

void PutLe32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutLe16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

class FileWaveOut final : public WaveOutDevice {
 public:
  explicit FileWaveOut(FileWaveOutOptions options) : options_(std::move(options)) {}
  ~FileWaveOut() override { Close(); }

  bool DeviceExists() override { return true; }

  int CheckFormat(const WaveFormat& format) override {
    const bool bitsOk = format.bitsPerSample == 8 || format.bitsPerSample == 16;
    return bitsOk && format.channels >= 1 && format.channels <= 2 && format.sampleRate > 0 ? 0 : 1;
  }

  int Open(const WaveFormat& format, WaveDoneCallback done, void* context) override {
    if (open_ || CheckFormat(format) != 0) return 1;
    if (!options_.wavPath.empty()) {
      file_ = std::fopen(options_.wavPath.c_str(), "wb");
      if (file_ == nullptr) {
        std::fprintf(stderr, "audio: cannot write %s: %s\n", options_.wavPath.c_str(),
                     std::strerror(errno));
        return 1;
      }
      format_ = format;
      dataBytes_ = 0;
      WriteHeader();
    }
    written_ = 0;
    queue_.SetCallback(done, context);
    queue_.SetPaused(false);
    queue_.Start();
    worker_ = std::thread([this] { Run(); });
    open_ = true;
    return 0;
  }

  int Prepare(WaveBuffer* buffer) override { return queue_.Prepare(buffer); }
  int Unprepare(WaveBuffer* buffer) override { return queue_.Unprepare(buffer); }

  int Write(WaveBuffer* buffer) override {
    if (!open_ || buffer == nullptr || !buffer->prepared || queue_.Holds(buffer)) return 1;
    if (options_.onWrite) options_.onWrite(written_);
    ++written_;
    queue_.Push(buffer);
    return 0;
  }

  int Pause() override {
    queue_.SetPaused(true);
    return 0;
  }

  int Restart() override {
    queue_.SetPaused(false);
    return 0;
  }

  int Reset() override {
    if (!open_) return 1;
    queue_.ResetAll();
    return 0;
  }

  int Close() override {
    if (!open_) return 1;
    queue_.Stop();
    worker_.join();
    queue_.DropAll();
    if (file_ != nullptr) {
      WriteHeader();
      if (std::fclose(file_) != 0) {
        std::fprintf(stderr, "audio: cannot write %s: %s\n", options_.wavPath.c_str(),
                     std::strerror(errno));
      }
      file_ = nullptr;
    }
    open_ = false;
    return 0;
  }

  bool Failed() const override { return writeFailed_; }

 private:
  // The device's thread: append each buffer to the file and report it.
  void Run() {
    while (queue_.WaitForWork()) {
      queue_.Consume(static_cast<std::size_t>(-1), [this](const std::uint8_t* data, std::size_t n) {
        if (file_ == nullptr) return;
        if (std::fwrite(data, 1, n, file_) != n && !writeFailed_.exchange(true)) {
          std::fprintf(stderr, "audio: cannot write %s: %s\n", options_.wavPath.c_str(),
                       std::strerror(errno));
        }
        dataBytes_ += n;
      });
    }
  }

  // RIFF header of a PCM WAV file; rewritten with the real sizes at Close.
  void WriteHeader() {
    std::uint8_t header[44];
    const std::uint32_t data =
        dataBytes_ > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<std::uint32_t>(dataBytes_);
    std::memcpy(header, "RIFF", 4);
    PutLe32(header + 4, 36 + data);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe32(header + 16, 16);
    PutLe16(header + 20, 1);  // PCM
    PutLe16(header + 22, static_cast<std::uint32_t>(format_.channels));
    PutLe32(header + 24, static_cast<std::uint32_t>(format_.sampleRate));
    PutLe32(header + 28, static_cast<std::uint32_t>(format_.bytesPerSecond()));
    PutLe16(header + 32, static_cast<std::uint32_t>(format_.blockAlign()));
    PutLe16(header + 34, static_cast<std::uint32_t>(format_.bitsPerSample));
    std::memcpy(header + 36, "data", 4);
    PutLe32(header + 40, data);
    if (std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(header, 1, sizeof header, file_) != sizeof header ||
        std::fseek(file_, 0, SEEK_END) != 0) {
      writeFailed_ = true;
    }
  }

  FileWaveOutOptions options_;
  WaveQueue queue_;
  std::thread worker_;
  std::FILE* file_ = nullptr;
  WaveFormat format_;
  std::uint64_t dataBytes_ = 0;  // worker thread while open
  std::uint32_t written_ = 0;
  std::atomic<bool> writeFailed_{false};
  bool open_ = false;
};

}  // namespace

std::unique_ptr<WaveOutDevice> CreateFileWaveOut(FileWaveOutOptions options) {
  return std::make_unique<FileWaveOut>(std::move(options));
}

}  // namespace host
