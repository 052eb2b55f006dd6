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
inline constexpr std::uint32_t BLIT_COLORKEY = 0x01;  // skip source pixels equal to the source's key
inline constexpr std::uint32_t BLIT_ALPHA = 0x04;     // blend onto the target with BlitParams::alpha
inline constexpr std::uint32_t BLIT_TINT = 0x40;  // with BLIT_COLORKEY: source blended toward tintColor
inline constexpr std::uint32_t BLIT_TINT_ALPHA = 0x80;  // the tint uses tintAlpha instead of 255

// FillRect flag: blend the colour onto the rectangle instead of writing it.
inline constexpr std::int32_t FILL_BLEND = 1;

// DrawText flags: the low two bits choose the alignment on x.
inline constexpr std::uint32_t TEXT_CENTER = 2;
inline constexpr std::uint32_t TEXT_RIGHT = 3;
inline constexpr std::uint32_t TEXT_MEASURE = 0x10;  // draw nothing, only report the width

// Right and bottom are exclusive.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

struct SurfaceInfo {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t xPitch = 0;  // bytes from a pixel to its right-hand neighbour
  std::int32_t yPitch = 0;  // bytes from a pixel to the one below it
  std::uint16_t* pixels = nullptr;
};

struct BlitParams {
  std::uint32_t alpha = 255;      // 0..255, used by BLIT_ALPHA
  std::uint32_t tintColor = 0;    // 0x00BBGGRR, used by BLIT_TINT
  std::uint32_t tintAlpha = 255;  // 0..255, used with BLIT_TINT_ALPHA
};

// A colour given as 0x00BBGGRR (red in the lowest byte, top byte ignored) as an
// RGB565 pixel; the low bits of each channel are dropped.
constexpr std::uint16_t ToRgb565(std::uint32_t color) {
  return static_cast<std::uint16_t>(((color & 0xF8) << 8) | ((color >> 5) & 0x07E0) |
                               ((color >> 19) & 0x1F));
}

