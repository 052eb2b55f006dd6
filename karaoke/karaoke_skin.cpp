// The screen's looks: fonts, the controls sheet, the background picture and
// the rectangles cut from them.
#include <array>
#include <cstdio>
#include <string>

#include "graphics/surface.h"
#include "host/module.h"
#include "host/printable_text.h"
#include "karaoke/karaoke_screen.h"

#include "smooth/lyric_canvas.h"
#include "platform/settings_store.h"

namespace karaoke {
namespace {

constexpr std::uint32_t kMagenta = 0x00FF00FF;

// Built-in pictures.
constexpr int kBannerFontId = 120;
constexpr int kLyricFontId = 102;
constexpr int kFontSet1Id = 113;
constexpr int kFontSet0Id = 114;
constexpr int kSkinSheetId = 107;

// The controls sheet must hold every rectangle cut from it: the ball frames
// reach (10, 80), the panel (298, 64).
constexpr std::int32_t kSheetWidth = 298;
constexpr std::int32_t kSheetHeight = 80;

// Glyph order of the character sets: the bytes 0x80 to 0xFF.
constexpr std::array<char, 129> kHighBytes = [] {
  std::array<char, 129> order{};
  for (int i = 0; i < 128; ++i) order[i] = static_cast<char>(0x80 + i);
  order[128] = '\0';
  return order;
}();

bool HasGlyphs(const graphics::BitmapFont& font) {
  for (const std::int32_t width : font.glyphWidth) {
    if (width != 0) return true;
  }
  return false;
}

// Pixels equal to the colour key become black: the picture is drawn
// colour-keyed every frame, and a hole in it would show the last frame.
void FillKeyWithBlack(graphics::Surface& picture) {
  const std::uint16_t key = graphics::ToRgb565(picture.ColorKey());
  for (std::int32_t y = 0; y < picture.Height(); ++y) {
    for (std::int32_t x = 0; x < picture.Width(); ++x) {
      if (picture.GetPixel(x, y) == key) picture.SetPixel(x, y, 0);
    }
  }
}

}  // namespace

std::int32_t KaraokeScreen::CreateResources(const graphics::Surface& display,
                                            host::HINSTANCE /*instance*/) {
  pageValid_ = false;  // new fonts and background: the page is drawn anew
  bannerFont.LoadGifResource(kBannerFontId);
  bannerFont.SetColorKey(kMagenta);
  bannerFont.BuildGlyphs();
  LoadLyricFont(lyricFont, "skin_font.gif", kLyricFontId, nullptr);
  LoadLyricFont(fontSets[1], "skin_fontset1.gif", kFontSet1Id, kHighBytes.data());
  LoadLyricFont(fontSets[0], "skin_fontset0.gif", kFontSet0Id, kHighBytes.data());
  SetRectangles(display.Width(), display.Height());
  LoadBackground(display.Width(), display.Height());
  LoadSkinSheet();
  return 0;
}

void KaraokeScreen::LoadLyricFont(graphics::BitmapFont& font, const char* fileName, int resourceId,
                                  const char* order) {
  const std::string folder = host::UserSkinFolder();
  if (!folder.empty() && font.LoadGifFile(folder + fileName) == 0) {
    font.BuildGlyphs(order);
    // Rows 0 and 1 are the marker rows; a usable strip has glyph rows below.
    if (HasGlyphs(font) && font.Height() > 2) return;
    std::fprintf(stderr,
                 "%s%s: not a font strip (no glyph marked in its first row, or no rows below "
                 "it); using the built-in font\n",
                 host::EscapeControlCharacters(folder).c_str(), fileName);
  }
  font.LoadGifResource(resourceId);
  font.BuildGlyphs(order);
}

void KaraokeScreen::LoadSkinSheet() {
  const std::string folder = host::UserSkinFolder();
  if (!folder.empty() && skin.LoadGifFile(folder + "skin_main.gif") == 0) {
    if (skin.Width() >= kSheetWidth && skin.Height() >= kSheetHeight) {
      skin.SetColorKey(kMagenta);
      return;
    }
    std::fprintf(stderr,
                 "%sskin_main.gif: %dx%d is smaller than the %dx%d controls sheet; using the "
                 "built-in one\n",
                 host::EscapeControlCharacters(folder).c_str(), skin.Width(), skin.Height(),
                 kSheetWidth, kSheetHeight);
  }
  skin.LoadGifResource(kSkinSheetId);
  skin.SetColorKey(kMagenta);
}

void KaraokeScreen::LoadBackground(std::int32_t width, std::int32_t height) {
  hasBackground = false;
  background.Reset();
  if (canvas_ != nullptr) canvas_->SetBackground(nullptr, 0, 0, 0, 0);
  std::string path;
  if (platform::ReadSetting("background", path, "Melodeck") != 0 || path.empty()) return;
  graphics::Surface picture;
  if (picture.LoadGifFile(path) != 0) {
    std::fprintf(stderr, "background picture %s cannot be read; the lyrics are drawn on black\n",
                 host::EscapeControlCharacters(path).c_str());
    return;
  }
  if (canvas_ != nullptr) {
    // The smooth look scales the picture itself, from its own pixels.
    graphics::SurfaceInfo info;
    picture.GetInfo(info);
    canvas_->SetBackground(info.pixels, info.width, info.height, info.yPitch,
                           graphics::ToRgb565(picture.ColorKey()));
  }
  // Cleared, so that what the picture leaves transparent is black.
  if (background.Create(1, width, height) != 0 ||
      background.CopyScaled(nullptr, picture, nullptr) != 0) {
    background.Reset();
    return;
  }
  FillKeyWithBlack(background);
  hasBackground = true;
}

void KaraokeScreen::SetRectangles(std::int32_t width, std::int32_t height) {
  for (std::int32_t i = 0; i < 4; ++i) ballFrames[i] = {0, 20 * i, 10, 20 * i + 20};
  pauseLabelRect = {10, 24, 50, 38};
  panelRect = {58, 0, 298, 64};
  const std::int32_t left = (width - 240) / 2;
  std::lock_guard lock(controlMutex_);
  for (std::int32_t i = 0; i < 4; ++i) {
    panelButtons[i] = {left + 60 * i, height - 64, left + 60 * i + 60, height};
  }
}

}  // namespace karaoke
