#include "graphics/gif_decoder.h"

#include <cstdio>
#include <cstring>
#include <new>

// Format: "Graphics Interchange Format, Version 89a" (CompuServe, 1990), with
// its variable-length-code LZW compression (appendix F).
namespace graphics {

// Every byte of the file comes through here; -1 once the bytes are used up.
class GifBytes {
 public:
  explicit GifBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  int Byte() { return pos_ < bytes_.size() ? bytes_[pos_++] : -1; }
  bool Read(std::uint8_t* out, std::size_t count) {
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
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

namespace {

constexpr int kTableSize = 4096;  // codes are at most 12 bits
constexpr int kMaxCodeBits = 12;

// Minimum code sizes accepted. 1 is outside the letter of the format but is
// written by real encoders for two-colour pictures and decodes like any other.
constexpr int kMinCodeSizeLow = 1;
constexpr int kMinCodeSizeHigh = 9;

// What CodeReader::Read returns instead of a code.
constexpr int kStreamEnd = -1;  // the empty sub-block that ends the image data
constexpr int kFileEnd = -2;    // the file ends first

// The image data: variable-width codes packed least significant bit first
// into sub-blocks of at most 255 bytes, each led by its size.
class CodeReader {
 public:
  explicit CodeReader(GifBytes& in) : in_(in) {}

  // The next code of `size` bits (at most 12), or kStreamEnd or kFileEnd.
  int Read(int size) {
    while (bitCount_ < size) {
      if (blockLeft_ == 0) {
        const int s = in_.Byte();
        if (s < 0) return kFileEnd;
        if (s == 0) return kStreamEnd;
        blockLeft_ = s;
      }
      const int b = in_.Byte();
      if (b < 0) return kFileEnd;
      --blockLeft_;
      bits_ |= static_cast<std::uint32_t>(b) << bitCount_;
      bitCount_ += 8;
    }
    const int code = static_cast<int>(bits_ & ((1u << size) - 1));
    bits_ >>= size;
    bitCount_ -= size;
    return code;
  }

 private:
  GifBytes& in_;
  int blockLeft_ = 0;       // bytes left in the current sub-block
  std::uint32_t bits_ = 0;  // read and not yet used, the oldest in the low bits
  int bitCount_ = 0;
};

// Colours the picture's pixels from colour-table indices in the order the
// data gives them: rows top to bottom, or an interlaced picture's rows by
// its four passes.
class PixelWriter {
 public:
  // picture: width × height × 3 bytes; palette: 256 RGB entries.
  PixelWriter(std::vector<std::uint8_t>& picture, std::int32_t width, std::int32_t height,
              bool interlaced, const std::uint8_t* palette)
      : picture_(picture),
        palette_(palette),
        width_(width),
        height_(height),
        total_(static_cast<std::int64_t>(width) * height),
        interlaced_(interlaced),
        rowStart_(picture.data()) {}

  bool Full() const { return written_ >= total_; }
  std::int64_t Written() const { return written_; }
  std::int64_t Total() const { return total_; }

  // Only while not Full.
  void Put(std::uint8_t index) {
    std::memcpy(rowStart_ + col_ * 3, palette_ + index * 3, 3);
    ++written_;
    if (++col_ < width_) return;
    col_ = 0;
    NextRow();
  }

 private:
  void NextRow() {
    static constexpr int kPassStart[4] = {0, 4, 2, 1};
    static constexpr int kPassStep[4] = {8, 8, 4, 2};
    if (interlaced_) {
      row_ += kPassStep[pass_];
      while (row_ >= height_ && pass_ < 3) {
        ++pass_;
        row_ = kPassStart[pass_];
      }
    } else {
      ++row_;
    }
    // Past the last row only once every pixel is written; Full stops the
    // decoding before the row is used again.
    if (row_ < height_) rowStart_ = picture_.data() + static_cast<std::size_t>(row_) * width_ * 3;
  }

  std::vector<std::uint8_t>& picture_;
  const std::uint8_t* const palette_;
  const std::int32_t width_;
  const std::int32_t height_;
  const std::int64_t total_;
  const bool interlaced_;
  std::int64_t written_ = 0;
  std::int32_t col_ = 0;
  std::int32_t row_ = 0;
  int pass_ = 0;
  std::uint8_t* rowStart_;
};

// The LZW decompressor: reads codes until every pixel is written or the
// data ends, and puts each code's string of indices out as pixels.
class LzwDecoder {
 public:
  explicit LzwDecoder(int minCodeSize)
      : minCodeSize_(minCodeSize),
        clearCode_(1 << minCodeSize),
        endCode_(clearCode_ + 1),
        firstFree_(clearCode_ + 2),
        prefix_(kTableSize, 0),
        suffix_(kTableSize, 0),
        stack_(kTableSize + 1, 0) {
    Clear();
  }

  // True when the picture is complete or the data ended early (the pixels
  // not given stay black); false with the reason in `detail`.
  bool Decode(CodeReader& codes, PixelWriter& pixels, std::string& detail) {
    char text[96];
    while (!pixels.Full()) {
      const int code = codes.Read(codeSize_);
      if (code == kFileEnd) {
        std::snprintf(text, sizeof text, "file ends after %lld of %lld pixels",
                      static_cast<long long>(pixels.Written()),
                      static_cast<long long>(pixels.Total()));
        detail = text;
        return false;
      }
      if (code == kStreamEnd || code == endCode_) return true;
      if (code == clearCode_) {
        Clear();
        continue;
      }
      if (prev_ < 0) {
        if (code >= firstFree_) {
          std::snprintf(text, sizeof text,
                        "code %d before any string is defined (a literal must come first)", code);
          detail = text;
          return false;
        }
        first_ = static_cast<std::uint8_t>(code);
        pixels.Put(first_);
        prev_ = code;
        continue;
      }
      if (code > nextFree_) {
        std::snprintf(text, sizeof text, "undefined code %d (next free code %d)", code, nextFree_);
        detail = text;
        return false;
      }
      PutString(code, pixels);
      AddEntry();
      prev_ = code;
    }
    return true;
  }

 private:
  void Clear() {
    codeSize_ = minCodeSize_ + 1;
    nextFree_ = firstFree_;
    limit_ = 1 << codeSize_;
    prev_ = -1;
  }

  // Puts the string of a defined code (or of the code about to be defined)
  // and remembers its first index.
  void PutString(int code, PixelWriter& pixels) {
    int sp = 0;
    int cur = code;
    if (code == nextFree_) {  // the string is the previous one plus its own first byte
      stack_[sp++] = first_;
      cur = prev_;
    }
    // Every entry's prefix is a smaller code, so the walk ends within the table.
    while (cur >= firstFree_) {
      stack_[sp++] = suffix_[cur];
      cur = prefix_[cur];
    }
    first_ = static_cast<std::uint8_t>(cur);
    stack_[sp++] = first_;
    while (sp > 0 && !pixels.Full()) pixels.Put(stack_[--sp]);
  }

  // The previous string plus the first index of the current one; a full
  // table stays as it is until the next clear code.
  void AddEntry() {
    if (nextFree_ >= kTableSize) return;
    prefix_[nextFree_] = static_cast<std::uint16_t>(prev_);
    suffix_[nextFree_] = first_;
    ++nextFree_;
    if (nextFree_ == limit_ && codeSize_ < kMaxCodeBits) {
      ++codeSize_;
      limit_ <<= 1;
    }
  }

  const int minCodeSize_;
  const int clearCode_;
  const int endCode_;
  const int firstFree_;
  int codeSize_ = 0;
  int nextFree_ = 0;
  int limit_ = 0;  // 1 << codeSize_: the code size grows when nextFree_ reaches it
  int prev_ = -1;  // no previous code: at the start and after a clear
  std::uint8_t first_ = 0;
  std::vector<std::uint16_t> prefix_;
  std::vector<std::uint8_t> suffix_;
  std::vector<std::uint8_t> stack_;
};

// Decodes in its constructor; `error` holds the diagnostic printed for a
// damaged body. A decoder is used once.
class GifDecoder : public GifPicture {
 public:
  // The bytes are only read during construction.
  GifDecoder(std::span<const std::uint8_t> bytes, std::string_view name);

  bool decoded = false;
  std::string error;

 private:
  bool DecodeBody(GifBytes& in);
  bool DecodeImage(GifBytes& in, std::string& detail);
  bool ReadImagePalette(GifBytes& in, std::uint8_t flags, std::uint8_t* palette);
  bool CheckImageSize(std::int32_t w, std::int32_t h, std::string& detail);
  int ReadMinCodeSize(GifBytes& in, std::string& detail);
  void Fail(std::string_view what, std::string_view detail);

  std::string name_;
  std::uint8_t globalTable_[256 * 3] = {};
  int globalCount_ = 0;
};

}  // namespace

GifDecoder::GifDecoder(std::span<const std::uint8_t> bytes, std::string_view name)
    : name_(name.empty() ? std::string_view("GIF") : name) {
  GifBytes in(bytes);
  std::uint8_t header[13];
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
  decoded = done;
}

void GifDecoder::Fail(std::string_view what, std::string_view detail) {
  error = name_ + ": " + std::string(what) + " (" + std::string(detail) + ")";
  std::fprintf(stderr, "%s\n", error.c_str());
}

// Walks the blocks up to the first image and decodes it. True with a picture.
bool GifDecoder::DecodeBody(GifBytes& in) {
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
        std::uint8_t skip[255];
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
bool GifDecoder::DecodeImage(GifBytes& in, std::string& detail) {
  std::uint8_t desc[9];
  if (!in.Read(desc, sizeof desc)) {
    Fail("Invalid GIF dataset", "file ends inside an image descriptor");
    return false;
  }
  imageLeft = desc[0] | desc[1] << 8;
  imageTop = desc[2] | desc[3] << 8;
  const std::int32_t w = desc[4] | desc[5] << 8;
  const std::int32_t h = desc[6] | desc[7] << 8;
  const bool interlaced = (desc[8] & 0x40) != 0;

  std::uint8_t palette[256 * 3];
  if (!ReadImagePalette(in, desc[8], palette)) return false;
  if (!CheckImageSize(w, h, detail)) return false;
  const int minCodeSize = ReadMinCodeSize(in, detail);
  if (minCodeSize < 0) return false;

  // An allocation that fails here is reported by the constructor.
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(w) * h * 3, 0);
  PixelWriter pixels(picture, w, h, interlaced, palette);
  CodeReader codes(in);
  LzwDecoder lzw(minCodeSize);
  if (!lzw.Decode(codes, pixels, detail)) return false;

  width = w;
  height = h;
  rowBytes = w * 3;
  rgb = std::move(picture);
  return true;
}

// The image's own colour table, else the global one. Indices beyond the
// table in use (or with no table at all) are black.
bool GifDecoder::ReadImagePalette(GifBytes& in, std::uint8_t flags, std::uint8_t* palette) {
  std::memset(palette, 0, 256 * 3);
  if ((flags & 0x80) == 0) {
    std::memcpy(palette, globalTable_, static_cast<std::size_t>(globalCount_) * 3);
    return true;
  }
  const int count = 2 << (flags & 7);
  if (!in.Read(palette, static_cast<std::size_t>(count) * 3)) {
    Fail("Invalid GIF dataset", "file ends inside a local colour table");
    return false;
  }
  return true;
}

// An empty image reports itself; one beyond kMaxGifPixels leaves `detail`.
bool GifDecoder::CheckImageSize(std::int32_t w, std::int32_t h, std::string& detail) {
  char text[96];
  if (w == 0 || h == 0) {
    std::snprintf(text, sizeof text, "image of %dx%d pixels", w, h);
    Fail("Invalid GIF dataset", text);
    return false;
  }
  if (static_cast<std::int64_t>(w) * h > kMaxGifPixels) {
    std::snprintf(text, sizeof text, "image of %dx%d pixels is larger than %lld pixels", w, h,
                  static_cast<long long>(kMaxGifPixels));
    detail = text;
    return false;
  }
  return true;
}

// The LZW minimum code size that leads the image data; -1 with `detail`.
int GifDecoder::ReadMinCodeSize(GifBytes& in, std::string& detail) {
  const int minCodeSize = in.Byte();
  if (minCodeSize < 0) {
    detail = "file ends before the image data";
    return -1;
  }
  if (minCodeSize < kMinCodeSizeLow || minCodeSize > kMinCodeSizeHigh) {
    char text[96];
    std::snprintf(text, sizeof text, "minimum code size %d outside %d..%d", minCodeSize,
                  kMinCodeSizeLow, kMinCodeSizeHigh);
    detail = text;
    return -1;
  }
  return minCodeSize;
}

host::Result<GifPicture> DecodeGif(std::span<const std::uint8_t> bytes, std::string_view name) {
  GifDecoder decoder(bytes, name);
  if (!decoder.decoded) {
    return host::Error{decoder.error.empty() ? std::string(kNotAGifPicture) : decoder.error};
  }
  return GifPicture(std::move(decoder));
}

}  // namespace graphics
