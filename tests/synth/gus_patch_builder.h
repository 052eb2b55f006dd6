/*
 * Builds GF1 patch files in memory for the parser and bank tests. BuildPatch writes the file,
 * instrument and layer headers, padding each with zeros to its fixed size, then for each
 * TestSample a zero-padded 96-byte sample header followed by its raw data bytes. Every multi-byte
 * field goes through Put16/Put32, so the whole image is little-endian. Pcm16 and SineBytes produce
 * that sample data as 16-bit two's-complement frames.
 */
#pragma once

// Writes GF1 patch files byte by byte for tests: file header (129 bytes),
// instrument header (63), layer header (47), then per sample a 96-byte header
// and its data.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace synth::test {

// Describes one sample header and its data; the defaults give a 16-bit signed, unlooped sample.
// The tests read frequencies in thousandths of a hertz: rootFrequency 261626 is 261.626 Hz.
struct TestSample {
  std::vector<std::uint8_t> data;  // raw sample bytes as stored in the file
  std::uint8_t fractions = 0;      // low nibble: loop start, high nibble: loop end
  std::uint32_t loopStart = 0;     // bytes
  std::uint32_t loopEnd = 0;       // bytes
  std::uint16_t sampleRate = 44100;
  std::uint32_t lowFrequency = 0;
  std::uint32_t highFrequency = 0xFFFFFFFF / 2;
  std::uint32_t rootFrequency = 440000;
  std::uint8_t balance = 7;
  std::uint8_t rates[6] = {63, 63, 63, 63, 63, 63};
  std::uint8_t offsets[6] = {255, 255, 255, 0, 0, 0};
  std::uint8_t tremolo[3] = {0, 0, 0};
  std::uint8_t vibrato[3] = {0, 0, 0};
  std::uint8_t modes = 0x01;  // 16-bit signed, no loop
  std::uint16_t scaleFrequency = 60;
  std::uint16_t scaleFactor = 1024;
};

// Writes the low 16 bits low byte first and drops anything above them: 0x1234 gives 0x34, 0x12.
inline void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// Low half first, so the four bytes come out little-endian: 0x01020304 gives 04 03 02 01.
inline void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Fills a fixed-width field of exactly size bytes: "test" in 16 gives 4 letters and 12 zeros. Text
// as long as the field or longer is cut with no terminating zero.
inline void PutText(std::vector<std::uint8_t>& out, const char* text, std::size_t size) {
  std::size_t length = std::strlen(text);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(i < length ? static_cast<std::uint8_t>(text[i]) : 0);
  }
}

// Each resize pads to an absolute offset: 129, 192 and 239. The fields written before each resize
// are shorter than their block, so resize only ever appends zeros. The first sample header
// therefore starts at byte 239, which the damaged-patch test relies on.
inline std::vector<std::uint8_t> BuildPatch(const std::vector<TestSample>& samples,
                                            const char* magic = "GF1PATCH110") {
  std::vector<std::uint8_t> out;
  // The 11-character magic leaves one zero byte in its 12-byte field.
  PutText(out, magic, 12);
  PutText(out, "ID#000002", 10);
  PutText(out, "test patch", 60);
  out.push_back(1);                                        // instruments
  out.push_back(14);                                       // voices
  out.push_back(0);                                        // channels
  Put16(out, static_cast<std::uint32_t>(samples.size()));  // waveforms
  Put16(out, 127);                                         // master volume
  Put32(out, 0);                                           // data size
  // The fields above fill 93 bytes; the remaining 36 bytes of the header are zeros.
  out.resize(129, 0);
  // instrument
  Put16(out, 0);
  PutText(out, "test", 16);
  Put32(out, 0);
  out.push_back(1);  // layers
  out.resize(129 + 63, 0);
  // layer
  out.push_back(0);
  out.push_back(0);
  Put32(out, 0);
  out.push_back(static_cast<std::uint8_t>(samples.size()));
  // Seven bytes of layer fields, padded to 47.
  out.resize(129 + 63 + 47, 0);
  for (const TestSample& s : samples) {
    const std::size_t start = out.size();
    PutText(out, "wave", 7);
    out.push_back(s.fractions);
    Put32(out, static_cast<std::uint32_t>(s.data.size()));
    Put32(out, s.loopStart);
    Put32(out, s.loopEnd);
    Put16(out, s.sampleRate);
    Put32(out, s.lowFrequency);
    Put32(out, s.highFrequency);
    Put32(out, s.rootFrequency);
    Put16(out, 0);  // tune
    out.push_back(s.balance);
    for (std::uint8_t r : s.rates) out.push_back(r);
    for (std::uint8_t o : s.offsets) out.push_back(o);
    for (std::uint8_t t : s.tremolo) out.push_back(t);
    for (std::uint8_t v : s.vibrato) out.push_back(v);
    out.push_back(s.modes);
    Put16(out, s.scaleFrequency);
    Put16(out, s.scaleFactor);
    // The fields fill 60 bytes; the rest of the 96-byte header is zeros, and the sample data
    // follows directly after it.
    out.resize(start + 96, 0);
    out.insert(out.end(), s.data.begin(), s.data.end());
  }
  return out;
}

// The cast to unsigned plus the mask gives two's complement: -1 becomes FF FF. Values above 32767
// keep their low 16 bits, so 32768 gives 00 80, which the unsigned-format test depends on.
inline std::vector<std::uint8_t> Pcm16(const std::vector<int>& values) {
  std::vector<std::uint8_t> out;
  for (int v : values) Put16(out, static_cast<std::uint32_t>(v) & 0xFFFF);
  return out;
}

// A sine of the given frequency, as signed 16-bit bytes.
inline std::vector<std::uint8_t> SineBytes(std::size_t frames, double hz, double rate,
                                           double amplitude = 20000.0) {
  std::vector<int> values(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    // Amplitude must stay within 32767, or Pcm16 wraps the peaks.
    values[i] = static_cast<int>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
  }
  return Pcm16(values);
}

}  // namespace synth::test
