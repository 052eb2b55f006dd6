/*
 * Implements Surface's storage and drawing: owned or attached 16-bit buffers, single-pixel access,
 * blits with colour key, alpha or tint, clipped fills, lines and nearest-neighbour scaling. Every
 * pixel address comes from At, which steps by xPitch_/2 and yPitch_/2 words, so the same code
 * serves owned row-major buffers and layouts handed to Attach. Create and Attach check their
 * arguments before changing any member, so a refused call leaves the surface as it was. Blit and
 * DrawLine refuse coordinates out of range rather than clipping, FillRect clips, and GetPixel and
 * SetPixel ignore outside points.
 */
#include "graphics/surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace graphics {

Surface::~Surface() = default;

std::int32_t Surface::Create(std::int32_t clear, std::int32_t width, std::int32_t height) {
  if (width < 0 || height < 0) return 1;
  const std::int64_t count = static_cast<std::int64_t>(width) * height;
  // The byte count must fit the int32 byteSize_. For example, 32768 × 32768 pixels is 2^31 bytes,
  // one more than INT32_MAX, and is refused. The int64 product of two int32 values cannot
  // overflow.
  if (count * 2 > std::numeric_limits<std::int32_t>::max()) return 1;
  std::unique_ptr<std::uint16_t[]> buffer;
  try {
    // make_unique_for_overwrite leaves the words indeterminate until something writes them.
    buffer = std::make_unique_for_overwrite<std::uint16_t[]>(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return 1;
  }
  if (clear == 1) std::fill_n(buffer.get(), count, std::uint16_t{0});
  // Adopting only after the allocation succeeds keeps the old buffer and sizes on every refusal.
  Adopt(std::move(buffer), width, height);
  return 0;
}

void Surface::Adopt(std::unique_ptr<std::uint16_t[]> buffer, std::int32_t width, std::int32_t height) {
  owned_ = std::move(buffer);
  // pixels_ points into owned_, so both must be replaced together; replacing owned_ alone would
  // leave pixels_ at freed storage.
  pixels_ = owned_.get();
  width_ = width;
  height_ = height;
  xPitch_ = 2;
  yPitch_ = width * 2;
  // When called from Create this cannot overflow, since Create has already bounded width * height
  // * 2 by INT32_MAX.
  byteSize_ = width * height * 2;
}

std::int32_t Surface::Attach(std::uint16_t* pixels, std::int32_t width, std::int32_t height, std::int32_t xPitch,
                        std::int32_t yPitch) {
  // A null pointer is accepted only when width or height is 0, since no pixel can then be reached.
  // Odd pitches are refused because At halves them into 16-bit word steps.
  if (width < 0 || height < 0 || xPitch <= 0 || yPitch <= 0 || xPitch % 2 != 0 || yPitch % 2 != 0 ||
      (pixels == nullptr && width > 0 && height > 0)) {
    return 1;
  }
  // byteSize_ counts width * height pixels of 2 bytes whatever the pitches, not the span those
  // pitches cover.
  const std::int64_t bytes = static_cast<std::int64_t>(width) * height * 2;
  if (bytes > std::numeric_limits<std::int32_t>::max()) return 1;
  // The owned buffer is released only after every check has passed.
  owned_.reset();
  pixels_ = pixels;
  width_ = width;
  height_ = height;
  xPitch_ = xPitch;
  yPitch_ = yPitch;
  byteSize_ = static_cast<std::int32_t>(bytes);
  return 0;
}

void Surface::Reset() {
  owned_.reset();
  pixels_ = nullptr;
  width_ = height_ = xPitch_ = yPitch_ = byteSize_ = 0;
}

std::int32_t Surface::SetColorKey(std::uint32_t color) {
  colorKey_ = color;
  return 0;
}

std::int32_t Surface::GetInfo(SurfaceInfo& info) const {
  info = {width_, height_, xPitch_, yPitch_, pixels_};
  return 0;
}

std::uint16_t Surface::GetPixel(std::int32_t x, std::int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return *At(x, y);
}

void Surface::SetPixel(std::int32_t x, std::int32_t y, std::uint16_t pixel) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  *At(x, y) = pixel;
}

