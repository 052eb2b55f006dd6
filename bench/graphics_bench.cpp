// Graphics costs side by side in one run:
//  - composing a typical karaoke frame on a 240 x 320 surface (background
//    blit, 12 lines of colour-keyed and tinted glyphs, two blended banner
//    boxes) beside a plain memcpy of the frame's bytes;
//  - decoding the 298 x 128 skin sheet with our decoder beside giflib.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/bitmap_font.h"
#include "graphics/gif_decoder.h"
#include "graphics/surface.h"
#include "resources/resources.h"

#ifdef MELODECK_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

using graphics::BitmapFont;
using graphics::Surface;

// At two bytes a pixel, a frame is 240 * 320 * 2 = 153600 bytes, the figure both frame benchmarks
// report per iteration.
constexpr int kScreenW = 240;
constexpr int kScreenH = 320;

// The main lyric font: the built-in strip, or a synthetic one of 96 glyphs.
void LoadFont(BitmapFont& font) {
  // A nonzero result from the resource load makes the font a synthetic strip instead.
  if (font.LoadGifResource(102) != 0) {
    // 96 glyphs of 9 columns make a strip 864 wide and 19 high, first filled entirely with
    // 0x00FF00FF.
    font.Create(1, 96 * 9, 19);
    font.FillRect(nullptr, 0x00FF00FF);
    for (int g = 0; g < 96; ++g) {
      // Ink covers columns g*9 to g*9+8 from row 2 down, so glyph 3 spans x 27 to 35.
      const graphics::Rect ink{g * 9, 2, g * 9 + 8, 19};
      font.FillRect(&ink, 0x00FFFFFF);
      // Row 0 gets a 0x00000000 mark over the glyph's columns, and row 1 stays the fill colour.
      const graphics::Rect mark{g * 9, 0, g * 9 + 8, 1};
      font.FillRect(&mark, 0x00000000);
    }
  }
  font.BuildGlyphs();
}

struct Frame {
  Surface screen;
  Surface background;
  BitmapFont font;
  Frame() {
    screen.Create(1, kScreenW, kScreenH);
    background.Create(1, kScreenW, kScreenH);
    // The pixel value changes with both x and y, so the background blit copies a surface that
    // varies everywhere.
    for (int y = 0; y < kScreenH; ++y)
      for (int x = 0; x < kScreenW; ++x)
        background.SetPixel(x, y, static_cast<uint16_t>(x * 37 + y * 11));
    LoadFont(font);
  }
  void Draw(const std::string& line) {
    screen.Blit(0, 0, background);
    const graphics::BlitParams yellow{255, 0x0000FFFF, 255};
    for (int row = 0; row < 12; ++row) {
      int x = 4;
      // Rows are 24 pixels apart, starting at 8, so the twelfth row is drawn at y = 272.
      const int y = 8 + row * 24;
      for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        const int w = font.glyphWidth[c];
        // A character without a glyph is skipped without moving x.
        if (w == 0) continue;
        // The source starts at row 2, leaving out the strip's top two rows.
        const graphics::Rect glyph{font.glyphStart[c], 2, font.glyphStart[c] + w, font.Height()};
        // The first half of the first lines is sung: tinted.
        const bool sung = row < 6 && i < line.size() / 2;
        screen.Blit(x, y, font, &glyph,
                    sung ? graphics::BLIT_COLORKEY | graphics::BLIT_TINT : graphics::BLIT_COLORKEY,
                    sung ? &yellow : nullptr);
        x += w;
      }
    }
    const graphics::Rect banner{20, 140, 220, 170};
    const int32_t a192 = 192;
    // The banner is blended with alpha 192, and the 10-pixel bar on the right edge below with
    // alpha 128.
    screen.FillRect(&banner, 0x003C5AAA, graphics::FILL_BLEND, &a192);
    const graphics::Rect bar{230, 0, 240, 320};
    const int32_t a128 = 128;
    screen.FillRect(&bar, 0x003C5AAA, graphics::FILL_BLEND, &a128);
  }
};

void BM_ComposeKaraokeFrame(benchmark::State& state) {
  Frame frame;
  const std::string line = "Twinkle twinkle little";
  for (auto _ : state) {
    frame.Draw(line);
    // Keeps the compiler from dropping the frame's stores as unused.
    benchmark::ClobberMemory();
  }
  // The same byte count as the memcpy benchmark, so the two throughputs compare directly.
  state.SetBytesProcessed(state.iterations() * kScreenW * kScreenH * 2);
}
BENCHMARK(BM_ComposeKaraokeFrame);

