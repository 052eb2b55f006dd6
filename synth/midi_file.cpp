#include "synth/midi_file.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <queue>
#include <string>
#include <utility>

#include "song/midi_bytes.h"

namespace synth {
namespace {

constexpr std::int64_t kDefaultTempo = 500000;  // 120 beats per minute
// A file whose division is zero has no timing of its own; it still plays, at
// a common resolution, rather than being refused (ticks, which the lyrics
// follow, do not depend on it; the lyric timeline assumes its own division for
// the times it shows).
constexpr std::int64_t kPlaybackDivisionWhenNone = 96;
constexpr std::int64_t kMaxTick = std::numeric_limits<std::int32_t>::max();

// Reads bytes of one region (the file, a RIFF chunk, a track chunk): never
// more than the region's declared length, and never past the end of the data.
class Region {
  // The bytes of the region as the shared MIDI readers take them.
  struct NextByte {
    Region* region;
    int operator()() const { return region->Byte(); }
  };
  NextByte ByteReader() { return {this}; }

 public:
  Region(song::ByteSource& source, std::uint64_t length) : source_(&source), left_(length) {}
  Region(Region& parent, std::uint64_t length) : parent_(&parent), left_(length) {}

  int Byte() {
    if (left_ == 0) {
      return -1;
    }
    int c = parent_ != nullptr ? parent_->Byte() : source_->ReadByte();
    if (c < 0) {
      left_ = 0;
      return -1;
    }
    --left_;
    return c;
  }

  // False when the region ended first.
  bool Skip(std::uint64_t count) {
    for (; count > 0; --count) {
      if (Byte() < 0) {
        return false;
      }
    }
    return true;
  }

  void SkipRest() {
    while (Byte() >= 0) {
    }
  }

  bool ReadU16BE(std::uint32_t* value) {
    return song::ReadFixed(ByteReader(), 2, song::ByteOrder::BigEndian, *value);
  }
  bool ReadU32BE(std::uint32_t* value) {
    return song::ReadFixed(ByteReader(), 4, song::ByteOrder::BigEndian, *value);
  }
  bool ReadId(char (&id)[4]) { return song::ReadChunkName(ByteReader(), id); }
  bool ReadChunkHeader(song::ChunkHeader& header) {
    return song::ReadChunkHeader(ByteReader(), song::ByteOrder::BigEndian, header);
  }

  // A variable-length quantity of at most four bytes (at most 0x0FFFFFFF);
  // false on a fifth continuation byte: the track is garbage from there.
  bool ReadVarLen(std::uint32_t* value) {
    const song::VarLength number = song::ReadVarLength(ByteReader(), 4);
    if (!number.complete) return false;
    *value = static_cast<std::uint32_t>(number.value);
    return true;
  }

