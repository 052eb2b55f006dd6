#pragma once

#include <cstdint>
#include <vector>

#include "song/lyric_timeline.h"

// What a song's clock does after its last note. The synthesizer's ticks end
// with the music, but a karaoke song may hold syllables after it (a last
// word sung over the fade) or have no notes at all: the lyrics must still be
// shown in time. The tail says how the ticks go on at the song's own tempo
// map after the music, and until which tick the song lasts: a second of song
// time after its last syllable, so that the last syllable is seen sung.
// Syllables after a wait of more than a minute are left out, as the
// synthesizer shortens such waits between notes. Immutable; any thread.
namespace player {

class SongTail {
 public:
  // No tail: the song ends with its music.
  SongTail() = default;
  // The tail of a song read into a lyric timeline.
  static SongTail Of(const song::LyricTimeline& timeline);

  bool empty() const { return tempos_.empty(); }
  // The tick the song lasts to (at least its last syllable's); -1 when empty.
  double EndTick() const { return endTick_; }
  // The tick reached `seconds` after `tick` at the song's tempo; tick itself
  // when empty.
  double Advance(double tick, double seconds) const;

  // The longest wait between two syllables that is still followed.
  static constexpr std::int32_t kMaxSyllableGapHundredths = 60 * 100;
  // Song time after the last syllable.
  static constexpr double kHoldSeconds = 1.0;

 private:
  struct Pace {
    double tick = 0;            // from which it applies
    double ticksPerSecond = 0;  // > 0
  };
  std::vector<Pace> tempos_;
  double endTick_ = -1;
};

}  // namespace player
