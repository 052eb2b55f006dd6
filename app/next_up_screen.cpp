/*
 * Runs the party queue's announcement countdown and draws its screen. Begin stores the singer, the
 * title and a start time. Due is polled each frame and reports true once, when the countdown has
 * run out or StartNow was set; it also clears active_. Draw dims the karaoke background, stacks
 * the enlarged singer, title and whole seconds left, and puts the key hints and the QR code in the
 * square CodeCorner computes. DrawLarge draws each line at natural size into a scratch surface,
 * then copies it scaled pixel by pixel, skipping the fill colour.
 */
#include "app/next_up_screen.h"

#include <algorithm>

#include "host/code_page.h"

namespace app {
namespace {

constexpr std::uint32_t kBannerColor = 0x003C5AAA;  // 0x00BBGGRR, as the loading banners
constexpr std::uint32_t kDimAlpha = 80;             // the background behind the text
constexpr std::int32_t kMargin = 8;
constexpr std::uint32_t kCodeDark = 0x00000000;
constexpr std::uint32_t kCodeLight = 0x00FFFFFF;
// The 16-bit form of the magenta DrawLarge fills its scratch surface with: scratch pixels equal to
// it were not touched by a glyph.
constexpr std::uint16_t kKey = graphics::ToRgb565(0x00FF00FF);

// The lyric fonts draw Windows-1252 bytes.
std::string Narrow(const std::string& utf8) {
  return host::Utf16ToCp1252(host::Utf8ToUtf16(utf8));
}

// The text cut (with "...") until it is at most `width` pixels wide.
std::string Fitted(karaoke::KaraokeScreen& screen, std::string text, std::int32_t width) {
  const auto& font = screen.lyricFont;
  const auto& fallback = screen.fontSets[static_cast<std::size_t>(screen.fontSetIndex.load() & 1)];
  std::int32_t w = 0;
  screen.MeasureText(text, w, font, fallback);
  if (w <= width) return text;
  // Drops one byte at a time and remeasures with "..." appended. Bytes are whole characters here,
  // since the text is already Windows-1252. When even "..." alone is too wide, the result is the
  // empty string.
  while (!text.empty()) {
    text.pop_back();
    screen.MeasureText(text + "...", w, font, fallback);
    if (w <= width) return text + "...";
  }
  return text;
}

}  // namespace

void NextUpScreen::Begin(std::string singer, std::string title, std::uint32_t countdownMs,
                         std::uint32_t nowMs) {
  singer_ = std::move(singer);
  title_ = std::move(title);
  countdownMs_ = countdownMs;
  startMs_ = nowMs;
  // Cleared so that a StartNow left over from the previous announcement cannot skip this
  // countdown.
  startNow_ = false;
  active_ = true;
}

bool NextUpScreen::Due(std::uint32_t nowMs) {
  if (!active_) return false;
  // With a countdown of 0, RemainingMs is already 0 at the first call. Since active_ is cleared
  // below, Due answers true only once per Begin.
  if (!startNow_ && RemainingMs(nowMs) > 0) return false;
  active_ = false;
  return true;
}

std::uint32_t NextUpScreen::RemainingMs(std::uint32_t nowMs) const {
  // The clock wraps: compare by subtraction.
  const std::uint32_t elapsed = nowMs - startMs_;
  return elapsed >= countdownMs_ ? 0 : countdownMs_ - elapsed;
}

std::uint32_t NextUpScreen::SecondsShown(std::uint32_t nowMs) const {
  // 1500 ms shows 2, and 1 ms still shows 1. So 0 appears only once the time has run out.
  return (RemainingMs(nowMs) + 999) / 1000;
}

graphics::Rect NextUpScreen::CodeCorner(std::int32_t width, std::int32_t height) {
  // A 320×240 target gives side 80 and the rect {236, 156, 316, 236}.
  const std::int32_t side = std::min(width, height) / 3;
  return {width - side - 4, height - side - 4, width - 4, height - 4};
}

void NextUpScreen::Draw(graphics::Surface& target, karaoke::KaraokeScreen& screen,
                        std::uint32_t nowMs) const {
  const std::int32_t width = target.Width();
  const std::int32_t height = target.Height();
  // Cleared first, so the screen is black when there is no background.
  target.FillRect(nullptr, 0);
  if (screen.hasBackground) {
    graphics::BlitParams dim;
    dim.alpha = kDimAlpha;
    target.Blit(0, 0, screen.background, nullptr, graphics::BLIT_ALPHA, &dim);
  }
  screen.DrawBanner(target, 10, u"Next up", kBannerColor);

  const std::int32_t lineHeight = std::max(screen.lyricFont.Height() - 2, 1);
  // The spacing below reserves the full factor even when DrawLarge picks a smaller one. With a
  // font height of 14 and a target taller than 240, the name sits at 34, the title at 78 and the
  // countdown at 106.
  const std::int32_t nameFactor = height > 240 ? 3 : 2;
  std::int32_t y = 34;
  DrawLarge(target, screen, singer_, y, nameFactor, 1);
  y += lineHeight * nameFactor + kMargin;
  DrawLarge(target, screen, title_, y, 1, 0);
  y += lineHeight + 2 * kMargin;
  DrawLarge(target, screen, std::to_string(SecondsShown(nowMs)), y, nameFactor, 0);

  const graphics::Rect corner = CodeCorner(width, height);
  // One hint sits just above the QR square, the other overlaps its top.
  screen.DrawBanner(target, corner.top - 4, u"Space: sing now", kBannerColor);
  screen.DrawBanner(target, corner.top + 14, u"Escape: end", kBannerColor);
  graphics::DrawQrCode(target, corner, code_, kCodeDark, kCodeLight);
}

// One line centred on the width, each glyph pixel drawn as a square of the
// largest factor up to maxFactor that lets the line fit (cut when even 1 does
// not).
void NextUpScreen::DrawLarge(graphics::Surface& target, karaoke::KaraokeScreen& screen,
                             const std::string& text, std::int32_t y, std::int32_t maxFactor,
                             std::int32_t highlight) const {
  const auto& font = screen.lyricFont;
  const auto& fallback = screen.fontSets[static_cast<std::size_t>(screen.fontSetIndex.load() & 1)];
  const std::int32_t room = target.Width() - 2 * kMargin;
  const std::string line = Fitted(screen, Narrow(text), room);
  std::int32_t w = 0;
  screen.MeasureText(line, w, font, fallback);
  const std::int32_t h = font.Height() - 2;
  if (w <= 0 || h <= 0) return;
  // This is the largest factor up to maxFactor at which the line still fits. With a 320-wide
  // target, room is 304; a 120-pixel line gives 304/120 = 2, so x0 = (320 − 240) / 2 = 40.
  std::int32_t factor = std::max(1, std::min(maxFactor, room / w));

  graphics::Surface scratch;
  // When the scratch surface cannot be made, the line is simply not drawn.
  if (scratch.Create(1, w, h) != 0) return;
  scratch.FillRect(nullptr, 0x00FF00FF);
  screen.DrawSyllable(scratch, 0, 0, line, font, fallback, highlight);
  const std::int32_t x0 = (target.Width() - w * factor) / 2;
  for (std::int32_t sy = 0; sy < h; ++sy) {
    for (std::int32_t sx = 0; sx < w; ++sx) {
      const std::uint16_t pixel = scratch.GetPixel(sx, sy);
      if (pixel == kKey) continue;
      for (std::int32_t dy = 0; dy < factor; ++dy)
        for (std::int32_t dx = 0; dx < factor; ++dx)
          target.SetPixel(x0 + sx * factor + dx, y + sy * factor + dy, pixel);
    }
  }
}

}  // namespace app