 private:
  song::ByteSource* source_ = nullptr;
  Region* parent_ = nullptr;
  std::uint64_t left_;
};

// The events of every track, read one track after another into one store
// that grows in small blocks (no copy of what is there as it grows): each
// track is a range of it. Ticks are absolute within the track.
struct TrackRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::int64_t endTick = 0;  // end-of-track, or the last delta read
};

using EventStore = std::deque<MidiEvent>;

MidiEventType ChannelEventType(int status) {
  switch (status & 0xF0) {
    case 0x80:
      return MidiEventType::NoteOff;
    case 0x90:
      return MidiEventType::NoteOn;
    case 0xA0:
      return MidiEventType::KeyPressure;
    case 0xB0:
      return MidiEventType::Control;
    case 0xC0:
      return MidiEventType::Program;
    case 0xD0:
      return MidiEventType::ChannelPressure;
    default:
      return MidiEventType::PitchBend;
  }
}

// Each reader of one event returns false where the track stops: at its end,
// or where the data ends or turns to garbage.

// A meta event, after its 0xFF: a tempo goes into the store, the rest is
// stepped over; end-of-track stops the track.
bool ReadMetaEvent(Region& chunk, std::int64_t tick, EventStore& store) {
  int type = chunk.Byte();
  std::uint32_t length = 0;
  if (type < 0 || !chunk.ReadVarLen(&length) || type == song::kMetaEndOfTrack) {
    return false;
  }
  if (type == song::kMetaTempo && length >= 3) {
    int t0 = chunk.Byte();
    int t1 = chunk.Byte();
    int t2 = chunk.Byte();
    if (t2 < 0) {
      return false;
    }
    MidiEvent e;
    e.type = MidiEventType::Tempo;
    e.channel = static_cast<std::uint8_t>(t0);
    e.a = static_cast<std::uint8_t>(t1);
    e.b = static_cast<std::uint8_t>(t2);
    e.tick = static_cast<std::int32_t>(tick);
    store.push_back(e);
    length -= 3;
  }
  return chunk.Skip(length);
}

// A channel event whose first byte is c, with running status.
bool ReadChannelEvent(Region& chunk, int c, song::RunningStatus& running, std::int64_t tick,
                      EventStore& store) {
  const int status = running.Resolve(c);
  if (status == 0) {
    return true;  // a data byte with no status to run on: skip it
  }
  const int first = c & 0x80 ? chunk.Byte() : c;
  if (first < 0) {
    return false;
  }
  MidiEvent e;
  e.type = ChannelEventType(status);
  e.channel = static_cast<std::uint8_t>(status & 0x0F);
  e.a = static_cast<std::uint8_t>(first & 0x7F);
  if (song::ChannelDataBytes(status) == 2) {
    int second = chunk.Byte();
    if (second < 0) {
      return false;
    }
    e.b = static_cast<std::uint8_t>(second & 0x7F);
  }
  e.tick = static_cast<std::int32_t>(tick);
  store.push_back(e);
  return true;
}

// One event after its delta time, c being its first byte.
bool ReadEvent(Region& chunk, int c, song::RunningStatus& running, std::int64_t tick,
               EventStore& store) {
  if (c == song::kMetaEvent) {
    return ReadMetaEvent(chunk, tick, store);
  }
  if (c == song::kSysEx || c == song::kSysExEscape) {
    std::uint32_t length = 0;
    return chunk.ReadVarLen(&length) && chunk.Skip(length);
  }
  if (c > 0xF0) {
    return chunk.Skip(static_cast<std::uint64_t>(song::SystemCommonDataBytes(c)));
  }
  return ReadChannelEvent(chunk, c, running, tick, store);
}

// Reads one MTrk chunk's events into the store. Stops at end-of-track, at the
// end of the chunk, or where the data ends or turns to garbage; what was read
// is kept.
TrackRange ReadTrack(Region& chunk, EventStore& store) {
  TrackRange track;
  track.begin = store.size();
  std::int64_t tick = 0;
  song::RunningStatus running;  // kept across meta and sysex events
  for (;;) {
    std::uint32_t delta = 0;
    if (!chunk.ReadVarLen(&delta)) {
      break;
    }
    tick = std::min(tick + delta, kMaxTick);
    track.endTick = tick;
    const int c = chunk.Byte();
    if (c < 0 || !ReadEvent(chunk, c, running, tick, store)) {
      break;
    }
  }
  track.end = store.size();
  return track;
}

// Converts ticks to sample frames: over the tempo map for a metrical
// division, at a fixed rate for an SMPTE one.
class Clock {
 public:
  Clock(std::uint32_t division, std::int32_t sampleRate) : rate_(sampleRate > 0 ? sampleRate : 0) {
    int fps = -static_cast<std::int8_t>(division >> 8);
    int ticksPerFrame = static_cast<int>(division & 0xFF);
    if (division & 0x8000) {
      if (fps > 0 && ticksPerFrame > 0) {
        smpte_ = true;
        // 29 stands for 29.97 frames per second (30000/1001).
        ticksPerSecondNum_ =
            fps == 29 ? 30000LL * ticksPerFrame : static_cast<std::int64_t>(fps) * ticksPerFrame;
        ticksPerSecondDen_ = fps == 29 ? 1001 : 1;
      } else {
        ppq_ = kPlaybackDivisionWhenNone;
      }
    } else {
      ppq_ = division != 0 ? division : kPlaybackDivisionWhenNone;
    }
  }

