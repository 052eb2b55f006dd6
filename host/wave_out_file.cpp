/*
 * Runs its own thread, which takes each written buffer from a WaveQueue as soon as the queue is
 * unpaused and not empty. The thread appends the buffer's PCM to a WAV file or descriptor, or
 * drops it when there is neither, and then reports the buffer played. Open writes a 44-byte
 * header. Close stops and joins that thread, drops what is still queued and, when the descriptor
 * can seek, rewrites the header with the bytes actually written. After the first write failure
 * nothing more reaches the file, but buffers are still reported.
 */
#include "host/wave_out_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host/wave_out_queue.h"

namespace host {
namespace {

// Least significant byte first: 0x12345678 is stored as 78 56 34 12.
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
  // Close returns 1 at once on a device that is not open, so destroying one that never opened does
  // nothing more.
  ~FileWaveOut() override { Close(); }

  bool DeviceExists() override { return true; }

  int CheckFormat(const WaveFormat& format) override {
    const bool bitsOk = format.bitsPerSample == 8 || format.bitsPerSample == 16;
    return bitsOk && format.channels >= 1 && format.channels <= 2 && format.sampleRate > 0 ? 0 : 1;
  }

  int Open(const WaveFormat& format, WaveDoneCallback done, void* context) override {
    // Refused while already open; CheckFormat takes 8 or 16 bits, mono or stereo, and any positive
    // rate.
    if (open_ || CheckFormat(format) != 0) return 1;
    fd_ = options_.fd;
    ownsFd_ = false;
    // A given fd wins over wavPath and stays the caller's to close; with neither, fd_ stays -1 and
    // the thread still reports every buffer while writing nothing.
    if (fd_ < 0 && !options_.wavPath.empty()) {
      fd_ = ::open(options_.wavPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY,
                   0666);
      if (fd_ < 0) {
        std::fprintf(stderr, "audio: cannot write %s: %s\n", options_.wavPath.c_str(),
                     std::strerror(errno));
        return 1;
      }
      ownsFd_ = true;
    }
    format_ = format;
    dataBytes_ = 0;
    writeFailed_ = false;
    const std::uint64_t align = static_cast<std::uint64_t>(format.blockAlign());
    // The limit keeps to whole frames, so the data never ends mid-frame: the default 4294967259
    // with 16-bit stereo (4-byte frames) becomes 4294967256.
    maxDataBytes_ = std::min(options_.maxDataBytes, kMaxWavDataBytes) / align * align;
    if (fd_ >= 0) {
      // A pipe cannot go back to the header: it says "length unknown" at once.
      // (Nor can a file opened for appending, where every write goes last.)
      const off_t at = ::lseek(fd_, 0, SEEK_CUR);
      const int flags = ::fcntl(fd_, F_GETFL);
      seekable_ = at >= 0 && flags >= 0 && (flags & O_APPEND) == 0;
      // The header goes where the descriptor stands now, which need not be offset 0, and Close
      // rewrites it at that same offset.
      headerOffset_ = seekable_ ? at : 0;
      // When seekable, the header carries sizes of zero for now, so a file left unfinished claims
      // no data; otherwise it carries the unknown-length marker, which is never corrected.
      const std::uint8_t* header = Header(!seekable_);
      WriteData(header, kHeaderBytes, false);
    }
    written_ = 0;
    queue_.SetCallback(done, context);
    queue_.SetPaused(false);
    // Start clears the stopped flag left by an earlier Close; without it, the new thread's
    // WaitForWork would return false at once and the thread would end.
    queue_.Start();
    worker_ = std::thread([this] { Run(); });
    open_ = true;
    return 0;
  }

  int Prepare(WaveBuffer* buffer) override { return queue_.Prepare(buffer); }
  int Unprepare(WaveBuffer* buffer) override { return queue_.Unprepare(buffer); }

  int Write(WaveBuffer* buffer) override {
    // A buffer that is already queued is refused, so the same buffer is never linked into the list
    // twice.
    if (!open_ || buffer == nullptr || !buffer->prepared || queue_.Holds(buffer)) return 1;
    // written_ is used only here, on the writer thread, so the index needs no lock.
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
    // Stop wakes the thread out of WaitForWork; joining before the header rewrite means dataBytes_
    // no longer changes when Header reads it.
    queue_.Stop();
    worker_.join();
    // Whatever the thread had not taken is unlinked without a report.
    queue_.DropAll();
    if (fd_ >= 0) {
      // The sizes of what was written; a failed rewrite leaves the sizes of
      // an empty file or of a stream, which never claim more than is there.
      if (seekable_) {
        const std::uint8_t* header = Header(false);
        // pwrite leaves the descriptor's offset where the data ended.
        if (::pwrite(fd_, header, kHeaderBytes, headerOffset_) !=
            static_cast<ssize_t>(kHeaderBytes)) {
          ReportFailure(std::strerror(errno));
        }
      }
      // Close still returns 0 when the rewrite or close fails; the failure is told only through
      // ReportFailure.
      if (ownsFd_ && ::close(fd_) != 0) ReportFailure(std::strerror(errno));
      fd_ = -1;
    }
    open_ = false;
    return 0;
  }

