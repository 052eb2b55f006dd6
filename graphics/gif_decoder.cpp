#include "graphics/gif_decoder.h"

#include <cstdio>
#include <cstring>
#include <new>

// Format: "Graphics Interchange Format, Version 89a" (CompuServe, 1990), with
// its variable-length-code LZW compression (appendix F).
namespace graphics {

namespace {

constexpr int kTableSize = 4096;  // codes are at most 12 bits
constexpr int kMaxCodeBits = 12;

// Minimum code sizes accepted. 1 is outside the letter of the format but is
// written by real encoders for two-colour pictures and decodes like any other.
constexpr int kMinCodeSizeLow = 1;
constexpr int kMinCodeSizeHigh = 9;

}  // namespace

// Every byte of the file comes through here; -1 once the bytes are used up.
class GifDecoder::Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  int Byte() { return pos_ < bytes_.size() ? bytes_[pos_++] : -1; }
  bool Read(uint8_t* out, std::size_t count) {
    if (bytes_.size() - pos_ < count) {
      pos_ = bytes_.size();
      return false;
    }
    std::memcpy(out, bytes_.data() + pos_, count);
    pos_ += count;
    return true;
  }
  std::size_t Position() const { return pos_; }

 private:
  std::span<const uint8_t> bytes_;
  std::size_t pos_ = 0;
};

GifDecoder::GifDecoder(std::span<const uint8_t> bytes, std::string_view name)
    : name_(name.empty() ? std::string_view("GIF") : name) {
  Reader in(bytes);
  uint8_t header[13];
  if (!in.Read(header, sizeof header)) return;
  if (std::memcmp(header, "GIF8", 4) != 0 || (header[4] != '7' && header[4] != '9') ||
      header[5] != 'a') {
    return;
  }
  screenWidth = header[6] | header[7] << 8;
  screenHeight = header[8] | header[9] << 8;
  if (header[10] & 0x80) {
    globalCount_ = 2 << (header[10] & 7);
    if (!in.Read(globalTable_, static_cast<std::size_t>(globalCount_) * 3)) return;
  }
  bool done = false;
  try {
    done = DecodeBody(in);
  } catch (const std::bad_alloc&) {
    Fail("Error expanding the raster image", "out of memory");
  }
  if (!done) {
    width = height = rowBytes = 0;
    rgb.clear();
    rgb.shrink_to_fit();
  }
}

void GifDecoder::Fail(std::string_view what, std::string_view detail) {
  error = name_ + ": " + std::string(what) + " (" + std::string(detail) + ")";
  std::fprintf(stderr, "%s\n", error.c_str());
}

// Walks the blocks up to the first image and decodes it. True with a picture.
bool GifDecoder::DecodeBody(Reader& in) {
  for (;;) {
    const std::size_t at = in.Position();
    const int introducer = in.Byte();
    if (introducer == 0x21) {
      if (in.Byte() < 0) {
        Fail("Error reading object identifier", "file ends inside an extension");
        return false;
      }
      // Every extension is skipped by its sub-blocks, whatever its label.
      for (;;) {
        const int size = in.Byte();
        if (size < 0) {
          Fail("Error in stream - point 2", "file ends inside an extension");
          return false;
        }
        if (size == 0) break;
        uint8_t skip[255];
        if (!in.Read(skip, static_cast<std::size_t>(size))) {
          Fail("Error in stream - point 1", "file ends inside an extension");
          return false;
        }
      }
    } else if (introducer == 0x2C) {
      // The first image is the picture; nothing after it is read, so damage in
      // later frames or a missing trailer does not spoil a complete picture.
      std::string detail;
      if (DecodeImage(in, detail)) return true;
      if (!detail.empty()) Fail("Error expanding the raster image", detail);
      return false;
    } else if (introducer == 0x3B) {
      return false;  // a well-formed file without an image: nothing to show
    } else if (introducer < 0) {
      Fail("Unhandled error", "file ends before an image");
      return false;
    } else {
      char detail[64];
      std::snprintf(detail, sizeof detail, "unknown block 0x%02X at byte %zu", introducer, at);
      Fail("Unhandled error", detail);
      return false;
    }
  }
}

