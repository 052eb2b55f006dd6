#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/regular_file.h"
#include "host/result.h"

namespace synth {

// Mode bits of a GUS patch sample.
inline constexpr std::uint8_t GUS_16BIT = 0x01;
inline constexpr std::uint8_t GUS_UNSIGNED = 0x02;
inline constexpr std::uint8_t GUS_LOOPING = 0x04;
inline constexpr std::uint8_t GUS_PINGPONG = 0x08;
inline constexpr std::uint8_t GUS_REVERSE = 0x10;
inline constexpr std::uint8_t GUS_SUSTAIN = 0x20;
inline constexpr std::uint8_t GUS_ENVELOPE = 0x40;
inline constexpr std::uint8_t GUS_CLAMPED_RELEASE = 0x80;

// One sample of a patch, decoded: signed 16-bit mono frames, played forwards,
// with a forward loop whose points are whole frames.
struct GusSample {
  std::string waveName;
  int sampleRate = 0;             // Hz, of `frames`
  std::int32_t lowFrequency = 0;  // key range, mHz (as in the file)
  std::int32_t highFrequency = 0;
  std::int32_t rootFrequency = 0;  // mHz, as in the file
  // The frequency that `frames` sounds at when played at `sampleRate`; differs
  // from rootFrequency / 1000 when the loop was stretched to whole frames.
  double rootHz = 0.0;
  std::int16_t tune = 0;
  std::uint8_t balance = 7;                      // 0 (left) .. 15 (right)
  std::array<std::uint8_t, 6> envelopeRate{};    // bits 0-5 rate, bits 6-7 range
  std::array<std::uint8_t, 6> envelopeOffset{};  // level 0..255
  std::uint8_t tremoloSweep = 0, tremoloRate = 0, tremoloDepth = 0;
  std::uint8_t vibratoSweep = 0, vibratoRate = 0, vibratoDepth = 0;
  std::uint8_t modes = 0;  // GUS_* bits as in the file
  std::uint16_t scaleFrequency = 60;
  std::uint16_t scaleFactor = 1024;

  std::vector<std::int16_t> frames;
  bool looping = false;         // frames [loopStart, loopEnd) repeat
  std::uint32_t loopStart = 0;  // frames
  std::uint32_t loopEnd = 0;    // frames, exclusive
};

struct GusPatch {
  std::string description;
  std::vector<GusSample> samples;
};

// The largest patch file read. Real patches have up to a few megabytes (the
// largest of the common sets about 3 MB); decoding takes a few times the
// file's size.
inline constexpr std::uint64_t kMaxPatchFileBytes = std::uint64_t{32} << 20;

// Reads a patch file: a regular file (never waited on) of at most
// kMaxPatchFileBytes whose first bytes are a GF1 patch header, or why not.
// Nothing past the header is read from a file that is not a patch.
host::FileBytes ReadPatchFile(const std::string& path);

// Parses a GF1 patch file ("GF1PATCH110" or "GF1PATCH100"). Every field is
// bounds-checked: damaged or truncated data gives an error, never a read
// outside `bytes`. Each sample is decoded to forward signed 16-bit frames:
// unsigned and 8-bit data converted, reversed data turned round, ping-pong
// loops unrolled into forward loops, and loops with fractional points
// resampled so that both points fall on whole frames (rootHz says the pitch
// afterwards). A loop that lies outside the data is dropped. When there is no
// patch, a one-line reason.
host::Result<GusPatch> ParseGusPatch(std::span<const std::uint8_t> bytes);

// The index of the sample that plays a MIDI key: the first whose frequency
// range holds the key's frequency, else the one whose root frequency is
// closest. -1 for an empty patch.
int SelectSample(const GusPatch& patch, int key);

// Frequency of a MIDI key in mHz (key 69 = 440000).
double KeyFrequencyMilliHz(int key);

}  // namespace synth