  bool Failed() const override { return writeFailed_; }

 private:
  static constexpr std::size_t kHeaderBytes = 44;

  // The device's thread: append each buffer to the file and report it.
  void Run() {
    while (queue_.WaitForWork()) {
      // With no byte limit, one Consume takes everything queued until a pause or an empty queue,
      // reporting each buffer after its bytes are written. The sink, and so the blocking write,
      // runs under the queue's lock.
      queue_.Consume(static_cast<std::size_t>(-1), [this](const std::uint8_t* data, std::size_t n) {
        if (fd_ >= 0) WriteData(data, n, true);
      });
    }
  }

  // Appends bytes unless the file has failed; PCM counts towards the data
  // size, and stops at the format's limit.
  void WriteData(const std::uint8_t* data, std::size_t n, bool pcm) {
    if (writeFailed_) return;
    // The limit is checked on the whole chunk before any byte goes out: with 900 of 1000 allowed
    // bytes written, a 200-byte buffer is refused entirely and the data ends at 900.
    if (pcm && dataBytes_ + n > maxDataBytes_) {
      ReportFailure("a WAV file holds at most " +
                    (options_.maxDataBytes >= kMaxWavDataBytes
                         ? std::string("4 GiB")
                         : std::to_string(maxDataBytes_) + " bytes") +
                    " of sound");
      return;
    }
    while (n > 0) {
      const ssize_t done = ::write(fd_, data, n);
      // An interrupted write is retried, and a short write continues from where it stopped; only
      // bytes actually written count towards dataBytes_.
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) {
        ReportFailure(done < 0 ? std::strerror(errno) : "nothing written");
        return;
      }
      data += done;
      n -= static_cast<std::size_t>(done);
      if (pcm) dataBytes_ += static_cast<std::uint64_t>(done);
    }
  }

  void ReportFailure(const std::string& why) {
    // Only the first failure is told; the flag is atomic because the thread's writes and Close's
    // rewrite can both arrive here.
    if (writeFailed_.exchange(true)) return;
    if (options_.onFailure) {
      options_.onFailure(why);
    } else {
      std::fprintf(stderr, "audio: cannot write %s: %s\n",
                   options_.wavPath.empty() ? "the WAV file" : options_.wavPath.c_str(),
                   why.c_str());
    }
  }

  // RIFF header of a PCM WAV file with the sizes of the data written so far,
  // or those of a stream of unknown length.
  const std::uint8_t* Header(bool unknownLength) {
    // The casts lose no bits, because dataBytes_ stays within maxDataBytes_ (at most 4294967259),
    // so 36 + data fits in 32 bits. For example, 1000 bytes of data give a RIFF size of 1036.
    const std::uint32_t data = unknownLength ? 0xFFFFFFFFu : static_cast<std::uint32_t>(dataBytes_);
    // The header is built in header_, which each call overwrites; each caller writes it out before
    // the next call.
    std::uint8_t* header = header_;
    std::memcpy(header, "RIFF", 4);
    PutLe32(header + 4, unknownLength ? 0xFFFFFFFFu : 36 + data);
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
    return header;
  }

  FileWaveOutOptions options_;
  WaveQueue queue_;
  std::thread worker_;
  int fd_ = -1;
  bool ownsFd_ = false;
  bool seekable_ = false;
  off_t headerOffset_ = 0;
  WaveFormat format_;
  std::uint8_t header_[kHeaderBytes] = {};
  std::uint64_t dataBytes_ = 0;  // worker thread while open
  std::uint64_t maxDataBytes_ = kMaxWavDataBytes;
  // The index handed to onWrite; it goes back to 0 at each Open.
  std::uint32_t written_ = 0;
  std::atomic<bool> writeFailed_{false};
  bool open_ = false;
};

}  // namespace

std::unique_ptr<WaveOutDevice> CreateFileWaveOut(FileWaveOutOptions options) {
  return std::make_unique<FileWaveOut>(std::move(options));
}

}  // namespace host
