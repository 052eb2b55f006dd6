#include "song/lyric_timeline.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "song/midi_bytes.h"

namespace song {
namespace {

constexpr std::int32_t kDefaultTempo = 500000;  // 120 quarter notes a minute
// Ticks per quarter note assumed for the lyrics' times when the header gives 0
// (or an SMPTE division with 0 ticks per frame): the times are then those of a
// 480-tick file, so the animations still move; synchronisation goes by ticks
// and does not care (the synthesizer assumes its own division for playback).
constexpr std::int64_t kLyricTimesDivisionWhenNone = 480;
// Ticks stay below this so that endTick + 1 still fits the 32-bit fields.
constexpr std::int64_t kMaxTick = std::numeric_limits<std::int32_t>::max() - 1;
// A text keeps at most this many bytes; the rest of a longer event is read
// and dropped.
constexpr std::size_t kMaxTextBytes = 255;
// The index counter below which a later track's earlier lyrics restart the list.
constexpr std::uint32_t kRestartLimit = 50;

}  // namespace

// One pass over the stream. Every primitive that takes bytes counts them in
// trackBytesRead, which keeps the event loop in step with the chunk length.
// At the end of the stream every primitive yields 0 and the loops stop.
class LyricTimeline::Reader {
 public:
  Reader(ByteSource& source, LyricTimeline& timeline) : source_(source), timeline_(timeline) {}

  // Header and tracks; returns false when no complete "MThd" header was found.
  bool ReadFile();

  std::uint32_t nextIndex = 2;
  std::int32_t channelLastNoteTick[16] = {};

 private:
  bool ended() const { return source_.AtEnd(); }

  std::uint64_t readVarLength();
  int readEvent();
  std::size_t readText(std::uint64_t length);
  std::uint32_t readByte();
  // readByte as the shared MIDI readers take it: -1 at the end.
  int nextByte();
  std::uint32_t readWord16();
  std::uint32_t readWord32();

  void AppendSyllable();

  ByteSource& source_;
  LyricTimeline& timeline_;
  std::int64_t trackBytesRead = 0;
  RunningStatus runningStatus;
  std::int64_t trackTick = 0;
  // One event's text: up to kMaxTextBytes bytes and a NUL.
  std::array<char, kMaxTextBytes + 1> text_{};
};

std::uint32_t LyricTimeline::Reader::readByte() {
  ++trackBytesRead;
  int b = source_.ReadByte();
  return b < 0 ? 0 : static_cast<std::uint32_t>(b);
}

int LyricTimeline::Reader::nextByte() {
  const std::uint32_t b = readByte();
  return ended() ? -1 : static_cast<int>(b);
}

std::uint32_t LyricTimeline::Reader::readWord16() {
  std::uint32_t high = readByte();
  return (high << 8) | readByte();
}

std::uint32_t LyricTimeline::Reader::readWord32() {
  std::uint32_t high = readWord16();
  return (high << 16) | readWord16();
}

std::uint64_t LyricTimeline::Reader::readVarLength() {
  return ReadVarLength([this] { return nextByte(); }).value;
}

// Takes length bytes, keeps the first kMaxTextBytes and NUL-terminates them;
// returns how many were kept.
std::size_t LyricTimeline::Reader::readText(std::uint64_t length) {
  std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(length, kMaxTextBytes));
  for (std::uint64_t i = 0; i < length; ++i) {
    std::uint32_t b = readByte();
    if (ended()) break;
    if (i < kMaxTextBytes) text_[i] = static_cast<char>(b);
  }
  text_[kept] = '\0';
  return kept;
}

void LyricTimeline::Reader::AppendSyllable() {
  auto& syllables = timeline_.syllables_;
  // Restart rule: lyrics of a later track that begin before the entry ahead of
  // the last one replace what the earlier tracks gave (their texts were
  // something else, a title or instrument names), unless there were many.
  if (syllables.size() >= 2 && trackTick < syllables[syllables.size() - 2].tick &&
      nextIndex < kRestartLimit) {
    syllables.resize(1);
    nextIndex = 0;
  }
  LyricSyllable syllable;
  syllable.text.assign(text_.data(), std::strlen(text_.data()));
  std::replace(syllable.text.begin(), syllable.text.end(), '\r', '/');
  syllable.tick = static_cast<std::int32_t>(trackTick);
  syllable.index = static_cast<std::int32_t>(nextIndex++);
  syllables.push_back(std::move(syllable));
}

