#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace song {

// The largest song file read. Real songs, karaoke files included, have a few
// hundred kilobytes at most; the synthesizer keeps every event of a song in
// memory (12 bytes for each event, which can take 2 bytes of the file).
inline constexpr std::uint64_t kMaxSongFileBytes = std::uint64_t{16} << 20;

// A forward-only stream of bytes, read one at a time, from a file (through the
// C library's buffered stream, never the whole file at once) or from a memory
// buffer that the caller keeps alive. The MIDI readers take their bytes from
// here, so tests and fuzzers can feed them arrays.
// Not thread-safe; one reader at a time.
class ByteSource {
 public:
  // Opens a song file for binary reading: a regular file of at most
  // kMaxSongFileBytes, opened without waiting (a FIFO or a device is refused
  // at once). IsOpen() tells whether that worked; when it did not, *why (when
  // given) says why in a few words ("No such file or directory", "is a
  // folder", "larger than 16 MiB", ...).
  static ByteSource FromFile(const std::string& path, std::string* why = nullptr);
  // Reads the bytes in place; they must outlive the source.
  static ByteSource FromMemory(std::span<const std::uint8_t> bytes);

  ByteSource(ByteSource&&) noexcept = default;
  ByteSource& operator=(ByteSource&&) noexcept = default;
  ~ByteSource() = default;

  bool IsOpen() const { return file_ != nullptr || memory_ != nullptr; }

  // The next byte (0..255), or -1 once the stream has ended; the end is then
  // also reported by AtEnd(). Reading past the end keeps returning -1.
  int ReadByte();

  // True once a read has met the end of the stream (or a read error).
  bool AtEnd() const { return atEnd_; }

  // Number of bytes returned so far.
  std::size_t Position() const { return position_; }

  // Steps over up to count bytes; returns how many were skipped.
  std::size_t Skip(std::size_t count);

 private:
  ByteSource() = default;

  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, FileCloser> file_;
  const std::uint8_t* memory_ = nullptr;
  std::size_t size_ = 0;
  std::size_t position_ = 0;
  bool atEnd_ = false;
};

}  // namespace song
