/*
 * Pairs the moments clicks were heard with key-press moments under one mutex and reduces the pairs
 * to a median offset. ClickHeard and Pressed may be called from different threads. OffsetMs and
 * Matched each rebuild the pairing from scratch under the lock, so the answer always reflects
 * every time recorded so far.
 */
#include "app/calibration.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace app {

// Clamping both values to at least 1 gives heard_ at least one slot and keeps the half-interval
// distance test meaningful.
Calibration::Calibration(std::int32_t clicks, std::int64_t intervalMicros)
    : clicks_(std::max(clicks, 1)),
      intervalMicros_(std::max<std::int64_t>(intervalMicros, 1)),
      heard_(static_cast<std::size_t>(clicks_)) {}

void Calibration::ClickHeard(std::int32_t index, std::int64_t heardMicros) {
  // Indices outside 0..clicks_-1 are dropped. A repeated index overwrites the earlier time.
  if (index < 0 || index >= clicks_) return;
  std::lock_guard lock(mutex_);
  heard_[static_cast<std::size_t>(index)] = heardMicros;
}

void Calibration::Pressed(std::int64_t micros) {
  std::lock_guard lock(mutex_);
  presses_.push_back(micros);
}

// Each heard click takes the nearest press not taken yet, within half the
// time between clicks: a press that comes late for one click is still
// nearer to it than to the next.
std::vector<std::int64_t> Calibration::DifferencesLocked() const {
  std::vector<std::int64_t> differences;
  std::vector<bool> taken(presses_.size(), false);
  for (const std::optional<std::int64_t>& heard : heard_) {
    if (!heard) continue;
    std::size_t best = presses_.size();
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < presses_.size(); ++i) {
      const std::int64_t distance = std::llabs(presses_[i] - *heard);
      // Example: with an interval of 600000, a click at 1000000 and presses at 1250000 and
      // 1320000, only the first press is within 300000, so the difference is +250000.
      if (!taken[i] && distance * 2 <= intervalMicros_ && distance < bestDistance) {
        best = i;
        bestDistance = distance;
      }
    }
    if (best == presses_.size()) continue;
    taken[best] = true;
    differences.push_back(presses_[best] - *heard);
  }
  return differences;
}

std::optional<std::int32_t> Calibration::OffsetMs() const {
  std::lock_guard lock(mutex_);
  std::vector<std::int64_t> differences = DifferencesLocked();
  // With 16 clicks, at least 8 matched presses are needed.
  if (differences.empty() || 2 * differences.size() < static_cast<std::size_t>(clicks_)) {
    return std::nullopt;
  }
  std::sort(differences.begin(), differences.end());
  const std::size_t middle = differences.size() / 2;
  const double median = differences.size() % 2 != 0
                            ? static_cast<double>(differences[middle])
                            : (differences[middle - 1] + differences[middle]) / 2.0;
  // Example: the sorted differences 40000, 60000, 70000 and 90000 average their middle pair to
  // 65000, which is returned as 65. lround takes 65.5 to 66 and -65.5 to -66.
  return static_cast<std::int32_t>(std::lround(median / 1000.0));
}

std::int32_t Calibration::Matched() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::int32_t>(DifferencesLocked().size());
}

}  // namespace app
