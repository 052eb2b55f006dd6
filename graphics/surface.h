#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/regular_file.h"

// 16-bit RGB565 images and the drawing operations the player composes its
// frames with. Surfaces have no locking: one thread draws at a time (whichever
// thread runs the application's graphics hooks).
namespace graphics {

// The largest GIF file read: a picture of the most pixels the decoder takes
// (16 million) needs at most about 24 MB of image data.
inline constexpr std::uint64_t kMaxGifFileBytes = std::uint64_t{64} << 20;

// Reads a GIF file: a regular file (never waited on) of at most
// kMaxGifFileBytes that starts "GIF87a" or "GIF89a", or why not ("not a GIF
// picture", "larger than 64 MiB", the system's reason). Nothing past the
// header is read from a file that is not a GIF.
host::FileBytes ReadGifFile(const std::string& path);

class LabelFont;

// Blit flags.
inline constexpr uint32_t BLIT_COLORKEY = 0x01;  // skip source pixels equal to the source's key
inline constexpr uint32_t BLIT_ALPHA = 0x04;     // blend onto the target with BlitParams::alpha
inline constexpr uint32_t BLIT_TINT = 0x40;  // with BLIT_COLORKEY: source blended toward tintColor
inline constexpr uint32_t BLIT_TINT_ALPHA = 0x80;  // the tint uses tintAlpha instead of 255

// FillRect flag: blend the colour onto the rectangle instead of writing it.
inline constexpr int32_t FILL_BLEND = 1;

// DrawText flags: the low two bits choose the alignment on x.
inline constexpr uint32_t TEXT_CENTER = 2;
inline constexpr uint32_t TEXT_RIGHT = 3;
inline constexpr uint32_t TEXT_MEASURE = 0x10;  // draw nothing, only report the width

// Right and bottom are exclusive.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct SurfaceInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t xPitch = 0;  // bytes from a pixel to its right-hand neighbour
  int32_t yPitch = 0;  // bytes from a pixel to the one below it
  uint16_t* pixels = nullptr;
};

struct BlitParams {
  uint32_t alpha = 255;      // 0..255, used by BLIT_ALPHA
  uint32_t tintColor = 0;    // 0x00BBGGRR, used by BLIT_TINT
  uint32_t tintAlpha = 255;  // 0..255, used with BLIT_TINT_ALPHA
};

// A colour given as 0x00BBGGRR (red in the lowest byte, top byte ignored) as an
// RGB565 pixel; the low bits of each channel are dropped.
constexpr uint16_t ToRgb565(uint32_t color) {
  return static_cast<uint16_t>(((color & 0xF8) << 8) | ((color >> 5) & 0x07E0) |
                               ((color >> 19) & 0x1F));
}

// Blends `s` onto `d`: per channel d + floor((s - d) * k / 64) with
// k = alpha / 4 (alpha above 255 counts as 255), so alpha 255 still keeps one
// sixty-fourth of d. Red and blue are computed together (mask 0xF81F), green apart.
constexpr uint16_t Blend(uint16_t d, uint16_t s, uint32_t alpha) {
  const int32_t k = static_cast<int32_t>((alpha > 255 ? 255 : alpha) >> 2);
  const int32_t drb = d & 0xF81F;
  const int32_t dg = d & 0x07E0;
  // Arithmetic right shifts floor the negative differences; the fraction bits
  // of red fall into the green field and those of green into blue, and the
  // masks drop them.
  const int32_t rb = (drb + (((static_cast<int32_t>(s & 0xF81F) - drb) * k) >> 6)) & 0xF81F;
  const int32_t g = (dg + (((static_cast<int32_t>(s & 0x07E0) - dg) * k) >> 6)) & 0x07E0;
  return static_cast<uint16_t>(rb | g);
}

// A 16-bit image. Pixel (x, y) is the word at x * (xPitch / 2) + y * (yPitch / 2)
// from the start of the pixels; every operation goes through the pitches, so a
// surface may also present storage laid out by someone else (Attach).
// All int32 results: 0 done, 1 refused or failed.
class Surface {
 public:
  Surface() = default;
  virtual ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // Gives the surface an owned buffer of width x height pixels (xPitch 2,
  // yPitch width * 2), releasing the previous one. The buffer is zeroed only
  // when `clear` is exactly 1. Refused for negative sizes, for more than
  // INT32_MAX bytes and when the allocation fails; the surface is then unchanged.
  int32_t Create(int32_t clear, int32_t width, int32_t height);