std::int32_t Surface::Blit(std::int32_t x, std::int32_t y, const Surface& source, const Rect* sourceRect,
                      std::uint32_t flags, const BlitParams* params) {
  const Rect r = sourceRect ? *sourceRect : Rect{0, 0, source.width_, source.height_};
  // Unlike FillRect, Blit never clips: the source rectangle must lie inside the source, and the
  // target origin must be non-negative.
  if (r.left < 0 || r.top < 0 || r.right > source.width_ || r.bottom > source.height_) return 1;
  if (x < 0 || y < 0) return 1;
  // A negative extent makes a negative sum, which as an unsigned value is huge.
  const std::int64_t rightEdge = static_cast<std::int64_t>(x) + (static_cast<std::int64_t>(r.right) - r.left);
  const std::int64_t bottomEdge = static_cast<std::int64_t>(y) + (static_cast<std::int64_t>(r.bottom) - r.top);
  // The target edges are x plus the rectangle width and y plus its height. They may equal width_
  // and height_ because right and bottom are exclusive.
  if (rightEdge < 0 || rightEdge > width_ || bottomEdge < 0 || bottomEdge > height_) return 1;

  const bool keyed = (flags & BLIT_COLORKEY) != 0;
  const bool alpha = (flags & BLIT_ALPHA) != 0;
  // Tint needs both BLIT_COLORKEY and BLIT_TINT and is ignored whenever BLIT_ALPHA is set.
  const bool tint = !alpha && keyed && (flags & BLIT_TINT) != 0;
  if (tint && params == nullptr) return 1;
  // An empty or inverted rectangle that passed the bounds checks draws nothing but still counts as
  // done.
  if (r.right <= r.left || r.bottom <= r.top) return 0;

  // The key is compared in RGB565, so colours that differ only in dropped low bits also match. For
  // example, the default 0x00FF00FF becomes 0xF81F.
  const std::uint16_t key = ToRgb565(source.colorKey_);
  // Without params, blending uses 255. tintAlpha is 255 unless BLIT_TINT_ALPHA is set.
  const std::uint32_t blendAlpha = params ? params->alpha : 255;
  const std::uint16_t tintPixel = params ? ToRgb565(params->tintColor) : 0;
  const std::uint32_t tintAlpha = (params && (flags & BLIT_TINT_ALPHA)) ? params->tintAlpha : 255;

  // The pixel rule is chosen once per blit, not per pixel.
  const auto rows = [&](auto pixelRule) {
    const std::ptrdiff_t sStep = source.xPitch_ / 2;
    const std::ptrdiff_t dStep = xPitch_ / 2;
    const std::int32_t n = r.right - r.left;
    for (std::int32_t row = r.top; row < r.bottom; ++row) {
      const std::uint16_t* s = source.At(r.left, row);
      // The target row moves in step with the source row, offset by y - r.top.
      std::uint16_t* d = At(x, y + row - r.top);
      if (sStep == 1 && dStep == 1) {  // the usual layout: a loop the compiler vectorises
        for (std::int32_t i = 0; i < n; ++i) pixelRule(d[i], s[i]);
      } else {
        for (std::int32_t i = 0; i < n; ++i, s += sStep, d += dStep) pixelRule(*d, *s);
      }
    }
  };
  if (alpha && keyed) {
    // Pixels equal to the key leave the target untouched; all others are blended at blendAlpha.
    rows([&](std::uint16_t& d, std::uint16_t p) { d = p != key ? Blend(d, p, blendAlpha) : d; });
  } else if (alpha) {
    rows([&](std::uint16_t& d, std::uint16_t p) { d = Blend(d, p, blendAlpha); });
  } else if (tint) {
    // The tint blends the source pixel, not the target, toward tintPixel; the target survives only
    // under keyed pixels. At tintAlpha 255 the result is almost the tint colour, keeping 1/64 of
    // the source.
    rows([&](std::uint16_t& d, std::uint16_t p) { d = p != key ? Blend(p, tintPixel, tintAlpha) : d; });
  } else if (keyed) {
    rows([&](std::uint16_t& d, std::uint16_t p) { d = p != key ? p : d; });
  } else if (xPitch_ == 2 && source.xPitch_ == 2) {
    const std::size_t rowBytes = static_cast<std::size_t>(r.right - r.left) * 2;
    for (std::int32_t row = r.top; row < r.bottom; ++row) {
      std::memmove(At(x, y + row - r.top), source.At(r.left, row), rowBytes);
    }
  } else {
    // A plain copy for surfaces whose pixels are not adjacent words.
    rows([](std::uint16_t& d, std::uint16_t p) { d = p; });
  }
  return 0;
}

std::int32_t Surface::FillRect(const Rect* rect, std::uint32_t color, std::int32_t flags, const std::int32_t* alpha) {
  Rect r = rect ? *rect : Rect{0, 0, width_, height_};
  // Clipped: a rectangle reaching past an edge must not write outside the buffer.
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, width_);
  r.bottom = std::min(r.bottom, height_);
  const std::uint16_t pixel = ToRgb565(color);
  const bool blend = (flags & FILL_BLEND) != 0;
  // The alpha is clamped before Blend. For example, *alpha = 300 blends at 255, and -5 blends at
  // 0, which leaves the target unchanged.
  const std::uint32_t a = alpha ? static_cast<std::uint32_t>(std::clamp(*alpha, 0, 255)) : 255;
  const std::ptrdiff_t step = xPitch_ / 2;
  // A rectangle wholly outside the surface clips to right <= left or bottom <= top, so no pixel is
  // touched.
  for (std::int32_t row = r.top; row < r.bottom; ++row) {
    std::uint16_t* d = At(r.left, row);
    if (step == 1) {
      const std::int32_t n = r.right - r.left;
      if (blend) {
        for (std::int32_t i = 0; i < n; ++i) d[i] = Blend(d[i], pixel, a);
      } else {
        std::fill_n(d, n, pixel);
      }
    } else {
      for (std::int32_t col = r.left; col < r.right; ++col, d += step) {
        *d = blend ? Blend(*d, pixel, a) : pixel;
      }
    }
  }
  return 0;
}

