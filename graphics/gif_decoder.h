#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace graphics {

class GifBytes;  // the decoder's reader of the file's bytes

// Decodes the first image of a GIF87a/GIF89a file held in memory into 24-bit
// RGB, all at once in the constructor. Any thread; a decoder is used once.
//
// The picture is the first image at its own size (its descriptor's width and
// height), whatever its place on the logical screen; later images, extensions
// after it and the trailer are not read. Extensions before it are skipped
// (a transparent index is drawn in its table colour).
//
// Failure leaves width and height 0 and rgb empty. A bad signature or version,
// or a header or global colour table cut short, fails silently (the file is
// simply not a GIF). A damaged body prints one line on standard error
// ("<name>: <what failed> (<detail>)") and fails; `error` holds the same text.
// A file with no image fails silently.
class GifDecoder {
 public:
  // Largest picture accepted, in pixels (48 MiB of RGB).
  static constexpr std::int64_t kMaxPixels = std::int64_t{1} << 24;

  // `name` labels the diagnostics (a file name, "GIF resource 107"); the bytes
  // are only read during construction.
  explicit GifDecoder(std::span<const std::uint8_t> bytes, std::string_view name = {});

  std::int32_t width = 0;         // picture width in pixels
  std::int32_t height = 0;        // picture height in pixels
  std::int32_t rowBytes = 0;      // bytes per row of rgb: width * 3
  std::vector<std::uint8_t> rgb;  // red, green, blue per pixel, rows top to bottom

  // Where the picture came from: the logical screen and the image's place on it.
  std::int32_t screenWidth = 0;
  std::int32_t screenHeight = 0;
  std::int32_t imageLeft = 0;
  std::int32_t imageTop = 0;

  std::string error;  // the diagnostic printed for a damaged body, else empty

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

}  // namespace graphics
