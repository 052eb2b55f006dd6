// The lyric display: one frame of the karaoke screen.
//
// Synchronisation rests on MIDI ticks: a syllable is reached when the tick
// heard at the moment the frame is shown (less the sync offset) is at least
// the syllable's tick. The song's time at that tick, in tenths of a second,
// is followed by a smoothed displayTime that drives the animations (glide,
// ball, strip, gap bar). Every motion is a law of time (screen_motion.h), so
// that the screen moves alike at ten frames a second and at sixty. Positions
// and times are fractional and rounded down where they are drawn.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "karaoke/karaoke_screen.h"

namespace karaoke {
namespace {

using graphics::BLIT_COLORKEY;
using graphics::BLIT_TINT;
using graphics::Rect;
using graphics::Surface;
using song::LyricSyllable;

constexpr std::uint32_t kBannerColor = 0x003C5AAA;
constexpr std::uint32_t kSungTint = 0x00FF0000;     // blue
constexpr std::uint32_t kCurrentTint = 0x0000FFFF;  // yellow
constexpr std::int32_t kMaxLines = 63;   // lines drawn per frame
constexpr std::int32_t kStripSpan = 50;  // tenths of a second across the strip
constexpr std::int32_t kLongGap = 50;    // tenths of a second; longer gaps show the bar
// "Freeing memory" shows for 11 frames at ten a second after the player
// stops; the frame after them ends the song. Half a frame's leeway for the
// frame clock's jitter.
constexpr std::int64_t kEndDelayMicros = 1050000;
// The lyrics move up at most one line per classic frame, with the same leeway.
constexpr std::int64_t kScrollIntervalMicros = 90000;
constexpr std::int32_t kSyncBannerY = 4;
constexpr std::int32_t kSyncBannerBelowLoadingY = 24;
constexpr std::int32_t kGapBarWidth = 12;
constexpr std::int32_t kGapBarAlpha = 128;
constexpr std::int32_t kBannerAlpha = 192;

std::int32_t Clamp32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max()));
}

// A syllable's time in tenths of a second.
std::int32_t Tenths(const LyricSyllable& syllable) {
  return syllable.time / 10;
}