  // Sample frame of an event at `tick`; events must come in tick order.
  std::int64_t At(std::int64_t tick) const {
    __int128 frames;
    if (smpte_) {
      frames = static_cast<__int128>(tick) * rate_ * ticksPerSecondDen_ / ticksPerSecondNum_;
    } else {
      // Microseconds times ppq, accumulated exactly over the tempo changes.
      std::int64_t scaled = segmentScaled_ + (tick - segmentTick_) * tempo_;
      frames = static_cast<__int128>(scaled) * rate_ / (static_cast<__int128>(ppq_) * 1000000);
    }
    // At most 2^31 ticks of 2^24 microseconds: far inside 64 bits.
    return static_cast<std::int64_t>(
        std::min<__int128>(frames, std::numeric_limits<std::int64_t>::max()));
  }

  void SetTempo(std::int64_t tick, std::int64_t microsecondsPerQuarter) {
    segmentScaled_ += (tick - segmentTick_) * tempo_;
    segmentTick_ = tick;
    tempo_ = microsecondsPerQuarter;
  }

 private:
  std::int64_t rate_;
  bool smpte_ = false;
  std::int64_t ppq_ = kPlaybackDivisionWhenNone;
  std::int64_t ticksPerSecondNum_ = 1;
  std::int64_t ticksPerSecondDen_ = 1;
  std::int64_t tempo_ = kDefaultTempo;
  std::int64_t segmentTick_ = 0;
  std::int64_t segmentScaled_ = 0;
};

// Merges the tracks into `events` in tick order; events at the same tick
// keep the order of their tracks, and their order within a track.
void MergeTracks(const EventStore& store, const std::vector<TrackRange>& tracks,
                 std::vector<MidiEvent>& events) {
  // The next event of each track that has one, smallest (tick, track) on top.
  using Next = std::pair<std::int32_t, std::size_t>;
  std::priority_queue<Next, std::vector<Next>, std::greater<>> next;
  std::vector<std::size_t> position(tracks.size());
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    position[t] = tracks[t].begin;
    if (position[t] < tracks[t].end) next.push({store[position[t]].tick, t});
  }
  while (!next.empty()) {
    const std::size_t t = next.top().second;
    next.pop();
    // A track's events in a row until another track's event comes first.
    const std::int32_t limit =
        next.empty() ? std::numeric_limits<std::int32_t>::max() : next.top().first;
    const bool yields = !next.empty() && next.top().second < t;
    std::size_t& at = position[t];
    do {
      events.push_back(store[at++]);
    } while (at < tracks[t].end &&
             (store[at].tick < limit || (store[at].tick == limit && !yields)));
    if (at < tracks[t].end) next.push({store[at].tick, t});
  }
}

// Gives every event its output sample frame: 0 up to the first note-on, then
// the time since it, with every wait between two events longer than
// kMaxEventGapSeconds shortened to that. The reason the song cannot be
// played when it would last longer than kMaxSongSeconds; "" otherwise.
std::string StampTimes(std::uint32_t division, std::int32_t sampleRate, MidiSong& song) {
  std::vector<MidiEvent>& events = song.events;
  std::size_t firstNote = events.size();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].type == MidiEventType::NoteOn && events[i].b > 0) {
      firstNote = i;
      break;
    }
  }
  const std::int64_t rate = std::max(sampleRate, 1);
  const std::int64_t maxGap = kMaxEventGapSeconds * rate;
  Clock clock(division, sampleRate);
  std::int64_t start = 0;     // the first note's frame on the song's own clock
  std::int64_t removed = 0;   // frames taken out of long waits so far
  std::int64_t previous = 0;  // the previous event's time as played
  std::int64_t longestGap = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    MidiEvent& e = events[i];
    const std::int64_t at = clock.At(e.tick);
    const std::int64_t tempo = (std::int64_t{e.channel} << 16) | (e.a << 8) | e.b;
    if (e.type == MidiEventType::Tempo && tempo > 0) {
      // A zero tempo would put the rest of the song at one instant; it is
      // ignored, and the tempo before it stays.
      clock.SetTempo(e.tick, tempo);
    }
    if (i == firstNote) start = at;
    std::int64_t time = i < firstNote ? 0 : at - start - removed;
    if (time - previous > maxGap) {
      longestGap = std::max(longestGap, time - previous);
      ++song.shortenedGaps;
      removed += time - previous - maxGap;
      time = previous + maxGap;
    }
    if (time > kMaxSongSeconds * rate) {
      return "lasts longer than " + std::to_string(kMaxSongSeconds / 3600) +
             " hours, the most a song may last";
    }
    e.time = static_cast<std::int32_t>(time);
    previous = time;
  }
  song.longestGapSeconds = longestGap / rate;
  return {};
}

