#include "synth/gus_patch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/little_endian.h"
#include "host/result.h"

namespace synth {

namespace {

// Sizes of the GF1 patch headers (Gravis Ultrasound SDK, "PATCH.H").
constexpr std::size_t kFileHeaderSize = 129;
constexpr std::size_t kInstrumentHeaderSize = 63;
constexpr std::size_t kLayerHeaderSize = 47;
constexpr std::size_t kSampleHeaderSize = 96;
constexpr std::size_t kSampleCountOffset = kFileHeaderSize + kInstrumentHeaderSize + 6;
constexpr std::size_t kFirstSampleOffset =
    kFileHeaderSize + kInstrumentHeaderSize + kLayerHeaderSize;

// Bounds-checked little-endian reads from a fixed window of the file.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes, std::size_t base) : bytes_(bytes), base_(base) {}
  std::uint8_t U8(std::size_t offset) const { return bytes_[base_ + offset]; }
  std::uint16_t U16(std::size_t offset) const {
    return static_cast<std::uint16_t>(host::ReadLittleEndian(bytes_, base_ + offset, 2));
  }
  std::uint32_t U32(std::size_t offset) const {
    return static_cast<std::uint32_t>(host::ReadLittleEndian(bytes_, base_ + offset, 4));
  }
  std::string Text(std::size_t offset, std::size_t length) const {
    const char* start = reinterpret_cast<const char*>(bytes_.data() + base_ + offset);
    return std::string(start, strnlen(start, length));
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t base_;
};

bool IsWhole(double position) {
  return std::abs(position - std::round(position)) < 1e-9;
}

// Catmull-Rom interpolation of the frames at a fractional position; positions
// outside the data read the nearest end.
double Interpolate(const std::vector<std::int16_t>& frames, double position) {
  const auto last = static_cast<long>(frames.size()) - 1;
  auto at = [&](long index) {
    return static_cast<double>(frames[static_cast<std::size_t>(std::clamp(index, 0L, last))]);
  };
  const double base = std::floor(position);
  const double t = position - base;
  const long i = static_cast<long>(base);
  const double p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
  return p1 + 0.5 * t *
                  (p2 - p0 +
                   t * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3 + t * (3.0 * (p1 - p2) + p3 - p0)));
}

// A loop whose points fall between frames cannot be played by a loop of whole
// frames without going out of tune (an error of up to half a frame per pass,
// 12 cents on a 45-frame loop). The sample is therefore resampled by the
// factor k = N / L, where L is the real loop length and N the nearest whole
// length, and shifted so that the loop start lands on a whole frame S: new
// frame j takes the old position loopStart + (j - S) / k. The loop then spans
// exactly [S, S + N) and repeats the same waveform; playing the stretched
// data at the old rate sounds k times lower, so the root frequency is divided
// by k. k differs from 1 by at most 1 / (2L), so the stretch is inaudible.
void StretchLoopToWholeFrames(GusSample& sample, double loopStart, double loopEnd) {
  const double length = loopEnd - loopStart;
  const double whole = std::max(1.0, std::round(length));
  const double k = whole / length;
  const double start = std::floor(loopStart * k);
  const double lastSource = static_cast<double>(sample.frames.size() - 1);
  // The loop must end inside the data even when it ended in the last frame.
  const auto count =
      std::max(static_cast<std::size_t>(std::floor(start + (lastSource - loopStart) * k)) + 1,
               static_cast<std::size_t>(start + whole));
  std::vector<std::int16_t> stretched(count);
  for (std::size_t j = 0; j < count; ++j) {
    double position = loopStart + (static_cast<double>(j) - start) / k;
    if (position > lastSource) position -= length;  // past the data, the loop repeats
    double value = Interpolate(sample.frames, position);
    stretched[j] = static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
  }
  sample.frames = std::move(stretched);
  sample.loopStart = static_cast<std::uint32_t>(start);
  sample.loopEnd = static_cast<std::uint32_t>(start + whole);
  sample.rootHz /= k;
}

// A ping-pong loop becomes a forward loop: the data up to the loop end, the
// loop backwards without its two end frames (they are not repeated at the
// turns), then the tail. The new loop runs from the old start over the
// forward and the backward pass.
void UnrollPingPong(GusSample& sample) {
  const std::size_t start = sample.loopStart;
  const std::size_t end = sample.loopEnd;
  const std::size_t length = end - start;
  if (length < 3) return;  // nothing to play backwards
  std::vector<std::int16_t> unrolled;
  unrolled.reserve(sample.frames.size() + length - 2);
  unrolled.insert(unrolled.end(), sample.frames.begin(),
                  sample.frames.begin() + static_cast<std::ptrdiff_t>(end));
  for (std::size_t i = end - 2; i > start; --i) unrolled.push_back(sample.frames[i]);
  unrolled.insert(unrolled.end(), sample.frames.begin() + static_cast<std::ptrdiff_t>(end),
                  sample.frames.end());
  sample.frames = std::move(unrolled);
  sample.loopEnd = static_cast<std::uint32_t>(end + length - 2);
}

// The fields of a sample header; the frames and the loop come after.
GusSample ReadSampleHeader(const Reader& header) {
  GusSample sample;
  sample.waveName = header.Text(0, 7);
  sample.sampleRate = header.U16(20);
  sample.lowFrequency = static_cast<std::int32_t>(header.U32(22));
  sample.highFrequency = static_cast<std::int32_t>(header.U32(26));
  sample.rootFrequency = static_cast<std::int32_t>(header.U32(30));
  sample.tune = static_cast<std::int16_t>(header.U16(34));
  sample.balance = static_cast<std::uint8_t>(std::min<int>(header.U8(36), 15));
  for (std::size_t i = 0; i < 6; ++i) {
    sample.envelopeRate[i] = header.U8(37 + i);
    sample.envelopeOffset[i] = header.U8(43 + i);
  }
  sample.tremoloSweep = header.U8(49);
  sample.tremoloRate = header.U8(50);
  sample.tremoloDepth = header.U8(51);
  sample.vibratoSweep = header.U8(52);
  sample.vibratoRate = header.U8(53);
  sample.vibratoDepth = header.U8(54);
  sample.modes = header.U8(55);
  sample.scaleFrequency = header.U16(56);
  sample.scaleFactor = header.U16(58);
  return sample;
}

// `count` frames of 8 or 16 bits, signed or unsigned, as signed 16-bit frames.
std::vector<std::int16_t> DecodeFrames(const std::uint8_t* data, std::size_t count,
                                       std::uint8_t modes) {
  const bool sixteenBit = modes & GUS_16BIT;
  const bool isUnsigned = modes & GUS_UNSIGNED;
  std::vector<std::int16_t> frames(count);
  for (std::size_t i = 0; i < count; ++i) {
    int value;
    if (sixteenBit) {
      value = data[2 * i] | (data[2 * i + 1] << 8);
      value = isUnsigned ? value - 32768 : static_cast<std::int16_t>(value);
    } else {
      value = isUnsigned ? data[i] - 128 : static_cast<std::int8_t>(data[i]);
      value *= 256;
    }
    frames[i] = static_cast<std::int16_t>(value);
  }
  return frames;
}

// Loop points are byte positions with four fraction bits each (`fractions`:
// low nibble the start's, high nibble the end's). Turns a reversed sample
// round, and leaves a loop of whole frames, forward, or none.
void PlaceLoop(GusSample& sample, std::uint32_t loopStartBytes, std::uint32_t loopEndBytes,
               std::uint8_t fractions, std::size_t frameBytes) {
  double loopStart = (loopStartBytes + (fractions & 0x0F) / 16.0) / static_cast<double>(frameBytes);
  double loopEnd = (loopEndBytes + (fractions >> 4) / 16.0) / static_cast<double>(frameBytes);
  const auto frameCount = static_cast<double>(sample.frames.size());
  loopEnd = std::min(loopEnd, frameCount);
  sample.looping = (sample.modes & GUS_LOOPING) && loopEnd - loopStart >= 2.0;

  if (sample.modes & GUS_REVERSE) {
    std::reverse(sample.frames.begin(), sample.frames.end());
    const double mirroredStart = frameCount - loopEnd;
    loopEnd = frameCount - loopStart;
    loopStart = std::max(0.0, mirroredStart);
  }
  if (!sample.looping) return;
  if (IsWhole(loopStart) && IsWhole(loopEnd)) {
    sample.loopStart = static_cast<std::uint32_t>(std::lround(loopStart));
    sample.loopEnd = static_cast<std::uint32_t>(std::lround(loopEnd));
  } else {
    StretchLoopToWholeFrames(sample, loopStart, loopEnd);
  }
  if (sample.modes & GUS_PINGPONG) UnrollPingPong(sample);
}

// Decodes the sample whose header starts at `offset`, and moves `offset` past
// its data.
host::Result<GusSample> ReadSample(std::span<const std::uint8_t> bytes, std::size_t& offset) {
  if (bytes.size() - offset < kSampleHeaderSize) return host::Error{"truncated sample header"};
  const Reader header(bytes, offset);
  GusSample sample = ReadSampleHeader(header);
  const std::uint32_t dataSize = header.U32(8);
  const std::size_t dataOffset = offset + kSampleHeaderSize;
  if (bytes.size() - dataOffset < dataSize) return host::Error{"truncated sample data"};
  offset = dataOffset + dataSize;
  if (sample.sampleRate <= 0) return host::Error{"sample rate 0"};
  if (sample.rootFrequency <= 0) return host::Error{"root frequency 0"};

  const std::size_t frameBytes = sample.modes & GUS_16BIT ? 2 : 1;
  const std::size_t count = dataSize / frameBytes;
  if (count < 2) return host::Error{"sample shorter than two frames"};
  sample.frames = DecodeFrames(bytes.data() + dataOffset, count, sample.modes);
  sample.rootHz = sample.rootFrequency / 1000.0;
  PlaceLoop(sample, header.U32(12), header.U32(16), header.U8(7), frameBytes);
  return sample;
}

}  // namespace

