#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

// Builds small Standard MIDI Files for the song tests, so that each case reads
// as the events it holds rather than as a wall of bytes.
namespace song::test {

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

inline void PutWord32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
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

// A header ("MThd", length 6, format 1 unless told) and one "MTrk" chunk per track.
inline Bytes Smf(const std::vector<Track>& tracks, std::uint16_t division = 480,
                 std::optional<std::uint16_t> trackCount = std::nullopt,
                 std::uint8_t format = 1) {
  Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, format};
  std::uint16_t count = trackCount.value_or(static_cast<std::uint16_t>(tracks.size()));
  out.push_back(static_cast<std::uint8_t>(count >> 8));
  out.push_back(static_cast<std::uint8_t>(count));
  out.push_back(static_cast<std::uint8_t>(division >> 8));
  out.push_back(static_cast<std::uint8_t>(division));
  for (const Track& track : tracks) {
    out.insert(out.end(), track.id, track.id + 4);
    PutWord32(out, track.length.value_or(static_cast<std::uint32_t>(track.body.size())));
    out.insert(out.end(), track.body.begin(), track.body.end());
  }
  return out;
}

// A RIFF RMID file: an "INFO" list chunk of odd length (so padded), then the
// MIDI file as the "data" chunk.
inline Bytes Rmid(const Bytes& smf) {
  auto le32 = [](Bytes& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
      out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  Bytes body = {'R', 'M', 'I', 'D', 'L', 'I', 'S', 'T'};
  le32(body, 5);
  body.insert(body.end(), {'I', 'N', 'F', 'O', 'x', 0});
  body.insert(body.end(), {'d', 'a', 't', 'a'});
  le32(body, static_cast<std::uint32_t>(smf.size()));
  body.insert(body.end(), smf.begin(), smf.end());
  Bytes out = {'R', 'I', 'F', 'F'};
  le32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace song::test
