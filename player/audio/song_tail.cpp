#include "player/audio/song_tail.h"

#include <algorithm>

namespace player {
namespace {

// Ticks per second at a tempo, after the header's division: ticks per quarter
// note, or (bit 15 set) SMPTE frames per second times ticks per frame. A
// division of 0 counts as 480 ticks per quarter note, as the timeline does.
double TicksPerSecond(std::int32_t division, std::int32_t microsPerQuarter) {
  const auto bits = static_cast<std::uint16_t>(division);
  if ((bits & 0x8000) != 0) {
    const int framesPerSecond = -static_cast<std::int8_t>(bits >> 8);
    const int ticksPerFrame = bits & 0xFF;
    const double rate = framesPerSecond == 29 ? 29.97 : framesPerSecond;
    if (rate > 0 && ticksPerFrame > 0) return rate * ticksPerFrame;
    return 480.0 * 1e6 / 500000;
  }
  const double perQuarter = bits == 0 ? 480 : bits;
  return perQuarter * 1e6 / std::max(microsPerQuarter, 1);
}

// The tick of the last syllable that is not a stray one: syllables in time
// order, up to the first wait longer than the longest followed.
std::int32_t LastSyllableTick(const song::LyricTimeline& timeline) {
  std::vector<const song::LyricSyllable*> byTime;
  for (const song::LyricSyllable& s : timeline.Syllables()) byTime.push_back(&s);
  std::stable_sort(byTime.begin(), byTime.end(),
                   [](const auto* a, const auto* b) { return a->time < b->time; });
  std::int32_t lastTime = 0;
  std::int32_t lastTick = 0;
  for (const song::LyricSyllable* s : byTime) {
    if (s->time - lastTime > SongTail::kMaxSyllableGapHundredths) break;
    lastTime = s->time;
    lastTick = std::max(lastTick, s->tick);
  }
  return lastTick;
}

}  // namespace

SongTail SongTail::Of(const song::LyricTimeline& timeline) {
  SongTail tail;
  if (timeline.isLoaded == 0) return tail;
  const std::vector<song::TempoChange>& map = timeline.Tempos();
  // The timeline closes its map with the default tempo past the song's end;
  // the tail keeps the song's last tempo instead.
  std::size_t closing = map.size();
  for (std::size_t i = map.size(); i-- > 1;) {
    if (map[i].tick == timeline.endTick + 1 && map[i].microsPerQuarter == 500000) {
      closing = i;
      break;
    }
  }
  for (std::size_t i = 0; i < map.size(); ++i) {
    if (i == closing) continue;
    tail.tempos_.push_back({static_cast<double>(map[i].tick),
                            TicksPerSecond(timeline.division, map[i].microsPerQuarter)});
  }
  if (tail.tempos_.empty()) tail.tempos_.push_back({0, TicksPerSecond(timeline.division, 500000)});
  tail.endTick_ = tail.Advance(LastSyllableTick(timeline), kHoldSeconds);
  return tail;
}

double SongTail::Advance(double tick, double seconds) const {
  if (tempos_.empty()) return tick;
  // The pace in effect at tick: the last change at or before it.
  std::size_t i = 0;
  while (i + 1 < tempos_.size() && tempos_[i + 1].tick <= tick) ++i;
  while (seconds > 0) {
    const double rate = tempos_[i].ticksPerSecond;
    if (i + 1 >= tempos_.size()) return tick + seconds * rate;
    const double untilChange = (tempos_[i + 1].tick - tick) / rate;
    if (seconds < untilChange) return tick + seconds * rate;
    seconds -= untilChange;
    tick = tempos_[i + 1].tick;
    ++i;
  }
  return tick;
}

}  // namespace player