void BM_MemcpyFrameBytes(benchmark::State& state) {
  std::vector<uint16_t> from(kScreenW * kScreenH, 0x1234);
  std::vector<uint16_t> to(kScreenW * kScreenH);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 2);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kScreenW * kScreenH * 2);
}
BENCHMARK(BM_MemcpyFrameBytes);

#ifdef MELODECK_HAVE_GIFLIB
struct MemoryInput {
  std::span<const uint8_t> bytes;
  std::size_t pos = 0;
};

// Copies no more than what is left, so it returns fewer bytes than asked near the end and 0 once
// everything is consumed.
int ReadMemory(GifFileType* gif, GifByteType* out, int count) {
  auto* in = static_cast<MemoryInput*>(gif->UserData);
  const std::size_t n =
      std::min<std::size_t>(static_cast<std::size_t>(count), in->bytes.size() - in->pos);
  std::memcpy(out, in->bytes.data() + in->pos, n);
  in->pos += n;
  return static_cast<int>(n);
}

// Appends everything given and returns the full count, which reports a complete write.
int WriteMemory(GifFileType* gif, const GifByteType* data, int count) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + count);
  return count;
}

// A 298 x 128 picture of soft gradients and flat areas, like a skin sheet.
std::vector<uint8_t> GenerateSheet() {
  constexpr int w = 298, h = 128;
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteMemory, &error);
  if (!gif) return {};
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i), 128};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(gif, w, h, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
  std::vector<GifPixelType> row(w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      row[x] = static_cast<GifPixelType>((x / 40 + y / 32) % 2 ? 255 : (x + y) / 2);
    EGifPutLine(gif, row.data(), w);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}
#endif

// The built-in sheet comes first, then a generated one when giflib is present; otherwise the bytes
// are empty.
std::vector<uint8_t> SkinSheet() {
  const auto builtin = resources::Find("GIF", 107);
  if (!builtin.empty()) return {builtin.begin(), builtin.end()};
#ifdef MELODECK_HAVE_GIFLIB
  return GenerateSheet();
#else
  return {};
#endif
}

void BM_DecodeSkinSheetOurs(benchmark::State& state) {
  const std::vector<uint8_t> bytes = SkinSheet();
  for (auto _ : state) {
    const host::Result<graphics::GifPicture> gif = graphics::DecodeGif(bytes);
    // The first failure stops the loop and marks the run as skipped.
    if (!gif) {
      state.SkipWithError("skin sheet does not decode");
      break;
    }
    benchmark::DoNotOptimize(gif->rgb.data());
  }
}
BENCHMARK(BM_DecodeSkinSheetOurs);

#ifdef MELODECK_HAVE_GIFLIB
// giflib to the same result: the first image as RGB triplets.
void BM_DecodeSkinSheetGiflib(benchmark::State& state) {
  const std::vector<uint8_t> bytes = SkinSheet();
  std::vector<uint8_t> rgb;
  for (auto _ : state) {
    // A fresh input each iteration, so every decode reads from byte 0.
    MemoryInput input{bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, ReadMemory, &error);
    // DGifSlurp reads every image, and at least one is needed.
    if (!gif || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
      if (gif) DGifCloseFile(gif, &error);
      state.SkipWithError("giflib cannot decode the skin sheet");
      break;
    }
    const SavedImage& image = gif->SavedImages[0];
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    const int count = image.ImageDesc.Width * image.ImageDesc.Height;
    rgb.resize(static_cast<std::size_t>(count) * 3);
    for (int i = 0; i < count; ++i) {
      const int index = image.RasterBits[i];
      // An index beyond the map's entries becomes black.
      const GifColorType c = index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
      rgb[i * 3] = c.Red;
      rgb[i * 3 + 1] = c.Green;
      rgb[i * 3 + 2] = c.Blue;
    }
    // Closed inside the loop, so opening and closing the file are part of each measured decode.
    DGifCloseFile(gif, &error);
    benchmark::DoNotOptimize(rgb.data());
  }
}
BENCHMARK(BM_DecodeSkinSheetGiflib);
#endif

}  // namespace

// Supplies main, which parses the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