double KeyFrequencyMilliHz(int key) {
  return 440000.0 * std::exp2((key - 69) / 12.0);
}

namespace {

bool HasPatchHeader(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 22 &&
         (std::memcmp(bytes.data(), "GF1PATCH110\0", 12) == 0 ||
          std::memcmp(bytes.data(), "GF1PATCH100\0", 12) == 0) &&
         std::memcmp(bytes.data() + 12, "ID#000002\0", 10) == 0;
}

}  // namespace

host::FileBytes ReadPatchFile(const std::string& path) {
  return host::ReadRegularFile(path, kMaxPatchFileBytes, 22,
                               [](std::span<const std::uint8_t> head) -> std::string {
                                 return HasPatchHeader(head) ? "" : "not a GUS patch (bad header)";
                               });
}

host::Result<GusPatch> ParseGusPatch(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kFirstSampleOffset) return host::Error{"not a GUS patch (too short)"};
  if (!HasPatchHeader(bytes)) return host::Error{"not a GUS patch (bad header)"};
  // Only the first layer of the first instrument is played; later
  // instruments and layers follow its samples and are not read. Some tools
  // write 0 for a single instrument or layer.
  const int sampleCount = bytes[kSampleCountOffset];
  if (sampleCount == 0) return host::Error{"patch has no samples"};
  GusPatch patch;
  patch.description = Reader(bytes, 0).Text(22, 60);
  std::size_t offset = kFirstSampleOffset;
  for (int i = 0; i < sampleCount; ++i) {
    host::Result<GusSample> sample = ReadSample(bytes, offset);
    if (!sample) {
      return host::Error{sample.error() + " (sample " + std::to_string(i + 1) + " of " +
                         std::to_string(sampleCount) + ")"};
    }
    patch.samples.push_back(std::move(*sample));
  }
  return patch;
}

int SelectSample(const GusPatch& patch, int key) {
  if (patch.samples.empty()) return -1;
  const double frequency = std::round(KeyFrequencyMilliHz(key));
  for (std::size_t i = 0; i < patch.samples.size(); ++i) {
    const GusSample& sample = patch.samples[i];
    if (sample.lowFrequency <= frequency && frequency <= sample.highFrequency) {
      return static_cast<int>(i);
    }
  }
  int best = 0;
  double bestDistance = INFINITY;
  for (std::size_t i = 0; i < patch.samples.size(); ++i) {
    double distance = std::abs(patch.samples[i].rootFrequency - frequency);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int>(i);
    }
  }
  return best;
}

}  // namespace synth
