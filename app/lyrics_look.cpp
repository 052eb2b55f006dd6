/*
 * Builds the smooth lyric look from stored settings when Setup or --smooth asks for it. Otherwise
 * it returns nullopt, which stands for the classic look.
 */
#include "app/lyrics_look.h"

#include <algorithm>
#include <string>

#include "platform/settings_store.h"

namespace app {
namespace {

constexpr std::string_view kAppKey = "Melodeck";

}  // namespace

std::optional<karaoke::SmoothLook> ReadLyricsLook(bool forceSmooth) {
  if (!forceSmooth && platform::ReadNumberSetting("LyricsLook", 0, kAppKey) != 1) {
    return std::nullopt;
  }
  karaoke::SmoothLook look;
  std::string font;
  if (platform::ReadSetting("LyricsFont", font, kAppKey) == 0 && !font.empty()) look.font = font;
  // The stored count, or the default when none is stored, is clamped: 12 becomes 10 and 2 becomes
  // 4.
  look.lines = std::clamp(platform::ReadNumberSetting("LyricsLines", look.lines, kAppKey), 4, 10);
  return look;
}

}  // namespace app
