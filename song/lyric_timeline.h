#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "song/byte_source.h"

// The lyric timeline of a Standard MIDI File (karaoke .kar files and plain
// MIDI files alike, bare or in a RIFF RMID file): every text and lyric event as a syllable with its
// MIDI tick and its time, read in one pass. The karaoke screen builds one per song on the frame
// thread and walks it every frame; after construction only the syllables' screenY changes.
namespace song {

// One syllable. Line and paragraph marks ("/" and "\") stay in the text; the
// display interprets them.
struct LyricSyllable {
  // The event's bytes (narrow, Windows-1252 in practice), at most 255, up to
  // the first NUL, with every carriage return (0x0D) replaced by '/'.
  std::string text;
  // The index counter when the entry was appended; an animation phase only.
  std::int32_t index = 0;
  // Absolute MIDI tick, counted from the start of the event's own track.
  std::int32_t tick = 0;
  // Elapsed time at tick in hundredths of a second, accumulated over the
  // tempo map.
  std::int32_t time = 0;
  // Vertical screen position of the syllable's line; not set by the reader,
  // owned by the display.
  std::int32_t screenY = 0;
};

// One entry of the tempo map.
struct TempoChange {
  std::int32_t microsPerQuarter = 500000;  // microseconds per quarter note, > 0
  std::int32_t tick = 0;                   // from which it applies
};

class LyricTimeline {
 public:
  // Reads the file at songPath (UTF-8). firstText becomes the text of the
  // first syllable (the version line). A file that cannot be opened leaves the
  // timeline empty and not loaded.
  LyricTimeline(const std::string& songPath, std::string_view firstText);
  // Reads the bytes, which need to live only during the call.
  LyricTimeline(std::span<const std::uint8_t> bytes, std::string_view firstText);
  // Reads whatever the source delivers, from its current position.
  LyricTimeline(ByteSource source, std::string_view firstText);

  LyricTimeline(const LyricTimeline&) = delete;
  LyricTimeline& operator=(const LyricTimeline&) = delete;

  // 1 when the source began with a complete header chunk whose identifier is
  // "MThd" (or is a RIFF RMID file whose "data" chunk does). A file that ends early (inside a
  // track, or with fewer tracks than its header announces) still counts as loaded and keeps the
  // syllables read up to that point: a cut-off karaoke file still shows its lyrics. IsTruncated()
  // tells that case apart.
  std::int32_t isLoaded = 0;
  // The index counter after the last track; it restarts at 0 when a later
  // track's lyrics begin earlier (see the restart rule in the reader), so it
  // can be smaller than the number of syllables.
  std::uint32_t syllableCount = 0;
  // Largest tick of any note-on or note-off event (all 16 channels) or syllable.
  std::int32_t endTick = 0;
  // Ticks per quarter note as found in the header (unsigned 16-bit). A value
  // with bit 15 set is an SMPTE division: frames per second (the negated top
  // byte) and ticks per frame (the low byte); tempo events then do not change
  // times. A division of 0 (or 0 ticks per frame) gives the times of a
  // 480-tick file.
  std::int32_t division = 0;

  // The stream ended before everything the header announced was read.
  bool IsTruncated() const { return truncated_; }

  // Syllables in reading order (with several lyric tracks not sorted by tick).
  // When the file could be opened, the first is the caller's first text and
  // the list is never empty. Addresses stay valid for the timeline's life.
  std::vector<LyricSyllable>& Syllables() { return syllables_; }
  const std::vector<LyricSyllable>& Syllables() const { return syllables_; }

  // The first syllable, or nullptr when there is none.
  LyricSyllable* FirstSyllable();
  // Neighbours of a syllable of this timeline; nullptr past either end.
  LyricSyllable* Next(const LyricSyllable* syllable);
  LyricSyllable* Prev(const LyricSyllable* syllable);
  const LyricSyllable* Next(const LyricSyllable* syllable) const;
  const LyricSyllable* Prev(const LyricSyllable* syllable) const;

  // The tempo map, sorted by tick (stable: the later of two entries at one tick
  // wins): the default 500000 at tick 0, every tempo event of every track with
  // a non-zero tempo, and a closing 500000 at endTick + 1.
  const std::vector<TempoChange>& Tempos() const { return tempos_; }

 private:
  class Reader;

  void Read(ByteSource& source, std::string_view firstText);
  void ComputeTimes();

  std::vector<LyricSyllable> syllables_;
  std::vector<TempoChange> tempos_;
  bool truncated_ = false;
};

}  // namespace song
