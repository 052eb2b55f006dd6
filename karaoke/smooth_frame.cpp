// The smooth look of the lyric screen: the same rules as the classic frame
// (karaoke_frame.cpp), drawn at the window's own size with shaped text.
#include <algorithm>
#include <cmath>

#include "host/code_page.h"
#include "karaoke/karaoke_screen.h"
#include "smooth/lyric_canvas.h"
#include "song/character_set.h"
#include "song/lyric_text.h"

namespace karaoke {
namespace {

using song::LyricSyllable;

// The classic screen's distances that are not part of the line layout, in
// classic pixels; the smooth look multiplies them by its scale.
constexpr double kBannerTextHeight = 10;
constexpr double kLoadingBannerY = 4;
constexpr double kFreeingBannerY = 100;
constexpr double kSecondBannerY = 24;
constexpr double kStripAbove = 20;
constexpr double kStripEnd = 22;
constexpr double kBallHalf = 10;
constexpr double kGapBarWidth = 12;
constexpr double kPanelHeight = 64;
// Space the layout keeps besides the lines, in classic pixels: the first
// line's top, two lines' extra gap down to the coming syllable, the strip.
constexpr double kLayoutMargins = 35 + 2 * 24 + 20;
// The syllable being sung fills over its time, but at most over this many
// tenths of a second (a syllable before a long pause fills at singing pace).
constexpr double kLongestFillTenths = 20;
constexpr std::int64_t kCharacterSetBannerMicros = 2000000;

const smooth::Colour kComing{1, 1, 1, 1};
const smooth::Colour kSung{0.35, 0.6, 1, 1};
const smooth::Colour kCurrent{1, 0.86, 0.1, 1};
// The classic banner colour, 0x003C5AAA as red, green, blue.
const smooth::Colour kBanner{0xAA / 255.0, 0x5A / 255.0, 0x3C / 255.0, 0.75};
const smooth::Colour kGapBar{0xAA / 255.0, 0x5A / 255.0, 0x3C / 255.0, 0.5};

}  // namespace

void KaraokeScreen::UseSmoothLook(const SmoothLook& look) {
  look_ = look;
  look_.lines = std::clamp(look_.lines, 4, 10);
  if (canvas_ == nullptr) canvas_ = std::make_unique<smooth::LyricCanvas>();
  canvasFontValid_ = false;
}

void KaraokeScreen::SetWindowSize(std::int32_t width, std::int32_t height) {
  if (canvas_ == nullptr) return;
  width = std::max(width, 16);
  height = std::max(height, 16);
  if (canvasFontValid_ && canvas_->Width() == width && canvas_->Height() == height) return;
  canvas_->Resize(width, height);
  // The lines and the classic margins, scaled alike, fill the height.
  const double classicText = std::max(lyricFont.Height(), 16);
  const double lineHeight = height / (look_.lines + kLayoutMargins / classicText);
  canvas_->SetFont(look_.font, lineHeight);
  const double scale = canvas_->LineHeight() / classicText;
  geometry_.textHeight = static_cast<std::int32_t>(std::lround(canvas_->LineHeight()));
  geometry_.scale = scale;
  geometry_.firstLineY = static_cast<std::int32_t>(std::lround(35 * scale));
  geometry_.lineGap = static_cast<std::int32_t>(std::lround(24 * scale));
  canvasFontValid_ = true;
  // The lines glide to their new places; the ball follows.
  for (LyricSyllable* p = firstVisible; p != nullptr && timeline_ != nullptr;
       p = timeline_->Next(p)) {
    p->screenY = 0;
  }
}

// A new song: its character set (remembered, else detected) and direction.
void KaraokeScreen::StartSmoothSong() {
  const std::string bytes = song::LyricBytes(*timeline_);
  detectedSet_ = song::DetectCharacterSet(bytes);
  characterSet_ = detectedSet_;
  if (recallCharacterSet) {
    if (auto kept = recallCharacterSet(songPath_)) characterSet_ = *kept;
  }
  characterSetStepsSeen_ = characterSetSteps.load();
  characterSetBannerUntil_ = 0;
  decoded_.clear();
  rightToLeft_ = smooth::LyricCanvas::IsRightToLeft(song::ToUtf8(bytes, characterSet_));
}

// Enter pressed on the UI thread: the next character set, said on a banner
// for two seconds and remembered for the song.
void KaraokeScreen::FollowCharacterSet() {
  const std::int32_t steps = characterSetSteps.load();
  if (steps == characterSetStepsSeen_) return;
  for (std::int32_t i = characterSetStepsSeen_; i != steps; ++i) {
    characterSet_ = song::NextCharacterSet(characterSet_, detectedSet_);
  }
  characterSetStepsSeen_ = steps;
  decoded_.clear();
  rightToLeft_ =
      smooth::LyricCanvas::IsRightToLeft(song::ToUtf8(song::LyricBytes(*timeline_), characterSet_));
  characterSetBannerUntil_ = frameTime + kCharacterSetBannerMicros;
  if (keepCharacterSet) keepCharacterSet(songPath_, characterSet_);
}

const std::string& KaraokeScreen::Decoded(std::string_view text) {
  const std::string key(text);
  auto it = decoded_.find(key);
  if (it == decoded_.end()) it = decoded_.emplace(key, song::ToUtf8(text, characterSet_)).first;
  return it->second;
}

double KaraokeScreen::SmoothTextWidth(std::string_view text) {
  return canvas_->TextWidth(Decoded(text));
}

std::int32_t KaraokeScreen::DrawSmoothFrame() {
  if (!canvasFontValid_) SetWindowSize(canvas_->Width(), canvas_->Height());
  ReadHeardTick();
  canvas_->DrawBackground();
  if (SongEnded()) return 1;
  FollowSong();
  FollowCharacterSet();
  const double scale = geometry_.scale;
  const double width = canvas_->Width();
  const double height = canvas_->Height();
  LayOutLyrics(canvas_->Width(), canvas_->Height());
  DrawSmoothPage();
  if (ballShown_) {
    const double w = (ballFrames[0].right - ballFrames[0].left) * scale;
    DrawSmoothSprite(ballFrames[0], MirrorX(ball.x, w), std::max(ball.y - kBallHalf * scale, 0.0));
  }
  const bool panel = panelShown == 1;
  if (panel) {
    const double w = (panelRect.right - panelRect.left) * scale;
    DrawSmoothSprite(panelRect, (width - w) / 2, height - kPanelHeight * scale);
  }
  DrawSmoothStrip();
  DrawSmoothGapBar();
  if (linkState == LinkLoading) DrawSmoothBanner(kLoadingBannerY * scale, "Please wait: Loading File");
  if (stopFrame != 0) DrawSmoothBanner(kFreeingBannerY * scale, "Please wait: Freeing memory");
  double bannerY = (linkState == LinkLoading ? kSecondBannerY : kLoadingBannerY) * scale;
  if (std::optional<std::u16string> text = banner.TextAt(frameTime)) {
    DrawSmoothBanner(bannerY, host::Utf16ToUtf8(*text));
    bannerY += (kSecondBannerY - kLoadingBannerY) * scale;
  }
  if (frameTime < characterSetBannerUntil_) {
    DrawSmoothBanner(bannerY, "Lyrics: " + song::CharacterSetLabel(characterSet_));
  }
  if (panel) {
    const double w = (pauseLabelRect.right - pauseLabelRect.left) * scale;
    const double h = (pauseLabelRect.bottom - pauseLabelRect.top) * scale;
    DrawSmoothSprite(pauseLabelRect, (width - w) / 2, (height - h) / 2);
  }
  return 0;
}

// Where something of this width starts on a page written right to left.
double KaraokeScreen::MirrorX(double x, double width) const {
  return rightToLeft_ ? canvas_->Width() - x - width : x;
}

// How far the syllable being sung is filled: its time elapsed on the sound
// clock over its duration (up to the next syllable, at most two seconds).
double KaraokeScreen::FillShare() const {
  if (nextSyllable == nullptr) return 1;
  const LyricSyllable* current = timeline_->Prev(nextSyllable);
  if (current == nullptr) return 0;
  const double from = current->time / 10.0;
  const double span = std::min(nextSyllable->time / 10.0 - from, kLongestFillTenths);
  if (span <= 0) return 1;
  return std::clamp((targetTime - from) / span, 0.0, 1.0);
}

void KaraokeScreen::DrawSmoothPage() {
  const double share = FillShare();
  for (const PageOp& op : pageOps_) {
    const std::string& text = Decoded(std::string_view(op.syllable->text).substr(op.skip));
    const double x = MirrorX(op.x, canvas_->TextWidth(text));
    if (op.highlight == -1) {
      canvas_->DrawText(x, op.y, text, kSung, kSung, 1);
    } else if (op.highlight == 1) {
      canvas_->DrawText(x, op.y, text, kComing, kCurrent, share);
    } else {
      canvas_->DrawText(x, op.y, text, kComing, kComing, 0);
    }
  }
}

void KaraokeScreen::DrawSmoothSprite(const graphics::Rect& rect, double x, double y) {
  graphics::SurfaceInfo info;
  skin.GetInfo(info);
  if (info.pixels == nullptr || rect.left < 0 || rect.top < 0 || rect.right > info.width ||
      rect.bottom > info.height) {
    return;
  }
  canvas_->DrawSprite(info.pixels, info.yPitch, rect.left, rect.top, rect.right - rect.left,
                      rect.bottom - rect.top, graphics::ToRgb565(skin.ColorKey()), x, y,
                      geometry_.scale);
}

// The coming syllables as balls along the bottom edge, five seconds across.
void KaraokeScreen::DrawSmoothStrip() {
  const double scale = geometry_.scale;
  const double width = canvas_->Width();
  const double y = canvas_->Height() - kStripAbove * scale;
  const std::int64_t shownTenths = static_cast<std::int64_t>(std::floor(displayTime));
  for (const LyricSyllable* p = nextSyllable; p != nullptr; p = timeline_->Next(p)) {
    const std::int32_t t = p->time / 10;
    const double offset = (t - displayTime) * width / 50;
    if (offset >= width - kStripEnd * scale) break;
    if (offset < 0) continue;
    const std::uint32_t phase = static_cast<std::uint32_t>(p->index) +
                                static_cast<std::uint32_t>(shownTenths) +
                                static_cast<std::uint32_t>(t);
    const graphics::Rect& frame = ballFrames[phase & 3];
    const double w = (frame.right - frame.left) * scale;
    DrawSmoothSprite(frame, MirrorX(offset - kBallHalf * scale, w), y);
  }
}

void KaraokeScreen::DrawSmoothGapBar() {
  if (nextSyllable == nullptr) return;
  const double due = nextSyllable->time / 10;
  const double gap = due - timeAtLastSyllable;
  if (gap <= 50) return;
  const double height = canvas_->Height();
  const double bar = std::min((due - displayTime) * height / gap, height);
  if (bar <= 0) return;
  const double w = kGapBarWidth * geometry_.scale;
  canvas_->FillRect(rightToLeft_ ? 0 : canvas_->Width() - w, height - bar, w, bar, kGapBar);
}

void KaraokeScreen::DrawSmoothBanner(double y, const std::string& text) {
  canvas_->DrawBanner(y, kBannerTextHeight * geometry_.scale, text, kBanner);
}

}  // namespace karaoke