// Reads the image descriptor, its colour table and its LZW data. On failure
// either reports itself (descriptor) or leaves the reason in `detail`.
bool GifDecoder::DecodeImage(Reader& in, std::string& detail) {
  uint8_t desc[9];
  if (!in.Read(desc, sizeof desc)) {
    Fail("Invalid GIF dataset", "file ends inside an image descriptor");
    return false;
  }
  imageLeft = desc[0] | desc[1] << 8;
  imageTop = desc[2] | desc[3] << 8;
  const int32_t w = desc[4] | desc[5] << 8;
  const int32_t h = desc[6] | desc[7] << 8;
  const bool interlaced = (desc[8] & 0x40) != 0;

  // Indices beyond the table in use (or with no table at all) are black.
  uint8_t palette[256 * 3] = {};
  if (desc[8] & 0x80) {
    const int count = 2 << (desc[8] & 7);
    if (!in.Read(palette, static_cast<std::size_t>(count) * 3)) {
      Fail("Invalid GIF dataset", "file ends inside a local colour table");
      return false;
    }
  } else {
    std::memcpy(palette, globalTable_, static_cast<std::size_t>(globalCount_) * 3);
  }

  char text[96];
  if (w == 0 || h == 0) {
    std::snprintf(text, sizeof text, "image of %dx%d pixels", w, h);
    Fail("Invalid GIF dataset", text);
    return false;
  }
  const int64_t total = static_cast<int64_t>(w) * h;
  if (total > kMaxPixels) {
    std::snprintf(text, sizeof text, "image of %dx%d pixels is larger than %lld pixels", w, h,
                  static_cast<long long>(kMaxPixels));
    detail = text;
    return false;
  }

  const int minCodeSize = in.Byte();
  if (minCodeSize < 0) {
    detail = "file ends before the image data";
    return false;
  }
  if (minCodeSize < kMinCodeSizeLow || minCodeSize > kMinCodeSizeHigh) {
    std::snprintf(text, sizeof text, "minimum code size %d outside %d..%d", minCodeSize,
                  kMinCodeSizeLow, kMinCodeSizeHigh);
    detail = text;
    return false;
  }

  std::vector<uint8_t> picture;
  std::vector<uint16_t> prefix;
  std::vector<uint8_t> suffix;
  std::vector<uint8_t> stack;
  try {
    picture.assign(static_cast<std::size_t>(total) * 3, 0);
    prefix.assign(kTableSize, 0);
    suffix.assign(kTableSize, 0);
    stack.assign(kTableSize + 1, 0);
  } catch (const std::bad_alloc&) {
    detail = "out of memory";
    return false;
  }

  // Bit reader over the data sub-blocks, least significant bit first.
  int blockLeft = 0;
  uint32_t bits = 0;
  int bitCount = 0;
  enum : int { kStreamEnd = -1, kFileEnd = -2 };
  const auto readCode = [&](int size) -> int {
    while (bitCount < size) {
      if (blockLeft == 0) {
        const int s = in.Byte();
        if (s < 0) return kFileEnd;
        if (s == 0) return kStreamEnd;
        blockLeft = s;
      }
      const int b = in.Byte();
      if (b < 0) return kFileEnd;
      --blockLeft;
      bits |= static_cast<uint32_t>(b) << bitCount;
      bitCount += 8;
    }
    const int code = static_cast<int>(bits & ((1u << size) - 1));
    bits >>= size;
    bitCount -= size;
    return code;
  };

  // Pixel sink: rows in display order, interlaced rows by the four passes.
  static constexpr int kPassStart[4] = {0, 4, 2, 1};
  static constexpr int kPassStep[4] = {8, 8, 4, 2};
  int64_t written = 0;
  int32_t col = 0;
  int32_t row = 0;
  int pass = 0;
  uint8_t* rowStart = picture.data();
  const auto put = [&](uint8_t index) {
    std::memcpy(rowStart + col * 3, palette + index * 3, 3);
    ++written;
    if (++col < w) return;
    col = 0;
    if (interlaced) {
      row += kPassStep[pass];
      while (row >= h && pass < 3) {
        ++pass;
        row = kPassStart[pass];
      }
    } else {
      ++row;
    }
    // Past the last row only once every pixel is written; `written` stops the
    // decoding before the row is used again.
    if (row < h) rowStart = picture.data() + static_cast<std::size_t>(row) * w * 3;
  };

  const int clearCode = 1 << minCodeSize;
  const int endCode = clearCode + 1;
  const int firstFree = clearCode + 2;
  int codeSize = minCodeSize + 1;
  int nextFree = firstFree;
  int limit = 1 << codeSize;
  int prev = -1;  // no previous code: at the start and after a clear
  uint8_t first = 0;

  while (written < total) {
    const int code = readCode(codeSize);
    if (code == kFileEnd) {
      std::snprintf(text, sizeof text, "file ends after %lld of %lld pixels",
                    static_cast<long long>(written), static_cast<long long>(total));
      detail = text;
      return false;
    }
    // The code stream ended early (end code or end of the sub-blocks): the
    // pixels not given stay black.
    if (code == kStreamEnd || code == endCode) break;
    if (code == clearCode) {
      codeSize = minCodeSize + 1;
      nextFree = firstFree;
      limit = 1 << codeSize;
      prev = -1;
      continue;
    }
    if (prev < 0) {
      if (code >= firstFree) {
        std::snprintf(text, sizeof text,
                      "code %d before any string is defined (a literal must come first)", code);
        detail = text;
        return false;
      }
      first = static_cast<uint8_t>(code);
      put(first);
      prev = code;
      continue;
    }
    if (code > nextFree) {
      std::snprintf(text, sizeof text, "undefined code %d (next free code %d)", code, nextFree);
      detail = text;
      return false;
    }
    int sp = 0;
    int cur = code;
    if (code == nextFree) {  // the string is the previous one plus its own first byte
      stack[sp++] = first;
      cur = prev;
    }
    // Every entry's prefix is a smaller code, so the walk ends within the table.
    while (cur >= firstFree) {
      stack[sp++] = suffix[cur];
      cur = prefix[cur];
    }
    first = static_cast<uint8_t>(cur);
    stack[sp++] = first;
    while (sp > 0 && written < total) put(stack[--sp]);

    if (nextFree < kTableSize) {
      prefix[nextFree] = static_cast<uint16_t>(prev);
      suffix[nextFree] = first;
      ++nextFree;
      if (nextFree == limit && codeSize < kMaxCodeBits) {
        ++codeSize;
        limit <<= 1;
      }
    }
    prev = code;
  }

  width = w;
  height = h;
  rowBytes = w * 3;
  rgb = std::move(picture);
  return true;
}

}  // namespace graphics
