/*
 * Builds byte streams from a size-checked regular file or from a caller's buffer, and hands their
 * bytes out one at a time. Once a read runs dry, atEnd_ stays set, so later reads return -1
 * without touching the file again; Skip goes through ReadByte and so keeps the same position and
 * end bookkeeping.
 */
#include "song/byte_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/regular_file.h"

namespace song {

// When opening fails, the returned source has neither file_ nor memory_, so IsOpen() is false.
ByteSource ByteSource::FromFile(const std::string& path, std::string* why) {
  ByteSource source;
  host::RegularFile file(path);
  std::string error = file.error();
  if (file.ok() && file.size() > kMaxSongFileBytes) {
    error = "larger than " + host::DescribeSize(kMaxSongFileBytes);
  } else if (file.ok()) {
    // Release hands over the descriptor; if fdopen fails, no FILE owns it, so it is closed here.
    const int fd = file.Release();
    source.file_.reset(::fdopen(fd, "rb"));
    if (source.file_ == nullptr) {
      error = std::strerror(errno);
      ::close(fd);
    }
  }
  if (why != nullptr) *why = error;
  return source;
}

ByteSource ByteSource::FromMemory(std::span<const std::uint8_t> bytes) {
  ByteSource source;
  // An empty buffer is still an open (and immediately ended) stream.
  static const std::uint8_t kEmpty = 0;
  // kEmpty gives a non-null pointer, so IsOpen() holds for an empty span; with size_ 0, the first
  // ReadByte ends the stream.
  source.memory_ = bytes.empty() ? &kEmpty : bytes.data();
  source.size_ = bytes.size();
  return source;
}

int ByteSource::ReadByte() {
  if (atEnd_) {
    return -1;
  }
  if (memory_ != nullptr) {
    if (position_ >= size_) {
      atEnd_ = true;
      return -1;
    }
    return memory_[position_++];
  }
  if (file_ == nullptr) {
    atEnd_ = true;
    return -1;
  }
  int c = std::fgetc(file_.get());
  if (c == EOF) {
    atEnd_ = true;
    return -1;
  }
  ++position_;
  return c;
}

// Stops early at the end: Skip(10) with 3 bytes left returns 3 and leaves AtEnd() true.
std::size_t ByteSource::Skip(std::size_t count) {
  std::size_t skipped = 0;
  while (skipped < count && ReadByte() >= 0) {
    ++skipped;
  }
  return skipped;
}

}  // namespace song
