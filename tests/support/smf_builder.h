#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

// Builds small Standard MIDI Files for tests, so that each case reads as the
// events it holds rather than as a wall of bytes. Two ways to write a track:
// a Track built event by event (meta events by name), or Events() of raw parts,
// each part a delta time and an event's bytes (At()).
namespace smf {

using Bytes = std::vector<std::uint8_t>;

inline void PutVarLength(Bytes& out, std::uint64_t value) {
  std::uint8_t groups[10];
  int n = 0;
  do {
    groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(groups[--n] | 0x80);
  out.push_back(groups[0]);
}

inline Bytes VarLen(std::uint64_t value) {
  Bytes out;
  PutVarLength(out, value);
  return out;
}

inline void PutWord32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void PutWord32LE(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void Append(Bytes& to, const Bytes& from) {
  to.insert(to.end(), from.begin(), from.end());
}

inline Bytes Append2(Bytes to, const Bytes& from) {
  Append(to, from);
  return to;
}

// A chunk: its name, its length (the body's size unless declared otherwise),
// its body.
inline Bytes Chunk(const char* id, const Bytes& body,
                   std::optional<std::uint32_t> declared = std::nullopt) {
  Bytes out(id, id + 4);
  PutWord32(out, declared.value_or(static_cast<std::uint32_t>(body.size())));
  Append(out, body);
  return out;
}

// The header chunk ("MThd", length 6).
inline Bytes Header(int format, int trackCount, int division) {
  return Chunk("MThd",
               {0, static_cast<std::uint8_t>(format), static_cast<std::uint8_t>(trackCount >> 8),
                static_cast<std::uint8_t>(trackCount), static_cast<std::uint8_t>(division >> 8),
                static_cast<std::uint8_t>(division)});
}

// The events of one track chunk; every event takes its delta time first.
class Track {
 public:
  Track& Raw(std::initializer_list<int> bytes) {
    for (int b : bytes) body.push_back(static_cast<std::uint8_t>(b));
    return *this;
  }
  Track& Meta(std::uint64_t delta, std::uint8_t type, std::string_view data) {
    PutVarLength(body, delta);
    body.push_back(0xFF);
    body.push_back(type);
    PutVarLength(body, data.size());
    body.insert(body.end(), data.begin(), data.end());
    return *this;
  }
  Track& Text(std::uint64_t delta, std::string_view text) { return Meta(delta, 0x01, text); }
  Track& Lyric(std::uint64_t delta, std::string_view text) { return Meta(delta, 0x05, text); }
  Track& Tempo(std::uint64_t delta, std::uint32_t micros) {
    const char data[3] = {static_cast<char>(micros >> 16), static_cast<char>(micros >> 8),
                          static_cast<char>(micros)};
    return Meta(delta, 0x51, std::string_view(data, 3));
  }
  // A channel event of two data bytes (note on/off, controller, ...).
  Track& Event(std::uint64_t delta, int status, int data1, int data2) {
    PutVarLength(body, delta);
    return Raw({status, data1, data2});
  }
  Track& End(std::uint64_t delta = 0) { return Meta(delta, 0x2F, {}); }

  Bytes body;
  // The chunk length written in the file; the body's size when not set.
  std::optional<std::uint32_t> length;
  // The chunk's identifier.
  char id[4] = {'M', 'T', 'r', 'k'};
};

// A header (format 1 unless told, as many tracks as given unless told) and
// one chunk per track.
inline Bytes Smf(const std::vector<Track>& tracks, std::uint16_t division = 480,
                 std::optional<std::uint16_t> trackCount = std::nullopt, std::uint8_t format = 1) {
  Bytes out =
      Header(format, trackCount.value_or(static_cast<std::uint16_t>(tracks.size())), division);
  for (const Track& track : tracks) {
    const char id[5] = {track.id[0], track.id[1], track.id[2], track.id[3], '\0'};
    Append(out, Chunk(id, track.body, track.length));
  }
  return out;
}

// A header and one "MTrk" chunk for each track body.
inline Bytes Smf(int format, int division, std::initializer_list<Bytes> tracks) {
  Bytes out = Header(format, static_cast<int>(tracks.size()), division);
  for (const Bytes& track : tracks) Append(out, Chunk("MTrk", track));
  return out;
}

inline const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

// A track body of raw parts in a row, closed by an end-of-track unless told not.
inline Bytes Events(std::initializer_list<Bytes> parts, bool endOfTrack = true) {
  Bytes out;
  for (const Bytes& part : parts) Append(out, part);
  if (endOfTrack) Append(out, kEndOfTrack);
  return out;
}

// A delta time, then the event's bytes.
inline Bytes At(std::uint32_t delta, Bytes event) {
  Bytes out = VarLen(delta);
  Append(out, event);
  return out;
}

inline Bytes Tempo(std::uint32_t microsecondsPerQuarter) {
  return {0xFF,
          0x51,
          0x03,
          static_cast<std::uint8_t>(microsecondsPerQuarter >> 16),
          static_cast<std::uint8_t>(microsecondsPerQuarter >> 8),
          static_cast<std::uint8_t>(microsecondsPerQuarter)};
}

// A RIFF RMID file: an "INFO" list chunk of odd length (so padded), then the
// MIDI file as the "data" chunk.
inline Bytes Rmid(const Bytes& smf) {
  Bytes body = {'R', 'M', 'I', 'D', 'L', 'I', 'S', 'T'};
  PutWord32LE(body, 5);
  body.insert(body.end(), {'I', 'N', 'F', 'O', 'x', 0});
  body.insert(body.end(), {'d', 'a', 't', 'a'});
  PutWord32LE(body, static_cast<std::uint32_t>(smf.size()));
  Append(body, smf);
  Bytes out = {'R', 'I', 'F', 'F'};
  PutWord32LE(out, static_cast<std::uint32_t>(body.size()));
  Append(out, body);
  return out;
}

}  // namespace smf
