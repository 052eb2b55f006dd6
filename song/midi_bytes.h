#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "song/byte_source.h"

// The low-level pieces of a Standard MIDI File, shared by every reader of one
// (the lyric timeline, the song information scan, the synthesizer's event
// list): variable-length numbers, chunk headers, the RIFF RMID wrapper,
// running status and the length of each kind of event. What a reader makes of
// the events, and how far it trusts a file, stays with that reader.
//
// The readers take their bytes from a callable that returns the next byte
// (0..255), or -1 once the bytes have ended.
namespace song {

inline constexpr int kMetaEvent = 0xFF;
inline constexpr int kSysEx = 0xF0;
// An escape, or the continuation of a system-exclusive message in packets.
inline constexpr int kSysExEscape = 0xF7;
inline constexpr int kMetaEndOfTrack = 0x2F;
inline constexpr int kMetaTempo = 0x51;

// A variable-length number saturates here instead of wrapping, however many
// bytes continue it; no MIDI quantity (at most 4 bytes, 0x0FFFFFFF) comes near
// it, and an offset plus this never wraps 64 bits.
inline constexpr std::uint64_t kMaxVarLength = std::uint64_t{1} << 40;

struct VarLength {
  std::uint64_t value = 0;
  std::uint64_t bytes = 0;  // bytes taken
  // False when the bytes ended, or maxBytes were taken, before a byte with a
  // clear top bit closed the number; value then holds what was read.
  bool complete = false;
};

// A variable-length number: 7 bits a byte, most significant group first, every
// byte but the last with its top bit set. At most maxBytes bytes are taken.
template <typename NextByte>
VarLength ReadVarLength(NextByte&& nextByte,
                        std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max()) {
  VarLength number;
  while (number.bytes < maxBytes) {
    const int b = nextByte();
    if (b < 0) break;
    ++number.bytes;
    number.value =
        std::min((number.value << 7) | static_cast<std::uint64_t>(b & 0x7F), kMaxVarLength);
    if ((b & 0x80) == 0) {
      number.complete = true;
      break;
    }
  }
  return number;
}

// A chunk's 8-byte header: a four-character name, then the length of its
// body, big-endian in a MIDI file and little-endian in a RIFF file.
struct ChunkHeader {
  char id[4] = {};
  std::uint32_t length = 0;

  bool Is(const char* name) const { return std::memcmp(id, name, 4) == 0; }
  // Four printable ASCII characters, as the name of a real chunk has.
  bool HasChunkName() const {
    return std::all_of(std::begin(id), std::end(id), [](char c) { return c >= 0x20 && c <= 0x7E; });
  }
};

enum class ByteOrder { BigEndian, LittleEndian };

// Reads four bytes of name; false when the bytes end first (the name then
// holds what was read, zeros after it).
template <typename NextByte>
bool ReadChunkName(NextByte&& nextByte, char (&id)[4]) {
  for (int i = 0; i < 4; ++i) {
    const int b = nextByte();
    if (b < 0) {
      std::fill(id + i, id + 4, '\0');
      return false;
    }
    id[i] = static_cast<char>(b);
  }
  return true;
}

// Reads an unsigned number of `count` bytes (at most 4) in the given order;
// false when the bytes end first.
template <typename NextByte>
bool ReadFixed(NextByte&& nextByte, int count, ByteOrder order, std::uint32_t& value) {
  std::uint32_t v = 0;
  for (int i = 0; i < count; ++i) {
    const int b = nextByte();
    if (b < 0) return false;
    v = order == ByteOrder::LittleEndian ? v | (static_cast<std::uint32_t>(b) << (8 * i))
                                         : (v << 8) | static_cast<std::uint32_t>(b);
  }
  value = v;
  return true;
}

// Name and length; false when the bytes end inside the header.
template <typename NextByte>
bool ReadChunkHeader(NextByte&& nextByte, ByteOrder order, ChunkHeader& header) {
  header.length = 0;
  return ReadChunkName(nextByte, header.id) && ReadFixed(nextByte, 4, order, header.length);
}

enum class RmidEntry {
  Entered,      // the source stands at the body of the "data" chunk
  NotRmid,      // a RIFF file of another form (or cut short before its form)
  NoDataChunk,  // the chunks ended without a "data" chunk
};

// A RIFF MIDI file (.rmi) carries the Standard MIDI File as the body of its
// "data" chunk. Called once "RIFF" is read: reads the RIFF length and the
// "RMID" form, then steps over chunks (padded to an even length) up to the
// "data" chunk, whose length goes to *dataLength when given.
RmidEntry EnterRmidData(ByteSource& source, std::uint32_t* dataLength = nullptr);

// Remembers the last status byte, so that an event may leave it out and begin
// with its first data byte.
class RunningStatus {
 public:
  // The status of an event whose first byte is `first`: that byte when it is
  // a status byte (which is then remembered), the remembered one otherwise,
  // 0 when there is none yet.
  int Resolve(int first) {
    if (first >= 0x80) status_ = first;
    return status_;
  }

 private:
  int status_ = 0;
};

// Data bytes of a channel event (status 0x80..0xEF): 1 for a program change
// or channel pressure, 2 for the rest.
inline int ChannelDataBytes(int status) {
  const int kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Data bytes that follow a system common status byte (0xF1..0xFE, system
// exclusive and meta excepted). They do not belong in a file, but some files
// have them.
inline int SystemCommonDataBytes(int status) {
  switch (status) {
    case 0xF1:
    case 0xF3:
      return 1;
    case 0xF2:
      return 2;
    default:
      return 0;
  }
}

}  // namespace song
