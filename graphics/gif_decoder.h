#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/result.h"

namespace graphics {

// A picture decoded from a GIF file: 24-bit RGB.
struct GifPicture {
  std::int32_t width = 0;         // picture width in pixels
  std::int32_t height = 0;        // picture height in pixels
  std::int32_t rowBytes = 0;      // bytes per row of rgb: width * 3
  std::vector<std::uint8_t> rgb;  // red, green, blue per pixel, rows top to bottom

  // Where the picture came from: the logical screen and the image's place on it.
  std::int32_t screenWidth = 0;
  std::int32_t screenHeight = 0;
  std::int32_t imageLeft = 0;
  std::int32_t imageTop = 0;
};

// Largest picture accepted, in pixels (48 MiB of RGB).
inline constexpr std::int64_t kMaxGifPixels = std::int64_t{1} << 24;

// Why there is no picture when the file is simply not one (nothing printed).
inline constexpr std::string_view kNotAGifPicture = "not a GIF picture (bad header or no image)";

// Decodes the first image of a GIF87a/GIF89a file held in memory into 24-bit
// RGB, all at once. Any thread. `name` labels the diagnostics (a file name,
// "GIF resource 107").
//
// The picture is the first image at its own size (its descriptor's width and
// height), whatever its place on the logical screen; later images, extensions
// after it and the trailer are not read. Extensions before it are skipped
// (a transparent index is drawn in its table colour).
//
// A bad signature or version, a header or global colour table cut short, or a
// file with no image fails silently with kNotAGifPicture (the file is simply
// not a GIF picture). A damaged body prints one line on standard error
// ("<name>: <what failed> (<detail>)") and fails with the same text.
host::Result<GifPicture> DecodeGif(std::span<const std::uint8_t> bytes, std::string_view name = {});

}  // namespace graphics
