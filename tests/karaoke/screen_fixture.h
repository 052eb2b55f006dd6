#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "graphics/bitmap_font.h"
#include "graphics/surface.h"
#include "host/module.h"
#include "karaoke/karaoke_screen.h"
#include "karaoke/scripted_player.h"
#include "melodeck/version.h"
#include "song/lyric_timeline.h"
#include "tests/platform/platform_fixture.h"

// Shared pieces of the karaoke screen's tests: a screen on a scripted player
// with a fixed-width font and a skin sheet whose parts are solid colours, so
// that positions can be read back from the pixels; timelines written as
// (text, tick, time) lists.
namespace karaoke::test {

inline constexpr std::int32_t kGlyph = 8;        // every glyph's width, spacing included
inline constexpr std::int32_t kFontHeight = 19;  // as the built-in lyric font
inline constexpr std::uint16_t kInk = 0xFFFF;    // white
inline constexpr std::uint16_t kBlue = 0x001F;
inline constexpr std::uint16_t kYellow = 0xFFE0;
// Solid colours of the synthetic skin sheet's parts.
inline constexpr std::uint16_t kBallColor[4] = {0xF800, 0x07E0, 0x8410, 0x0410};
inline constexpr std::uint16_t kPanelColor = 0x4208;
inline constexpr std::uint16_t kPauseColor = 0xC618;

// The bytes of a MIDI file with a header and no track: a loaded timeline
// holding only the version line and "/".
inline const std::vector<std::uint8_t>& EmptySongBytes() {
  static const std::vector<std::uint8_t> bytes = {'M', 'T', 'h', 'd', 0, 0,    0,
                                             6,   0,   1,   0,   0, 0x01, 0xE0};
  return bytes;
}

struct Entry {
  std::string text;
  std::int32_t tick;
  std::int32_t time;  // hundredths of a second
};

// The version line and "/" at tick 0, then the entries.
inline std::unique_ptr<song::LyricTimeline> MakeTimeline(const std::vector<Entry>& entries) {
  auto timeline =
      std::make_unique<song::LyricTimeline>(std::span(EmptySongBytes()), melodeck::VersionLine());
  auto& list = timeline->Syllables();
  for (const Entry& e : entries) {
    list.push_back({e.text, static_cast<std::int32_t>(list.size()), e.tick, e.time, 0});
  }
  return timeline;
}

// A font whose glyphs are all kGlyph wide: ink (0x00BBGGRR) in the first
// kGlyph - 1 columns of rows 2 and below, a blank last column. `order` as
// BuildGlyphs.
inline void MakeFixedFont(graphics::BitmapFont& font, const char* order = nullptr,
                          std::uint32_t ink = 0x00FFFFFF) {
  const std::string glyphs = order != nullptr ? order : graphics::kStandardGlyphOrder.data();
  const std::int32_t count = static_cast<std::int32_t>(glyphs.size());
  ASSERT_EQ(font.Create(1, count * (kGlyph + 1), kFontHeight), 0);
  font.FillRect(nullptr, 0x00FF00FF);
  for (std::int32_t g = 0; g < count; ++g) {
    const std::int32_t left = g * (kGlyph + 1);
    const graphics::Rect mark{left, 0, left + kGlyph, 1};
    font.FillRect(&mark, 0);
    const graphics::Rect glyph{left, 2, left + kGlyph - 1, kFontHeight};
    font.FillRect(&glyph, ink);
  }
  font.BuildGlyphs(order);
}

// The controls sheet at its real size with every part a solid colour.
inline void MakeSolidSkin(graphics::Surface& skin) {
  ASSERT_EQ(skin.Create(1, 298, 128), 0);
  skin.FillRect(nullptr, 0x00FF00FF);
  for (std::int32_t i = 0; i < 4; ++i) {
    const graphics::Rect frame{0, 20 * i, 10, 20 * i + 20};
    for (std::int32_t y = frame.top; y < frame.bottom; ++y)
      for (std::int32_t x = frame.left; x < frame.right; ++x) skin.SetPixel(x, y, kBallColor[i]);
  }
  for (std::int32_t y = 24; y < 38; ++y)
    for (std::int32_t x = 10; x < 50; ++x) skin.SetPixel(x, y, kPauseColor);
  for (std::int32_t y = 0; y < 64; ++y)
    for (std::int32_t x = 58; x < 298; ++x) skin.SetPixel(x, y, kPanelColor);
  skin.SetColorKey(0x00FF00FF);
}

// One DrawSyllable call.
struct Drawn {
  std::int32_t x;
  std::int32_t y;
  std::string text;
  std::int32_t highlight;
  bool operator==(const Drawn&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Drawn& d) {
  return out << "{" << d.x << ", " << d.y << ", \"" << d.text << "\", " << d.highlight << "}";
}

// The screen with its syllables recorded as they are drawn.
class RecordingScreen : public KaraokeScreen {
 public:
  using KaraokeScreen::KaraokeScreen;
  std::int32_t DrawSyllable(graphics::Surface& target, std::int32_t x, std::int32_t y, std::string_view text,
                       const graphics::BitmapFont& font, const graphics::BitmapFont& fallback,
                       std::int32_t highlight) override {
    drawn.push_back({x, y, std::string(text), highlight});
    return KaraokeScreen::DrawSyllable(target, x, y, text, font, fallback, highlight);
  }
  std::vector<Drawn> drawn;
};

// A 240 x 320 screen on a scripted player, with the built-in banner font,
// the fixed-width font for lyrics and both character sets, and the solid skin.
// The XDG folders point at an empty temporary folder.
class ScreenTest : public TemporaryXdg {
 protected:
  void SetUp() override {
    TemporaryXdg::SetUp();
    ASSERT_EQ(target.Create(1, 240, 320), 0);
    screen = std::make_unique<RecordingScreen>(player);
    screen->CreateResources(target, host::kModuleInstance);
    MakeFixedFont(screen->lyricFont);
    MakeSolidSkin(screen->skin);
  }
  void TearDown() override {
    screen.reset();
    TemporaryXdg::TearDown();
  }

  // Loads the timeline; the player then plays at tick -1.
  void Load(const std::vector<Entry>& entries) {
    ASSERT_EQ(screen->LoadTimeline("/cfg", "/song.kar", MakeTimeline(entries)), 0);
  }
  // One frame with the player playing at the tick.
  std::int32_t Frame(std::int32_t tick, std::int32_t playState = 1) {
    player.Set(playState, tick);
    screen->drawn.clear();
    return screen->DrawFrame(target, 0);
  }
  std::int32_t IndexOf(const song::LyricSyllable* s) const { return screen->IndexOf(s); }
  const song::LyricSyllable& At(std::int32_t index) { return screen->Timeline()->Syllables()[index]; }

  ScriptedPlayer player;
  graphics::Surface target;
  std::unique_ptr<RecordingScreen> screen;
};

}  // namespace karaoke::test
