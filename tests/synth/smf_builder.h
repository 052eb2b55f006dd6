/*
 * Helpers that assemble Standard MIDI File bytes for tests. Smf writes the MThd header and wraps
 * each track body in an MTrk chunk through Chunk, while At, VarLen, Tempo, Track and kEndOfTrack
 * produce the bytes inside a track.
 */
#pragma once

// A tiny Standard MIDI File builder for tests: chunks are written with their
// lengths, track bodies as annotated raw bytes.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace synth::smf {

using Bytes = std::vector<std::uint8_t>;

// Writes the low seven bits last and puts each higher group in front with the continuation bit
// set. For example, 200 becomes 0x81 0x48, and 0 a single 0x00.
inline Bytes VarLen(std::uint32_t value) {
  Bytes out{static_cast<std::uint8_t>(value & 0x7F)};
  while (value >>= 7) {
    out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
  }
  return out;
}

inline void Append(Bytes& to, const Bytes& from) {
  to.insert(to.end(), from.begin(), from.end());
}

inline Bytes Append2(Bytes to, const Bytes& from) {
  Append(to, from);
  return to;
}

// UINT32_MAX means no override, so the body's real size is written. Any other value is written
// big-endian as given, to fake a wrong length.
inline Bytes Chunk(const char* id, const Bytes& body, std::uint32_t declared = UINT32_MAX) {
  std::uint32_t length =
      declared == UINT32_MAX ? static_cast<std::uint32_t>(body.size()) : declared;
  Bytes out(id, id + 4);
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(length >> shift));
  }
  Append(out, body);
  return out;
}

inline Bytes Smf(int format, int division, std::initializer_list<Bytes> tracks) {
  // Format and track count are 16-bit fields with a zero high byte, so only their low eight bits
  // survive.
  Bytes out = Chunk(
      "MThd", {0, static_cast<std::uint8_t>(format), 0, static_cast<std::uint8_t>(tracks.size()),
               static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division)});
  for (const Bytes& track : tracks) {
    Append(out, Chunk("MTrk", track));
  }
  return out;
}

inline const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

inline Bytes Track(std::initializer_list<Bytes> parts, bool endOfTrack = true) {
  Bytes out;
  for (const Bytes& part : parts) {
    Append(out, part);
  }
  if (endOfTrack) {
    Append(out, kEndOfTrack);
  }
  return out;
}

// delta, then the event's bytes.
inline Bytes At(std::uint32_t delta, Bytes event) {
  Bytes out = VarLen(delta);
  Append(out, event);
  return out;
}

// Only the low 24 bits of the value are written, big-endian.
inline Bytes Tempo(std::uint32_t microsecondsPerQuarter) {
  return {0xFF,
          0x51,
          0x03,
          static_cast<std::uint8_t>(microsecondsPerQuarter >> 16),
          static_cast<std::uint8_t>(microsecondsPerQuarter >> 8),
          static_cast<std::uint8_t>(microsecondsPerQuarter)};
}

}  // namespace synth::smf