  // Presents storage the surface does not own (a display's back buffer): the
  // caller keeps it alive while the surface refers to it. Pitches are in bytes,
  // positive and even. Releases any owned buffer. Refused for bad sizes or pitches.
  int32_t Attach(uint16_t* pixels, int32_t width, int32_t height, int32_t xPitch, int32_t yPitch);

  // Back to a surface with no pixels (width and height 0); keeps the colour key.
  void Reset();

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t XPitch() const { return xPitch_; }
  int32_t YPitch() const { return yPitch_; }
  int32_t ByteSize() const { return byteSize_; }
  uint32_t ColorKey() const { return colorKey_; }

  // Transparent colour for BLIT_COLORKEY, as 0x00BBGGRR (0x00FF00FF when constructed).
  int32_t SetColorKey(uint32_t color);

  int32_t GetInfo(SurfaceInfo& info) const;
  int32_t ReleaseInfo() const { return 0; }

  // The pixel at (x, y), or 0 outside the surface.
  uint16_t GetPixel(int32_t x, int32_t y) const;
  // Writes a pixel; does nothing outside the surface.
  void SetPixel(int32_t x, int32_t y, uint16_t pixel);

  // Draws the source rectangle (the whole source when null) with its top-left
  // at (x, y). Refused, with nothing drawn, when the rectangle does not lie
  // wholly inside both surfaces, or for BLIT_COLORKEY | BLIT_TINT without params.
  int32_t Blit(int32_t x, int32_t y, const Surface& source, const Rect* sourceRect = nullptr,
               uint32_t flags = 0, const BlitParams* params = nullptr);

  // Writes (or with FILL_BLEND blends, with *alpha or 255) the colour over the
  // rectangle, or the whole surface when null. The rectangle is clipped to the
  // surface. Always 0.
  int32_t FillRect(const Rect* rect, uint32_t color, int32_t flags = 0,
                   const int32_t* alpha = nullptr);

  // Bresenham line, both end points included; refused when an end point lies
  // outside the surface.
  int32_t DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color);

  // With both rectangles: a colour-keyed blit of the target rectangle's size
  // from the source rectangle's top-left. With a source of this surface's size:
  // a colour-keyed blit of it all. Otherwise nearest-neighbour scaling of the
  // whole source over the whole surface (the key plays no part); refused when
  // the source has no pixels.
  int32_t CopyScaled(const Rect* targetRect, const Surface& source, const Rect* sourceRect);

  // Decodes a GIF into this surface (its own size; the colour key is kept).
  // On failure (1) the surface is left as it was. `name` labels diagnostics.
  int32_t LoadGif(std::span<const uint8_t> bytes, std::string_view name = {});
  int32_t LoadGif(const uint8_t* bytes, std::size_t count) { return LoadGif({bytes, count}); }
  // The built-in picture resources::Find(type, id); 1 when there is none.
  int32_t LoadGifResource(int id, std::string_view type = "GIF");
  // Reads a whole GIF file (UTF-8 path, used as given); 1 when it cannot be read.
  int32_t LoadGifFile(const std::string& path);

  // Draws one line of text with a label font: converted to Windows-1252, at
  // most 256 bytes, ending at the first zero byte. Alignment by the low two
  // flag bits; TEXT_MEASURE only measures. Stores the width through `width`
  // when given. `reserved` is 0. Always 0.
  int32_t DrawText(int32_t x, int32_t y, std::u16string_view text, const LabelFont& font,
                   uint32_t flags, int32_t reserved, int32_t* width);

 private:
  uint16_t* At(int32_t x, int32_t y) const {
    return pixels_ + static_cast<std::ptrdiff_t>(x) * (xPitch_ / 2) +
           static_cast<std::ptrdiff_t>(y) * (yPitch_ / 2);
  }
  void ScaleFrom(const Surface& source);
  // Takes ownership of a width × height buffer laid out row after row.
  void Adopt(std::unique_ptr<uint16_t[]> buffer, int32_t width, int32_t height);

  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t xPitch_ = 0;
  int32_t yPitch_ = 0;
  int32_t byteSize_ = 0;
  uint16_t* pixels_ = nullptr;
  uint32_t colorKey_ = 0x00FF00FF;
  std::unique_ptr<uint16_t[]> owned_;  // null when the pixels are attached storage
};

}  // namespace graphics