// A fractional position or time as drawn: rounded down, kept in 32 bits.
std::int32_t Floor32(double value) {
  if (!(value == value)) return 0;  // not a number
  return static_cast<std::int32_t>(
      std::clamp(std::floor(value), static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                 static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

// The number of leading line marks ("\" paragraph, "/" line) and blanks.
std::size_t LeadingMarks(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && (text[n] == '\\' || text[n] == '/' || text[n] == ' ')) ++n;
  return n;
}

bool BeginsWithMark(std::string_view text) {
  return !text.empty() && (text[0] == '\\' || text[0] == '/');
}

// A horizontal or vertical line, clipped to the target.
void ClippedLine(Surface& target, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t color) {
  const std::int32_t w = target.Width();
  const std::int32_t h = target.Height();
  if (w <= 0 || h <= 0) return;
  if (y0 == y1) {
    if (y0 < 0 || y0 >= h) return;
    const std::int32_t left = std::max(std::min(x0, x1), 0);
    const std::int32_t right = std::min(std::max(x0, x1), w - 1);
    if (left <= right) target.DrawLine(left, y0, right, y0, color);
  } else if (x0 == x1) {
    if (x0 < 0 || x0 >= w) return;
    const std::int32_t top = std::max(std::min(y0, y1), 0);
    const std::int32_t bottom = std::min(std::max(y0, y1), h - 1);
    if (top <= bottom) target.DrawLine(x0, top, x0, bottom, color);
  }
}

// The rectangle cut to the target, so that nothing is filled outside it.
Rect ClipRect(const Surface& target, Rect r) {
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, target.Width());
  r.bottom = std::min(r.bottom, target.Height());
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

}  // namespace

// The layout walk's pen and lines.
struct KaraokeScreen::Walk {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t lineHeight = 0;
  std::int32_t lineCount = 1;
  std::array<LyricSyllable*, kMaxLines + 1> lineStarts{};
  // -1 before the syllable being sung (sung), 1 on it, 0 after it (to come).
  std::int32_t highlight = -1;
};

std::int32_t KaraokeScreen::DrawFrame(Surface& target, std::uint32_t /*frameFlags*/) {
  if (stopRequested == 1) return 1;
  if (timeline_ == nullptr) {
    // No song: nothing to show, and nothing to wait for.
    target.FillRect(nullptr, 0);
    return 1;
  }
  if (canvas_ != nullptr) return DrawSmoothFrame();
  ReadHeardTick();
  if (!cachePage) DrawBackground(target);

  if (SongEnded()) {
    if (cachePage) DrawBackground(target);
    return 1;
  }
  FollowSong();

  const bool panel = panelShown == 1;
  LayOutLyrics(target.Width(), target.Height());
  DrawPage(target);
  DrawBall(target);
  if (panel) {
    target.Blit((target.Width() - 240) / 2, target.Height() - 64, skin, &panelRect, BLIT_COLORKEY);
  }
  DrawStrip(target);
  DrawGapBar(target);
  if (linkState == LinkLoading) DrawBanner(target, 4, u"Please wait: Loading File", kBannerColor);
  if (stopFrame != 0) DrawBanner(target, 100, u"Please wait: Freeing memory", kBannerColor);
  if (std::optional<std::u16string> text = banner.TextAt(frameTime)) {
    DrawBanner(target, linkState == LinkLoading ? kSyncBannerBelowLoadingY : kSyncBannerY, *text,
               kBannerColor);
  }
  if (panel) {
    target.Blit((target.Width() - 40) / 2, (target.Height() - 14) / 2, skin, &pauseLabelRect,
                BLIT_COLORKEY);
  }
  return 0;
}

// The frame's moment, and the tick heard when it is shown.
void KaraokeScreen::ReadHeardTick() {
  BeginFrame(
      pendingFrameTime_.value_or(frameTime + static_cast<std::int64_t>(kClassicStepMs * 1000)));
  pendingFrameTime_.reset();
  frameCount += 1;
  {
    // The song as heard when the frame is shown, less the sync offset.
    const std::int64_t heardAt = frameTime - std::int64_t{syncOffset.load()} * 1000;
    std::lock_guard lock(controlMutex_);
    linkState = player_ != nullptr ? player_->GetState() : LinkStopped;
    heardTick = player_ != nullptr ? player_->GetHeardPosition(heardAt) : -1;
  }
  linkPosition = heardTick < 0 ? -1 : Floor32(heardTick);
}

// The syllables reached, the display time and the sync offset's banner.
void KaraokeScreen::FollowSong() {
  if (nextSyllable != nullptr) FollowPlayer(heardTick);
  banner.Follow(frameTime);
}

// The frame's moment and the time since the previous frame; the first frame
// of a song counts as one classic step.
void KaraokeScreen::BeginFrame(std::int64_t showMicros) {
  elapsedMs_ =
      firstFrame_ ? kClassicStepMs : std::clamp((showMicros - frameTime) / 1000.0, 0.0, 60000.0);
  firstFrame_ = false;
  frameTime = showMicros;
}

// The player stopped: "Please wait: Freeing memory" for 1.1 s, then the end.
bool KaraokeScreen::SongEnded() {
  if (linkState != LinkStopped) return false;
  if (stopFrame == 0) {
    stopFrame = frameCount;
    stopTime_ = frameTime;
    return false;
  }
  return frameTime - stopTime_ >= kEndDelayMicros;
}

void KaraokeScreen::DrawBackground(Surface& target) {
  // The background was made at the display's size with its transparent
  // pixels turned black, so a plain copy draws what a colour-keyed blit
  // would, faster. On a target of another size (a display mode change not
  // yet followed by CreateResources) black fills what it does not cover.
  const bool covers = hasBackground && background.Width() == target.Width() &&
                      background.Height() == target.Height();
  if (!covers) target.FillRect(nullptr, 0);
  if (hasBackground) target.Blit(0, 0, background);
}

void KaraokeScreen::FollowPlayer(double position) {
  while (nextSyllable != nullptr && position >= nextSyllable->tick) {
    nextSyllable = timeline_->Next(nextSyllable);
    ball.y = 0;
    timeAtLastSyllable = displayTime;
  }
  targetTime = SongTimeAt(position);
  displayTime = ChaseTime(displayTime, targetTime, elapsedMs_);
}

// The song's time at a tick between the syllable reached last and the next
// one, from their ticks and times: exact at every syllable, even between
// them where the tempo holds.
double KaraokeScreen::SongTimeAt(double position) const {
  const LyricSyllable* reached =
      nextSyllable != nullptr ? timeline_->Prev(nextSyllable) : &timeline_->Syllables().back();
  if (reached == nullptr) return 0;
  const double from = reached->time / 10.0;
  if (nextSyllable == nullptr || nextSyllable->tick <= reached->tick) return from;
  const double span = static_cast<double>(nextSyllable->tick) - reached->tick;
  const double share = std::clamp((position - reached->tick) / span, 0.0, 1.0);
  return from + (nextSyllable->time / 10.0 - from) * share;
}

bool KaraokeScreen::StartLine(Walk& walk, LyricSyllable* start) {
  walk.lineStarts[walk.lineCount] = start;
  walk.lineCount += 1;
  if (walk.lineCount > kMaxLines) return false;
  walk.x = 0;
  walk.y += walk.lineHeight;
  return true;
}

// The walk over the lines from firstVisible: where each syllable goes and in
// which look (kept in pageOps_ for DrawPage), the lines' glide, and the
// ball's step above the syllable being sung.
void KaraokeScreen::LayOutLyrics(std::int32_t width, std::int32_t height) {
  pageOps_.clear();
  ballShown_ = false;
  // The syllable being sung is the first one of the walk at the tick of the
  // last syllable reached; once every syllable is reached there is none.
  std::optional<std::int32_t> currentTick;
  if (nextSyllable != nullptr) {
    const LyricSyllable* reached = timeline_->Prev(nextSyllable);
    currentTick = reached != nullptr ? reached->tick : 0;
  }
  const graphics::BitmapFont& fallback = fontSets[fontSetIndex == 1 ? 1 : 0];

  const std::int32_t textHeight =
      geometry_.textHeight > 0 ? geometry_.textHeight : lyricFont.Height();
  Walk walk;
  walk.y = geometry_.firstLineY;
  walk.lineHeight = textHeight + geometry_.lineGap;
  walk.lineStarts[0] = firstVisible;
  for (LyricSyllable* p = firstVisible; p != nullptr; p = timeline_->Next(p)) {
    if (walk.highlight == 0 && walk.y >= height) break;
    const std::string_view text = p->text;
    std::size_t skip = 0;
    if (BeginsWithMark(text)) {
      // One break per mark, and none for a mark that already begins a line.
      if (p != firstVisible && walk.x != 0 && !StartLine(walk, p)) break;
      skip = LeadingMarks(text);
    }
    bool drawable = skip < text.size();
    std::int32_t w = 0;
    if (drawable) {
      w = LayoutWidth(text.substr(skip), fallback);
      // A syllable reaching the right edge wraps and loses its leading blanks;
      // the first syllable of the walk stays where it is.
      if (walk.x + std::int64_t{w} >= width && p != firstVisible) {
        if (!StartLine(walk, p)) break;
        skip = LeadingMarks(text);
        w = LayoutWidth(text.substr(skip), fallback);
        drawable = skip < text.size();
      }
    }
    // New text rises from the bottom edge; every line glides half-way to its
    // place every 100 ms.
    double& glide = glideY_[static_cast<std::size_t>(p - timeline_->Syllables().data())];
    if (p->screenY == 0) glide = height;
    glide = GlideTowards(glide, walk.y, elapsedMs_);
    p->screenY = Floor32(glide);
    if (walk.highlight == 0 && p->screenY >= height) break;
    if (walk.highlight == -1 && currentTick && p->tick == *currentTick) walk.highlight = 1;
    if (drawable) {
      pageOps_.push_back({p, static_cast<std::uint32_t>(skip), walk.x, p->screenY, walk.highlight});
    } else {
      w = 0;
    }
    if (walk.highlight == 1) StepBall(*p, walk);
    if (p == nextSyllable) {
      // Below the coming syllable's line the lines close up.
      walk.lineHeight = textHeight;
      nextX = walk.x;
      nextY = p->screenY;
    }
    walk.x += w;
    if (walk.highlight == 1) walk.highlight = 0;
  }
}

// A syllable's width on the page, with one pixel of spacing after it.
std::int32_t KaraokeScreen::LayoutWidth(std::string_view text, const graphics::BitmapFont& fallback) {
  if (canvas_ != nullptr) {
    return Clamp32(static_cast<std::int64_t>(std::ceil(SmoothTextWidth(text)))) + 1;
  }
  std::int32_t w = 0;
  MeasureText(text, w, lyricFont, fallback);
  return w + 1;
}

void KaraokeScreen::StepBall(const LyricSyllable& sung, const Walk& walk) {
  ballShown_ = true;
  const double lineY = sung.screenY;
  const double scale = geometry_.scale;
  if (ball.y == 0) ball.y = lineY - 25 * scale;
  // Sung on the third line or lower: scroll up one line, at most one every
  // 100 ms.
  if (walk.lineCount >= 3 && frameTime - lastScrollTime_ >= kScrollIntervalMicros) {
    firstVisible = walk.lineStarts[1];
    lastScrollTime_ = frameTime;
  }
  const LyricSyllable* following = timeline_->Next(&sung);
  const double ahead = following != nullptr ? Tenths(*following) - displayTime : 0;
  if (following != nullptr && ahead > 0 && ahead <= 9) {
    JumpBall(ball, nextX, nextY - 11 * scale, ahead, elapsedMs_);
  } else {
    BounceBall(ball, walk.x, lineY, elapsedMs_, scale);
  }
}

// The lyric page: the background and every syllable in its look. With
// cachePage it is drawn once into a picture of its own and copied from there
// while nothing on it changes.
void KaraokeScreen::DrawPage(Surface& target) {
  const graphics::BitmapFont& fallback = fontSets[fontSetIndex == 1 ? 1 : 0];
  if (!cachePage) {
    for (const PageOp& op : pageOps_) {
      DrawSyllable(target, op.x, op.y, std::string_view(op.syllable->text).substr(op.skip),
                   lyricFont, fallback, op.highlight);
    }
    return;
  }
  const bool same = pageValid_ && pageOps_ == cachedOps_ && cachedFontSet_ == &fallback &&
                    page_.Width() == target.Width() && page_.Height() == target.Height();
  if (!same) {
    if (page_.Width() != target.Width() || page_.Height() != target.Height()) {
      page_.Create(1, target.Width(), target.Height());
    }
    DrawBackground(page_);
    for (const PageOp& op : pageOps_) {
      DrawSyllable(page_, op.x, op.y, std::string_view(op.syllable->text).substr(op.skip),
                   lyricFont, fallback, op.highlight);
    }
    cachedOps_ = pageOps_;
    cachedFontSet_ = &fallback;
    pageValid_ = true;
  }
  target.Blit(0, 0, page_);
}

void KaraokeScreen::DrawBall(Surface& target) {
  if (!ballShown_) return;
  target.Blit(Floor32(ball.x), std::max(Floor32(ball.y) - 10, 0), skin, &ballFrames[0],
              BLIT_COLORKEY);
}

void KaraokeScreen::DrawStrip(Surface& target) {
  const std::int32_t width = target.Width();
  const std::int32_t height = target.Height();
  const std::int64_t shownTenths = static_cast<std::int64_t>(std::floor(displayTime));
  for (const LyricSyllable* p = nextSyllable; p != nullptr; p = timeline_->Next(p)) {
    const std::int32_t t = Tenths(*p);
    const double offset = std::floor((t - displayTime) * width / kStripSpan);
    if (offset >= width - 22) break;
    if (offset < 0) continue;  // already behind displayTime
    const std::uint32_t phase = static_cast<std::uint32_t>(p->index) +
                                static_cast<std::uint32_t>(shownTenths) +
                                static_cast<std::uint32_t>(t);
    const Rect& frame = ballFrames[phase & 3];
    const auto x = static_cast<std::int32_t>(offset);
    if (x < 10) {
      Rect cut = frame;
      cut.left += 10 - x;
      target.Blit(0, height - 20, skin, &cut, BLIT_COLORKEY);
    } else {
      target.Blit(x - 10, height - 20, skin, &frame, BLIT_COLORKEY);
    }
  }
}

void KaraokeScreen::DrawGapBar(Surface& target) {
  if (nextSyllable == nullptr) return;
  const double due = Tenths(*nextSyllable);
  const double gap = due - timeAtLastSyllable;
  if (gap <= kLongGap) return;
  const double height = target.Height();
  // Nearly full when the gap begins, nothing when the syllable is due. A
  // displayTime that went back below timeAtLastSyllable would make it taller
  // than the target: it stays inside.
  const double bar = std::floor(std::min((due - displayTime) * height / gap, height));
  if (bar <= 0) return;
  const Rect area =
      ClipRect(target, {target.Width() - kGapBarWidth, static_cast<std::int32_t>(height - bar),
                        target.Width(), static_cast<std::int32_t>(height)});
  target.FillRect(&area, kBannerColor, graphics::FILL_BLEND, &kGapBarAlpha);
}

std::int32_t KaraokeScreen::DrawSyllable(Surface& target, std::int32_t x, std::int32_t y, std::string_view text,
                                    const graphics::BitmapFont& font,
                                    const graphics::BitmapFont& fallback, std::int32_t highlight) {
  text = text.substr(0, 255);
  std::uint32_t flags = BLIT_COLORKEY;
  graphics::BlitParams params;
  if (highlight == 1 || highlight == -1) {
    flags |= BLIT_TINT;
    params.tintColor = highlight == 1 ? kCurrentTint : kSungTint;
    params.tintAlpha = 255;
  }
  std::int64_t pen = x;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const graphics::BitmapFont* from = font.glyphWidth[c] != 0       ? &font
                                       : fallback.glyphWidth[c] != 0 ? &fallback
                                                                     : nullptr;
    if (from == nullptr) continue;
    const std::int32_t start = from->glyphStart[c];
    const std::int32_t w = from->glyphWidth[c];
    // Rows from the first font, for fallback glyphs too.
    const Rect glyph{start, 2, start + w, font.Height()};
    if (pen >= 0 && pen <= std::numeric_limits<std::int32_t>::max()) {
      target.Blit(static_cast<std::int32_t>(pen), y, *from, &glyph, flags, &params);
    }
    pen += w;
  }
  return 0;
}