int LyricTimeline::Reader::readEvent() {
  std::uint64_t delta = readVarLength();
  trackTick = std::min<std::int64_t>(trackTick + static_cast<std::int64_t>(delta), kMaxTick);
  std::uint32_t status = readByte();
  if (ended()) return 0;

  if (status == kMetaEvent) {
    std::uint32_t type = readByte();
    std::uint64_t length = readVarLength();
    std::size_t kept = readText(length);
    // An event cut off by the end of the stream is dropped.
    if (ended()) return 0;
    const auto* data = reinterpret_cast<const unsigned char*>(text_.data());
    if (type == kMetaTempo) {
      // A tempo event with fewer than three bytes, or a tempo of 0, is ignored:
      // the tempo in force continues.
      if (kept >= 3) {
        std::int32_t tempo = (data[0] << 16) | (data[1] << 8) | data[2];
        if (tempo > 0) {
          timeline_.tempos_.push_back({tempo, static_cast<std::int32_t>(trackTick)});
        }
      }
    } else if (type == 0x01 || type == 0x05) {
      // "@" opens karaoke information tags (@K, @L, @T, @I, @V), not lyrics.
      if (data[0] != '@') AppendSyllable();
    }
    return 0;
  }

  if (status == kSysEx) {
    // System exclusive: everything up to and including the closing 0xF7.
    while (readByte() != kSysExEscape && !ended()) {
    }
    return 0;
  }

  if (status == kSysExEscape) {
    // An escape (or a continued system-exclusive packet): a length and that
    // many bytes, as the file format defines it.
    std::uint64_t length = readVarLength();
    for (std::uint64_t i = 0; i < length && !ended(); ++i) readByte();
    return 0;
  }

  // Nothing resets the running status at a track start, so it carries over
  // from the last track.
  const bool hasStatusByte = status >= 0x80;
  status = static_cast<std::uint32_t>(runningStatus.Resolve(static_cast<int>(status)));
  if (hasStatusByte) readByte();  // the first data byte
  if (status >= 0x80 && status < 0xF0 && ChannelDataBytes(static_cast<int>(status)) == 2) {
    readByte();  // for a note, the velocity; a note-on of velocity 0 counts as well
    if (ended()) return 0;
    const std::uint32_t kind = status & 0xF0;
    if (kind == 0x80 || kind == 0x90) {
      channelLastNoteTick[status & 0x0F] = static_cast<std::int32_t>(trackTick);
    }
  }
  return 0;
}

bool LyricTimeline::Reader::ReadFile() {
  auto next = [this] { return nextByte(); };
  char id[4];
  ReadChunkName(next, id);
  if (!ended() && std::memcmp(id, "RIFF", 4) == 0) {
    if (EnterRmidData(source_) != RmidEntry::Entered) return false;
    ReadChunkName(next, id);
  }
  if (ended() || std::memcmp(id, "MThd", 4) != 0) return false;
  // The header length is not needed (the header is taken as its usual 6 bytes).
  readWord32();
  const std::uint32_t format = readWord16();
  std::uint32_t trackCount = readWord16();
  timeline_.division = static_cast<std::int32_t>(readWord16());
  if (ended()) return false;

  // A format 2 file holds independent sequences that play one after another:
  // each sequence's ticks go on from the end of the one before, as the
  // synthesizer counts them, so that the lyrics stay in step with the music.
  std::int64_t sequenceStart = 0;
  for (std::uint32_t track = 0; track < trackCount && !ended();) {
    trackTick = sequenceStart;
    ChunkHeader chunk;
    ReadChunkHeader(next, ByteOrder::BigEndian, chunk);
    // The file format lets other chunk types appear among the tracks; readers
    // are to step over them. Only a well-formed name counts as such a chunk:
    // anything else (a track read out of step) is taken for a track as it is.
    if (!chunk.Is("MTrk") && chunk.HasChunkName()) {
      source_.Skip(chunk.length);
      continue;
    }
    ++track;
    trackBytesRead = 0;
    // No seek to the chunk's end: an event that runs past the length is read
    // whole and the next chunk follows wherever the stream then stands.
    while (trackBytesRead < chunk.length && !ended()) readEvent();
    if (format == 2) sequenceStart = trackTick;
  }
  return true;
}

LyricTimeline::LyricTimeline(const std::string& songPath, std::string_view firstText) {
  ByteSource source = ByteSource::FromFile(songPath);
  Read(source, firstText);
}

LyricTimeline::LyricTimeline(std::span<const std::uint8_t> bytes, std::string_view firstText) {
  ByteSource source = ByteSource::FromMemory(bytes);
  Read(source, firstText);
}

LyricTimeline::LyricTimeline(ByteSource source, std::string_view firstText) {
  Read(source, firstText);
}