// Blends `s` onto `d`: per channel d + floor((s - d) * k / 64) with
// k = alpha / 4 (alpha above 255 counts as 255), so alpha 255 still keeps one
// sixty-fourth of d. Red and blue are computed together (mask 0xF81F), green apart.
constexpr std::uint16_t Blend(std::uint16_t d, std::uint16_t s, std::uint32_t alpha) {
  const std::int32_t k = static_cast<std::int32_t>((alpha > 255 ? 255 : alpha) >> 2);
  const std::int32_t drb = d & 0xF81F;
  const std::int32_t dg = d & 0x07E0;
  // Arithmetic right shifts floor the negative differences; the fraction bits
  // of red fall into the green field and those of green into blue, and the
  // masks drop them.
  const std::int32_t rb = (drb + (((static_cast<std::int32_t>(s & 0xF81F) - drb) * k) >> 6)) & 0xF81F;
  const std::int32_t g = (dg + (((static_cast<std::int32_t>(s & 0x07E0) - dg) * k) >> 6)) & 0x07E0;
  return static_cast<std::uint16_t>(rb | g);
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
  std::int32_t Create(std::int32_t clear, std::int32_t width, std::int32_t height);

  // Presents storage the surface does not own (a display's back buffer): the
  // caller keeps it alive while the surface refers to it. Pitches are in bytes,
  // positive and even. Releases any owned buffer. Refused for bad sizes or pitches.
  std::int32_t Attach(std::uint16_t* pixels, std::int32_t width, std::int32_t height, std::int32_t xPitch, std::int32_t yPitch);

  // Back to a surface with no pixels (width and height 0); keeps the colour key.
  void Reset();

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  std::int32_t XPitch() const { return xPitch_; }
  std::int32_t YPitch() const { return yPitch_; }
  std::int32_t ByteSize() const { return byteSize_; }
  std::uint32_t ColorKey() const { return colorKey_; }

  // Transparent colour for BLIT_COLORKEY, as 0x00BBGGRR (0x00FF00FF when constructed).
  std::int32_t SetColorKey(std::uint32_t color);

  std::int32_t GetInfo(SurfaceInfo& info) const;
  std::int32_t ReleaseInfo() const { return 0; }

  // The pixel at (x, y), or 0 outside the surface.
  std::uint16_t GetPixel(std::int32_t x, std::int32_t y) const;
  // Writes a pixel; does nothing outside the surface.
  void SetPixel(std::int32_t x, std::int32_t y, std::uint16_t pixel);

  // Draws the source rectangle (the whole source when null) with its top-left
  // at (x, y). Refused, with nothing drawn, when the rectangle does not lie
  // wholly inside both surfaces, or for BLIT_COLORKEY | BLIT_TINT without params.
  std::int32_t Blit(std::int32_t x, std::int32_t y, const Surface& source, const Rect* sourceRect = nullptr,
               std::uint32_t flags = 0, const BlitParams* params = nullptr);

  // Writes (or with FILL_BLEND blends, with *alpha or 255) the colour over the
  // rectangle, or the whole surface when null. The rectangle is clipped to the
  // surface. Always 0.
  std::int32_t FillRect(const Rect* rect, std::uint32_t color, std::int32_t flags = 0,
                   const std::int32_t* alpha = nullptr);

  // Bresenham line, both end points included; refused when an end point lies
  // outside the surface.
  std::int32_t DrawLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t color);

  // With both rectangles: a colour-keyed blit of the target rectangle's size
  // from the source rectangle's top-left. With a source of this surface's size:
  // a colour-keyed blit of it all. Otherwise nearest-neighbour scaling of the
  // whole source over the whole surface (the key plays no part); refused when
  // the source has no pixels.
  std::int32_t CopyScaled(const Rect* targetRect, const Surface& source, const Rect* sourceRect);

  // Decodes a GIF into this surface (its own size; the colour key is kept).
  // On failure (1) the surface is left as it was. `name` labels diagnostics.
  std::int32_t LoadGif(std::span<const std::uint8_t> bytes, std::string_view name = {});
  std::int32_t LoadGif(const std::uint8_t* bytes, std::size_t count) { return LoadGif({bytes, count}); }
  // The built-in picture resources::Find(type, id); 1 when there is none.
  std::int32_t LoadGifResource(int id, std::string_view type = "GIF");
  // Reads a whole GIF file (UTF-8 path, used as given); 1 when it cannot be read.
  std::int32_t LoadGifFile(const std::string& path);

  // Draws one line of text with a label font: converted to Windows-1252, at
  // most 256 bytes, ending at the first zero byte. Alignment by the low two
  // flag bits; TEXT_MEASURE only measures. Stores the width through `width`
  // when given. `reserved` is 0. Always 0.
  std::int32_t DrawText(std::int32_t x, std::int32_t y, std::u16string_view text, const LabelFont& font,
                   std::uint32_t flags, std::int32_t reserved, std::int32_t* width);

 private:
  std::uint16_t* At(std::int32_t x, std::int32_t y) const {
    return pixels_ + static_cast<std::ptrdiff_t>(x) * (xPitch_ / 2) +
           static_cast<std::ptrdiff_t>(y) * (yPitch_ / 2);
  }
  void ScaleFrom(const Surface& source);
  // Takes ownership of a width × height buffer laid out row after row.
  void Adopt(std::unique_ptr<std::uint16_t[]> buffer, std::int32_t width, std::int32_t height);

  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t xPitch_ = 0;
  std::int32_t yPitch_ = 0;
  std::int32_t byteSize_ = 0;
  std::uint16_t* pixels_ = nullptr;
  std::uint32_t colorKey_ = 0x00FF00FF;
  std::unique_ptr<std::uint16_t[]> owned_;  // null when the pixels are attached storage
};

}  // namespace graphics
