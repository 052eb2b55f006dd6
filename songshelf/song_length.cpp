/*
 * Works out a Standard MIDI File's playing time. It reads the header, looking through a RIFF RMID
 * wrapper when there is one, and walks every MTrk chunk into one shared Walk that keeps the latest
 * event tick and every tempo change. That tick is then converted to milliseconds through the
 * header's division and the tempo map. Because Walk is shared, tempo changes from any track apply
 * to all tracks, and the length is that of the longest track. A malformed event ends only its own
 * track's walk; whatever was gathered so far still counts.
 */
#include "songshelf/song_length.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "song/midi_bytes.h"

namespace songshelf {
namespace {

// This tempo applies until the first set-tempo event.
constexpr std::uint32_t kDefaultTempo = 500000;  // microseconds a quarter note: 120 a minute

struct Tempo {
  std::uint64_t tick = 0;
  std::uint32_t microsPerQuarter = kDefaultTempo;
};

// Shared by all tracks of the file.
struct Walk {
  std::uint64_t lastTick = 0;
  std::vector<Tempo> tempos;
};

// Steps over `count` bytes of the track; false when the track or file ends.
bool SkipIn(song::ByteSource& source, std::uint64_t count, std::size_t trackEnd) {
  // Keeps a skip from crossing the track's declared end into the next chunk.
  if (source.Position() + count > trackEnd) return false;
  return source.Skip(static_cast<std::size_t>(count)) == count;
}

// One track's events: the tick of the last one and the tempo changes.
void WalkTrack(song::ByteSource& source, std::size_t trackEnd, Walk& walk) {
  // Past the track end, next yields -1, so every reader stops at the chunk boundary.
  auto next = [&]() { return source.Position() < trackEnd ? source.ReadByte() : -1; };
  song::RunningStatus running;
  std::uint64_t tick = 0;
  while (source.Position() < trackEnd) {
    const song::VarLength delta = song::ReadVarLength(next, 4);
    if (!delta.complete) return;
    tick += delta.value;
    const int first = next();
    if (first < 0) return;
    // The tick is recorded before the event is decoded, so an event cut short still counts toward
    // the length.
    walk.lastTick = std::max(walk.lastTick, tick);
    if (first == song::kMetaEvent) {
      const int type = next();
      const song::VarLength length = song::ReadVarLength(next, 4);
      if (type < 0 || !length.complete) return;
      if (type == song::kMetaTempo && length.value == 3) {
        std::uint32_t micros = 0;
        if (!song::ReadFixed(next, 3, song::ByteOrder::BigEndian, micros)) return;
        // A tempo of 0 is not recorded, so the previous tempo stays in force.
        if (micros != 0) walk.tempos.push_back({tick, micros});
      } else if (type == song::kMetaEndOfTrack) {
        // Bytes after End of Track are left to the caller, which skips to the chunk's end.
        return;
      } else if (!SkipIn(source, length.value, trackEnd)) {
        return;
      }
    } else if (first == song::kSysEx || first == song::kSysExEscape) {
      const song::VarLength length = song::ReadVarLength(next, 4);
      if (!length.complete || !SkipIn(source, length.value, trackEnd)) return;
    } else if (first >= 0xF1) {
      if (!SkipIn(source, static_cast<std::uint64_t>(song::SystemCommonDataBytes(first)), trackEnd))
        return;
    } else {
      // A data byte reuses the previous status; a resolved status of 0 ends this track's walk.
      const int status = running.Resolve(first);
      if (status == 0) return;
      // A running-status event's first byte was its first data byte.
      const int more = song::ChannelDataBytes(status) - (first < 0x80 ? 1 : 0);
      if (!SkipIn(source, static_cast<std::uint64_t>(more), trackEnd)) return;
    }
  }
}

std::uint64_t Milliseconds(const Walk& walk, std::uint32_t division) {
  // For example, division 0xE728 gives fps 25 (from -0x19) and 0x28 = 40 ticks a frame, so 1000
  // ticks a second; a last tick of 5000 gives 5000 ms.
  if ((division & 0x8000) != 0) {
    // SMPTE time: frames a second (as a negative byte) and ticks a frame.
    const int fps = -static_cast<std::int8_t>(division >> 8);
    const std::uint64_t perSecond =
        static_cast<std::uint64_t>(std::max(fps, 1)) * (division & 0xFF);
    return perSecond == 0 ? 0 : walk.lastTick * 1000 / perSecond;
  }
  // A division of 0 gives a length of 0 instead of dividing by zero.
  if (division == 0) return 0;
  std::vector<Tempo> tempos = walk.tempos;
  // Changes from all tracks are put in tick order. At equal ticks the later-collected change wins,
  // because the earlier one gets a zero-length span.
  std::stable_sort(tempos.begin(), tempos.end(),
                   [](const Tempo& a, const Tempo& b) { return a.tick < b.tick; });
  long double micros = 0;
  Tempo current;
  for (const Tempo& change : tempos) {
    // Changes at or after the last event cannot affect the length.
    if (change.tick >= walk.lastTick) break;
    // Each span is timed at the tempo in force before the change. With division 480, 500000 µs
    // until tick 960, then 250000 until tick 1920, the total is 1000000 + 500000 µs, which gives
    // 1500 ms.
    micros +=
        static_cast<long double>(change.tick - current.tick) * current.microsPerQuarter / division;
    current = change;
  }
  micros +=
      static_cast<long double>(walk.lastTick - current.tick) * current.microsPerQuarter / division;
  return static_cast<std::uint64_t>(micros / 1000);
}

}  // namespace

std::optional<std::uint32_t> SongLengthMs(song::ByteSource& source) {
  auto next = [&]() { return source.ReadByte(); };
  song::ChunkHeader header;
  if (!song::ReadChunkName(next, header.id)) return std::nullopt;
  // A RIFF file must be entered as RMID and its inner chunk header read; otherwise the 4 bytes
  // after the name are the chunk length, big-endian.
  if (header.Is("RIFF")) {
    if (song::EnterRmidData(source) != song::RmidEntry::Entered ||
        !song::ReadChunkHeader(next, song::ByteOrder::BigEndian, header))
      return std::nullopt;
  } else if (!song::ReadFixed(next, 4, song::ByteOrder::BigEndian, header.length)) {
    return std::nullopt;
  }
  // The header needs at least 6 bytes: format, track count and division.
  if (!header.Is("MThd") || header.length < 6) return std::nullopt;
  std::uint32_t format = 0, tracks = 0, division = 0;
  if (!song::ReadFixed(next, 2, song::ByteOrder::BigEndian, format) ||
      !song::ReadFixed(next, 2, song::ByteOrder::BigEndian, tracks) ||
      !song::ReadFixed(next, 2, song::ByteOrder::BigEndian, division))
    return std::nullopt;
  // Header bytes beyond the 6 that were read are skipped.
  source.Skip(header.length - 6);
  Walk walk;
  while (song::ReadChunkHeader(next, song::ByteOrder::BigEndian, header)) {
    // The end is fixed before walking, so the next header is read at the chunk boundary even when
    // the walk stopped early. Chunks other than MTrk are skipped whole.
    const std::size_t end = source.Position() + header.length;
    if (header.Is("MTrk")) WalkTrack(source, end, walk);
    if (source.Position() < end) source.Skip(end - source.Position());
    if (source.AtEnd()) break;
  }
  // The length is clamped to the uint32 range.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(
      Milliseconds(walk, division), std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::uint32_t> SongFileLengthMs(const std::string& path) {
  song::ByteSource source = song::ByteSource::FromFile(path);
  if (!source.IsOpen()) return std::nullopt;
  return SongLengthMs(source);
}

}  // namespace songshelf
