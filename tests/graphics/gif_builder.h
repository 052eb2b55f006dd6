#pragma once

// Hand-made GIF files for the decoder's tests: a header, images with LZW data
// written code by code, and the trailer.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace graphics::testing {

using Bytes = std::vector<std::uint8_t>;
using Rgb = std::array<std::uint8_t, 3>;

inline void Put16(Bytes& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Size bits (2 << bits entries) for a table of `count` colours, padded up.
inline int TableBits(std::size_t count) {
  int bits = 0;
  while ((2u << bits) < count) ++bits;
  return bits;
}

inline void PutTable(Bytes& out, const std::vector<Rgb>& colours) {
  const std::size_t entries = 2u << TableBits(colours.size());
  for (std::size_t i = 0; i < entries; ++i) {
    const Rgb c = i < colours.size() ? colours[i] : Rgb{0, 0, 0};
    out.insert(out.end(), c.begin(), c.end());
  }
}

// Signature, logical screen descriptor and global colour table (none when empty).
inline Bytes Header(int width, int height, const std::vector<Rgb>& global,
                    const std::string& signature = "GIF89a") {
  Bytes out(signature.begin(), signature.end());
  Put16(out, width);
  Put16(out, height);
  out.push_back(global.empty() ? 0x00 : static_cast<std::uint8_t>(0x80 | TableBits(global.size())));
  out.push_back(0);  // background colour index
  out.push_back(0);  // pixel aspect ratio
  if (!global.empty()) PutTable(out, global);
  return out;
}

// Packs codes least significant bit first, following the decoder's code-size
// rules: an entry is added for every code after the first since a clear, and
// the code size grows when the next free code reaches 2^size (at most 12 bits).
class LzwWriter {
 public:
  explicit LzwWriter(int minCodeSize) : min_(minCodeSize) { Reset(); }

  LzwWriter& Clear() {
    Write(1 << min_);
    Reset();
    return *this;
  }
  LzwWriter& End() {
    Write((1 << min_) + 1);
    return *this;
  }
  LzwWriter& Code(int code) {
    Write(code);
    if (havePrev_ && nextFree_ < 4096) {
      ++nextFree_;
      if (nextFree_ == (1 << size_) && size_ < 12) ++size_;
    }
    havePrev_ = true;
    return *this;
  }
  int NextFree() const { return nextFree_; }
  int MinCodeSize() const { return min_; }

  // The packed bits, the last byte padded with zeros.
  std::vector<std::uint8_t> Packed() const {
    auto out = bytes_;
    if (bitCount_ > 0) out.push_back(static_cast<std::uint8_t>(bits_));
    return out;
  }

 private:
  void Reset() {
    size_ = min_ + 1;
    nextFree_ = (1 << min_) + 2;
    havePrev_ = false;
  }
  void Write(int code) {
    bits_ |= static_cast<std::uint32_t>(code) << bitCount_;
    bitCount_ += size_;
    while (bitCount_ >= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(bits_));
      bits_ >>= 8;
      bitCount_ -= 8;
    }
  }

  int min_;
  int size_ = 0;
  int nextFree_ = 0;
  bool havePrev_ = false;
  std::uint32_t bits_ = 0;
  int bitCount_ = 0;
  std::vector<std::uint8_t> bytes_;
};

// A stream of literal codes only: clear, every index, end.
inline Bytes Literals(int minCodeSize, const std::vector<int>& indices) {
  LzwWriter lzw(minCodeSize);
  lzw.Clear();
  for (int i : indices) lzw.Code(i);
  return lzw.End().Packed();
}

struct ImageSpec {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool interlaced = false;
  std::vector<Rgb> local;  // local colour table, none when empty
  int minCodeSize = 2;
  Bytes data;              // packed LZW codes, split into sub-blocks here
  bool terminator = true;  // the zero-size block after the data
};

inline void PutImage(Bytes& out, const ImageSpec& image) {
  out.push_back(0x2C);
  Put16(out, image.left);
  Put16(out, image.top);
  Put16(out, image.width);
  Put16(out, image.height);
  std::uint8_t flags = image.interlaced ? 0x40 : 0x00;
  if (!image.local.empty()) flags |= static_cast<std::uint8_t>(0x80 | TableBits(image.local.size()));
  out.push_back(flags);
  if (!image.local.empty()) PutTable(out, image.local);
  out.push_back(static_cast<std::uint8_t>(image.minCodeSize));
  for (std::size_t i = 0; i < image.data.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, image.data.size() - i);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), image.data.begin() + i, image.data.begin() + i + n);
  }
  if (image.terminator) out.push_back(0);
}

// A complete file with one image covering a width x height screen.
inline Bytes SimpleGif(int width, int height, const std::vector<Rgb>& global,
                       const std::vector<int>& indices, int minCodeSize = 2) {
  Bytes out = Header(width, height, global);
  PutImage(out, {0, 0, width, height, false, {}, minCodeSize, Literals(minCodeSize, indices)});
  out.push_back(0x3B);
  return out;
}

}  // namespace graphics::testing
