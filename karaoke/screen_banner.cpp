/*
 * A post only replaces the text and bumps a counter under the mutex. Follow, called once per
 * frame, notices a changed count and starts the shown window at that frame's time.
 */
#include "karaoke/screen_banner.h"

#include <utility>

namespace karaoke {

void ScreenBanner::Post(std::u16string text) {
  const std::lock_guard lock(mutex_);
  text_ = std::move(text);
  ++posts_;
}

void ScreenBanner::Follow(std::int64_t frameMicros) {
  std::uint32_t posts = 0;
  {
    const std::lock_guard lock(mutex_);
    posts = posts_;
  }
  if (posts == seen_) return;
  seen_ = posts;
  until_ = frameMicros + kShownMicros;
}

std::optional<std::u16string> ScreenBanner::TextAt(std::int64_t frameMicros) const {
  if (frameMicros >= until_) return std::nullopt;
  const std::lock_guard lock(mutex_);
  return text_;
}

void ScreenBanner::Clear() {
  const std::lock_guard lock(mutex_);
  // Every post counts as seen, so the next Follow does not show it again.
  seen_ = posts_;
  until_ = 0;
}

}  // namespace karaoke