// Reads the SMF that starts at the current position of `file` (just after
// the "MThd" id).
host::Result<MidiSong> ReadSmf(Region& file, std::int32_t sampleRate) {
  MidiSong song;
  std::uint32_t headerLength = 0, format = 0, trackCount = 0, division = 0;
  if (!file.ReadU32BE(&headerLength) || headerLength < 6 || !file.ReadU16BE(&format) ||
      !file.ReadU16BE(&trackCount) || !file.ReadU16BE(&division) || !file.Skip(headerLength - 6)) {
    return host::Error{"damaged MIDI header"};
  }
  song.format = static_cast<int>(format);

  EventStore store;
  std::vector<TrackRange> tracks;
  while (tracks.size() < trackCount) {
    song::ChunkHeader header;
    if (!file.ReadChunkHeader(header)) {
      break;
    }
    Region chunk(file, header.length);
    if (header.Is("MTrk")) {
      tracks.push_back(ReadTrack(chunk, store));
    }
    chunk.SkipRest();
  }
  song.tracksRead = static_cast<int>(tracks.size());
  if (tracks.empty()) {
    return host::Error{"no track in MIDI file"};
  }
  if (format == 2) {
    // Each sequence starts where the one before ended.
    std::int64_t offset = 0;
    for (const TrackRange& track : tracks) {
      for (std::size_t i = track.begin; i < track.end; ++i) {
        store[i].tick = static_cast<std::int32_t>(std::min(store[i].tick + offset, kMaxTick));
      }
      offset = std::min(offset + track.endTick, kMaxTick);
    }
  }
  song.events.reserve(store.size() + 1);
  MergeTracks(store, tracks, song.events);
  store = EventStore();
  if (std::string why = StampTimes(division, sampleRate, song); !why.empty()) {
    return host::Error{why};
  }

  MidiEvent end;
  end.type = MidiEventType::EndOfSong;
  if (!song.events.empty()) {
    end.time = song.events.back().time;
    end.tick = song.events.back().tick;
  }
  song.events.push_back(end);
  return song;
}

// The SMF in the "data" chunk of a RIFF RMID file, whose "RIFF" is read.
host::Result<MidiSong> ReadRmid(song::ByteSource& source, Region& file, std::int32_t sampleRate) {
  std::uint32_t length = 0;
  switch (song::EnterRmidData(source, &length)) {
    case song::RmidEntry::NotRmid:
      return host::Error{"RIFF file is not RMID"};
    case song::RmidEntry::NoDataChunk:
      return host::Error{"RMID file has no data chunk"};
    case song::RmidEntry::Entered:
      break;
  }
  Region chunk(file, length);
  char inner[4];
  if (!chunk.ReadId(inner) || !std::equal(inner, inner + 4, "MThd")) {
    return host::Error{"RMID data chunk holds no MIDI file"};
  }
  return ReadSmf(chunk, sampleRate);
}

}  // namespace

host::Result<MidiSong> ReadMidiFile(song::ByteSource& source, std::int32_t sampleRate) {
  if (!source.IsOpen()) {
    return host::Error{"cannot open MIDI file"};
  }
  Region file(source, std::numeric_limits<std::uint64_t>::max());
  char id[4];
  if (!file.ReadId(id)) {
    return host::Error{"not a MIDI file (too short)"};
  }
  if (!std::equal(id, id + 4, "MThd") && !std::equal(id, id + 4, "RIFF")) {
    return host::Error{"not a MIDI file (no MThd header)"};
  }
  host::Result<MidiSong> song = std::equal(id, id + 4, "MThd") ? ReadSmf(file, sampleRate)
                                                               : ReadRmid(source, file, sampleRate);
  if (song) song->truncated = source.AtEnd();
  return song;
}

}  // namespace synth
