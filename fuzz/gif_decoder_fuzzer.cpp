// The GIF decoder as skins, fonts and backgrounds use it: the bytes decoded
// into a surface, which is then drawn onto a back buffer the ways the player
// draws pictures (a keyed blit, a blended part, a scaled copy). The back
// buffer is a sixteenth of a 240 x 320 screen: the drawing code is the same,
// and scaling onto a whole screen would take most of the fuzzer's time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "graphics/gif_decoder.h"
#include "graphics/surface.h"

namespace {

constexpr std::string_view kName = "fuzz.gif";

// The checks on the decoder's own result.
bool CheckDecoder(const host::Result<graphics::GifPicture>& decoded) {
  if (decoded) {
    const graphics::GifPicture& picture = *decoded;
    FUZZ_CHECK(picture.width > 0 && picture.height > 0);
    FUZZ_CHECK(picture.rowBytes == picture.width * 3);
    FUZZ_CHECK(picture.rgb.size() == static_cast<std::size_t>(picture.rowBytes) *
                                         static_cast<std::size_t>(picture.height));
    FUZZ_CHECK(std::int64_t{picture.width} * picture.height <= graphics::kMaxGifPixels);
  } else if (decoded.error() != graphics::kNotAGifPicture) {
    // "<name>: <what failed> (<detail>)", one line.
    FUZZ_CHECK(decoded.error().starts_with(std::string(kName) + ": "));
    FUZZ_CHECK(decoded.error().find('\n') == std::string::npos);
  }
  return decoded.ok();
}

graphics::Surface& Screen() {
  static graphics::Surface screen;
  if (screen.Width() == 0) screen.Create(1, 60, 80);
  return screen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const host::Result<graphics::GifPicture> decoder = graphics::DecodeGif(bytes, kName);
  const bool decoded = CheckDecoder(decoder);

  // A failed load leaves the surface as it was.
  graphics::Surface picture;
  picture.Create(1, 3, 2);
  FUZZ_CHECK(picture.LoadGif(bytes, kName) == (decoded ? 0 : 1));
  if (!decoded) {
    FUZZ_CHECK(picture.Width() == 3 && picture.Height() == 2);
    return 0;
  }
  const std::int32_t w = picture.Width();
  const std::int32_t h = picture.Height();
  FUZZ_CHECK(w == decoder->width && h == decoder->height);
  const std::uint8_t* last = decoder->rgb.data() + decoder->rgb.size() - 3;
  FUZZ_CHECK(picture.GetPixel(w - 1, h - 1) ==
             graphics::ToRgb565(last[0] | (last[1] << 8) | (last[2] << 16)));

  graphics::Surface& screen = Screen();
  const bool fits = w <= screen.Width() && h <= screen.Height();
  FUZZ_CHECK(screen.Blit(0, 0, picture, nullptr, graphics::BLIT_COLORKEY) == (fits ? 0 : 1));
  const graphics::Rect part{0, 0, std::min(w, screen.Width()), std::min(h, screen.Height())};
  const graphics::BlitParams half{128, 0x00FFFFFF, 255};
  FUZZ_CHECK(screen.Blit(0, 0, picture, &part, graphics::BLIT_ALPHA, &half) == 0);
  FUZZ_CHECK(screen.CopyScaled(nullptr, picture, nullptr) == 0);
  return 0;
}
