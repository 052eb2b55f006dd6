#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// The measure of an audio output's sync offset: the moments at which the
// clicks of a metronome are heard (as the player's sound clock tells them)
// and the moments at which the singer pressed a key on each click heard. The
// offset is the median of press minus click, each press going with the click
// nearest to it (within half the time between clicks), once at least half of
// the clicks have their press. Times in microseconds of one clock. Any thread.
namespace app {

class Calibration {
 public:
  Calibration(std::int32_t clicks, std::int64_t intervalMicros);

  void ClickHeard(std::int32_t index, std::int64_t heardMicros);
  void Pressed(std::int64_t micros);

  // The offset in milliseconds, rounded; nothing while too few clicks have
  // their press.
  std::optional<std::int32_t> OffsetMs() const;
  // The clicks that have a press.
  std::int32_t Matched() const;
  std::int32_t Clicks() const { return clicks_; }

 private:
  std::vector<std::int64_t> DifferencesLocked() const;

  const std::int32_t clicks_;
  const std::int64_t intervalMicros_;
  mutable std::mutex mutex_;
  std::vector<std::optional<std::int64_t>> heard_;
  std::vector<std::int64_t> presses_;
};

}  // namespace app
