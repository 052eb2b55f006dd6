#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The sound card's own buffer, as the SDL wave output keeps it: a fixed ring
// of PCM bytes between the queue of written buffers and the audio stream,
// which remembers where each buffer's sound begins so that its start can be
// told when it is played rather than when it was taken from the queue.
// Not thread-safe: its owner serialises the calls.
namespace host {

class PlaybackRing {
 public:
  // Capacity in bytes (0 while unset); Reset empties it.
  void SetCapacity(std::size_t bytes);
  std::size_t Capacity() const { return bytes_.size(); }
  std::size_t Held() const { return static_cast<std::size_t>(written_ - read_); }
  std::size_t Room() const { return Capacity() - Held(); }
  void Reset();

  // Appends at most Room() bytes; returns how many were taken.
  std::size_t Write(const std::uint8_t* data, std::size_t count);
  // The next byte written begins the sound of the buffer whose user value
  // this is. False (nothing noted) when too many starts wait already.
  bool MarkStart(std::uintptr_t user);
  // Moves up to `count` held bytes to `out`, calling started(user) for every
  // buffer whose first byte is among them, in order. Returns the bytes moved.
  template <typename Started>
  std::size_t Read(std::uint8_t* out, std::size_t count, Started&& started);

 private:
  struct Start {
    std::uint64_t at = 0;  // position of the buffer's first byte
    std::uintptr_t user = 0;
  };
  static constexpr std::size_t kStarts = 64;

  std::size_t Copy(std::uint8_t* out, std::size_t count);

  std::vector<std::uint8_t> bytes_;
  std::uint64_t written_ = 0;  // bytes ever written and read: positions
  std::uint64_t read_ = 0;
  std::array<Start, kStarts> starts_{};
  std::size_t firstStart_ = 0;
  std::size_t startCount_ = 0;
};

template <typename Started>
std::size_t PlaybackRing::Read(std::uint8_t* out, std::size_t count, Started&& started) {
  const std::size_t n = count < Held() ? count : Held();
  while (startCount_ > 0 && starts_[firstStart_].at < read_ + n) {
    started(starts_[firstStart_].user);
    firstStart_ = (firstStart_ + 1) % kStarts;
    --startCount_;
  }
  return Copy(out, n);
}

}  // namespace host