std::int32_t KaraokeScreen::MeasureText(std::string_view text, std::int32_t& width,
                                   const graphics::BitmapFont& font,
                                   const graphics::BitmapFont& fallback) {
  std::int64_t sum = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    sum += font.glyphWidth[c] != 0 ? font.glyphWidth[c] : fallback.glyphWidth[c];
  }
  width = Clamp32(sum);
  return 0;
}

std::int32_t KaraokeScreen::TintRect(Surface& target, const Rect* rect, std::uint32_t color, std::uint32_t flags,
                                const std::int32_t* alpha) {
  const Rect r = rect != nullptr ? *rect : Rect{0, 0, target.Width(), target.Height()};
  if (r.left < 0 || r.top < 0 || r.right > target.Width() || r.bottom > target.Height()) return 1;
  const std::uint16_t pixel = graphics::ToRgb565(color);
  const std::uint32_t a = alpha != nullptr ? static_cast<std::uint32_t>(std::clamp(*alpha, 0, 255)) : 255;
  for (std::int32_t y = r.top; y < r.bottom; ++y) {
    for (std::int32_t x = r.left; x < r.right; ++x) {
      if ((flags & 1) == 0) {
        target.SetPixel(x, y, pixel);
      } else if (const std::uint16_t d = target.GetPixel(x, y); d != 0) {
        target.SetPixel(x, y, graphics::Blend(d, pixel, a));
      }
    }
  }
  return 0;
}

std::int32_t KaraokeScreen::DrawBanner(Surface& target, std::int32_t y, std::u16string_view text,
                                  std::uint32_t color) {
  std::int32_t w = 0;
  target.DrawText(0, 0, text, bannerFont, graphics::TEXT_MEASURE, 0, &w);
  const std::int32_t right = Clamp32(std::int64_t{w} + 33);
  ClippedLine(target, 0, y - 2, right, y - 2, 0);
  ClippedLine(target, right, y - 2, right, y + 12, 0);
  ClippedLine(target, 0, y + 12, right, y + 12, 0);
  const Rect box = ClipRect(target, {0, y - 1, right, y + 12});
  target.FillRect(&box, color, graphics::FILL_BLEND, &kBannerAlpha);
  target.DrawText(30, y, text, bannerFont, 0, 0, nullptr);
  return 0;
}

}  // namespace karaoke