std::int32_t Surface::DrawLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t color) {
  // Casting to unsigned lets one comparison also reject negatives, which become larger than any
  // int32 limit. A surface with width or height 0 refuses every line.
  const auto inside = [](std::int32_t v, std::int32_t limit) {
    return static_cast<std::uint32_t>(v) < static_cast<std::uint32_t>(limit);
  };
  if (!inside(x0, width_) || !inside(x1, width_) || !inside(y0, height_) || !inside(y1, height_)) {
    return 1;
  }
  const std::uint16_t pixel = ToRgb565(color);
  std::int32_t x = x0;
  std::int32_t y = y0;
  *At(x, y) = pixel;
  const std::int32_t dx = std::abs(x1 - x0);
  const std::int32_t dy = std::abs(y1 - y0);
  const std::int32_t sx = (x1 > x0) - (x1 < x0);
  const std::int32_t sy = (y1 > y0) - (y1 < y0);
  // The longer axis advances every step. err starts at half its length, gains the shorter extent
  // each step, and moves the other axis whenever it reaches the longer extent. For example, (0,0)
  // to (4,2) draws (0,0), (1,1), (2,1), (3,2), (4,2).
  if (dx >= dy) {
    std::int32_t err = dx / 2;
    for (std::int32_t i = 0; i < dx; ++i) {
      err += dy;
      x += sx;
      if (err >= dx) {
        y += sy;
        err -= dx;
      }
      *At(x, y) = pixel;
    }
  } else {
    std::int32_t err = dy / 2;
    for (std::int32_t i = 0; i < dy; ++i) {
      err += dx;
      y += sy;
      if (err >= dy) {
        x += sx;
        err -= dy;
      }
      *At(x, y) = pixel;
    }
  }
  return 0;
}

std::int32_t Surface::CopyScaled(const Rect* targetRect, const Surface& source, const Rect* sourceRect) {
  if (targetRect && sourceRect) {
    // The area takes the target rectangle's size, starting at the source rectangle's top-left; the
    // source rectangle's right and bottom are not used. Blit then checks the area against both
    // surfaces.
    const std::int64_t right = std::int64_t{sourceRect->left} + targetRect->right - targetRect->left;
    const std::int64_t bottom = std::int64_t{sourceRect->top} + targetRect->bottom - targetRect->top;
    // An area beyond the int32 range cannot lie inside the source.
    if (right < INT32_MIN || right > INT32_MAX || bottom < INT32_MIN || bottom > INT32_MAX) {
      return 1;
    }
    const Rect area{sourceRect->left, sourceRect->top, static_cast<std::int32_t>(right),
                    static_cast<std::int32_t>(bottom)};
    return Blit(targetRect->left, targetRect->top, source, &area, BLIT_COLORKEY);
  }
  // Equal sizes mean a 1:1 copy, which is still colour-keyed, unlike the scaled path.
  if (source.width_ == width_ && source.height_ == height_) {
    return Blit(0, 0, source, nullptr, BLIT_COLORKEY);
  }
  // Nothing to sample from: every target pixel would read outside the source.
  if (source.width_ <= 0 || source.height_ <= 0) return 1;
  // A target with no pixels makes ScaleFrom loop zero times, and the call still returns 0.
  ScaleFrom(source);
  return 0;
}

void Surface::ScaleFrom(const Surface& source) {
  const std::uint64_t sw = static_cast<std::uint64_t>(source.width_);
  const std::uint64_t sh = static_cast<std::uint64_t>(source.height_);
  const std::uint64_t tw = static_cast<std::uint64_t>(width_);
  const std::uint64_t th = static_cast<std::uint64_t>(height_);
  for (std::uint64_t y = 0; y < th; ++y) {
    // Target row y samples source row floor(y * sh / th), and columns are sampled the same way.
    // The 64-bit products cannot overflow for int32 sizes. For example, a 3-wide source over 6
    // columns reads columns 0, 0, 1, 1, 2, 2.
    const std::int32_t sy = static_cast<std::int32_t>(y * sh / th);
    std::uint16_t* d = At(0, static_cast<std::int32_t>(y));
    for (std::uint64_t x = 0; x < tw; ++x, d += xPitch_ / 2) {
      *d = *source.At(static_cast<std::int32_t>(x * sw / tw), sy);
    }
  }
}

}  // namespace graphics