void LyricTimeline::Read(ByteSource& source, std::string_view firstText) {
  if (!source.IsOpen()) return;
  tempos_.push_back({kDefaultTempo, 0});
  // The caller's first text, then a line break before the song's own lyrics.
  syllables_.push_back({std::string(firstText.substr(0, firstText.find('\0'))), 0, 0, 0, 0});
  syllables_.push_back({"/", 1, 0, 0, 0});

  Reader reader(source, *this);
  if (!reader.ReadFile()) return;
  truncated_ = source.AtEnd();
  syllableCount = reader.nextIndex;

  std::int32_t last = 0;
  for (std::int32_t tick : reader.channelLastNoteTick) last = std::max(last, tick);
  for (const LyricSyllable& syllable : syllables_) last = std::max(last, syllable.tick);
  endTick = last;
  tempos_.push_back({kDefaultTempo, endTick + 1});

  ComputeTimes();
  isLoaded = 1;
}

void LyricTimeline::ComputeTimes() {
  std::stable_sort(tempos_.begin(), tempos_.end(),
                   [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  constexpr std::int64_t kMaxTime = std::numeric_limits<std::int32_t>::max();

  std::int64_t quarter = division;
  if (division & 0x8000) {
    // SMPTE: the top byte is minus the frames per second (24, 25, 29 for 29.97
    // drop-frame, 30), the low byte the ticks per frame; ticks are then a fixed
    // fraction of a second and the tempo map plays no part.
    std::int64_t framesPer100s = 256 - (division >> 8);
    framesPer100s = framesPer100s == 29 ? 2997 : framesPer100s * 100;
    std::int64_t ticksPerFrame = division & 0xFF;
    if (ticksPerFrame != 0) {
      for (LyricSyllable& syllable : syllables_) {
        std::int64_t time = std::int64_t{syllable.tick} * 10000 / (framesPer100s * ticksPerFrame);
        syllable.time = static_cast<std::int32_t>(std::min(time, kMaxTime));
      }
      return;
    }
    quarter = 0;
  }
  if (quarter == 0) quarter = kLyricTimesDivisionWhenNone;

  // elapsed[i]: sum of ticks x microseconds per quarter from tick 0 up to the
  // tick of tempo entry i (at most 2^31 ticks x 2^24 us: fits 64 bits).
  std::vector<std::int64_t> elapsed(tempos_.size(), 0);
  for (std::size_t i = 1; i < tempos_.size(); ++i) {
    elapsed[i] = elapsed[i - 1] + std::int64_t{tempos_[i].tick - tempos_[i - 1].tick} *
                                      tempos_[i - 1].microsPerQuarter;
  }
  for (LyricSyllable& syllable : syllables_) {
    // The last tempo entry at or before the syllable's tick is in force there.
    auto after = std::upper_bound(
        tempos_.begin(), tempos_.end(), syllable.tick,
        [](std::int32_t tick, const TempoChange& tempo) { return tick < tempo.tick; });
    std::size_t i = static_cast<std::size_t>(after - tempos_.begin()) - 1;
    std::int64_t sum =
        elapsed[i] + std::int64_t{syllable.tick - tempos_[i].tick} * tempos_[i].microsPerQuarter;
    // microseconds = sum / quarter; hundredths = microseconds / 10000.
    syllable.time = static_cast<std::int32_t>(std::min(sum / (quarter * 10000), kMaxTime));
  }
}

LyricSyllable* LyricTimeline::FirstSyllable() {
  return syllables_.empty() ? nullptr : &syllables_.front();
}

const LyricSyllable* LyricTimeline::Next(const LyricSyllable* syllable) const {
  if (syllable == nullptr || syllables_.empty()) return nullptr;
  std::size_t i = static_cast<std::size_t>(syllable - syllables_.data());
  return i + 1 < syllables_.size() ? &syllables_[i + 1] : nullptr;
}

const LyricSyllable* LyricTimeline::Prev(const LyricSyllable* syllable) const {
  if (syllable == nullptr || syllables_.empty()) return nullptr;
  std::size_t i = static_cast<std::size_t>(syllable - syllables_.data());
  return i > 0 && i < syllables_.size() ? &syllables_[i - 1] : nullptr;
}

LyricSyllable* LyricTimeline::Next(const LyricSyllable* syllable) {
  return const_cast<LyricSyllable*>(std::as_const(*this).Next(syllable));
}

LyricSyllable* LyricTimeline::Prev(const LyricSyllable* syllable) {
  return const_cast<LyricSyllable*>(std::as_const(*this).Prev(syllable));
}

}  // namespace song
