/*
 * Keeps the ring as a byte vector addressed by two ever-growing 64-bit positions, written_ and
 * read_, taken modulo the capacity, so Held is their difference and no wrap flag is needed; starts
 * wait in a fixed circular queue of positions.
 */
#include "host/playback_ring.h"

#include <algorithm>
#include <cstring>

namespace host {

void PlaybackRing::SetCapacity(std::size_t bytes) {
  bytes_.assign(bytes, 0);
  Reset();
}

void PlaybackRing::Reset() {
  written_ = read_ = 0;
  firstStart_ = startCount_ = 0;
}

std::size_t PlaybackRing::Write(const std::uint8_t* data, std::size_t count) {
  // With capacity 0 Room is 0, so the loop below never divides by zero.
  const std::size_t n = count < Room() ? count : Room();
  const std::size_t capacity = Capacity();
  for (std::size_t done = 0; done < n;) {
    const std::size_t at = static_cast<std::size_t>((written_ + done) % capacity);
    // Each copy stops at the vector's end: capacity 8, at 6 and 5 bytes copies 2, then 3 from
    // index 0.
    const std::size_t chunk = std::min(n - done, capacity - at);
    std::memcpy(bytes_.data() + at, data + done, chunk);
    done += chunk;
  }
  written_ += n;
  return n;
}

bool PlaybackRing::MarkStart(std::uintptr_t user) {
  if (startCount_ == kStarts) return false;
  starts_[(firstStart_ + startCount_) % kStarts] = Start{written_, user};
  ++startCount_;
  return true;
}

std::size_t PlaybackRing::Copy(std::uint8_t* out, std::size_t n) {
  const std::size_t capacity = Capacity();
  for (std::size_t done = 0; done < n;) {
    const std::size_t at = static_cast<std::size_t>((read_ + done) % capacity);
    const std::size_t chunk = std::min(n - done, capacity - at);
    std::memcpy(out + done, bytes_.data() + at, chunk);
    done += chunk;
  }
  read_ += n;
  return n;
}

}  // namespace host
