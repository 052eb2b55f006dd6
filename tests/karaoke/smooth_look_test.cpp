// The smooth look: the classic screen's rules at the window's own size, the
// syllable being sung filled over its time on the sound clock, Enter
// stepping through character sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/key_list.h"
#include "smooth/lyric_canvas.h"
#include "tests/karaoke/screen_fixture.h"

namespace karaoke::test {
namespace {

class SmoothLookTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    screen->UseSmoothLook(SmoothLook{});
    screen->SetWindowSize(960, 540);
  }
  // A frame at the tick, heard at that tick.
  std::int32_t SmoothFrame(std::int32_t tick) {
    player.SetHeardTicks([tick](std::int64_t) { return static_cast<double>(tick); });
    return Frame(tick);
  }
  // Canvas pixels that are the current syllable's yellow.
  std::int32_t YellowPixels() const {
    const smooth::LyricCanvas& canvas = *screen->Canvas();
    std::int32_t count = 0;
    for (std::int32_t y = 0; y < canvas.Height(); ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(
          reinterpret_cast<const std::uint8_t*>(canvas.Pixels()) + y * canvas.Stride());
      for (std::int32_t x = 0; x < canvas.Width(); ++x) {
        const std::uint32_t p = row[x];
        if (((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 160 && (p & 0xFF) < 90) ++count;
      }
    }
    return count;
  }
};

TEST_F(SmoothLookTest, TheSyllableBeingSungFillsOverItsTimeOnTheSoundClock) {
  // One second per syllable at 1000 ticks a second.
  Load({{"Twin", 1000, 100}, {"kle", 2000, 200}, {"star", 3000, 300}, {"end", 9000, 900}});
  // The lines glide up from the bottom edge into their places first.
  for (int frame = 0; frame < 30; ++frame) ASSERT_EQ(SmoothFrame(500), 0);
  std::vector<std::int32_t> yellow;
  for (const std::int32_t tick : {1000, 1250, 1500, 1750, 1990}) {
    ASSERT_EQ(SmoothFrame(tick), 0);
    yellow.push_back(YellowPixels());
  }
  for (std::size_t i = 1; i < yellow.size(); ++i) {
    EXPECT_GT(yellow[i], yellow[i - 1]) << "frame " << i;
  }
  // The next syllable starts empty again: "kle" is narrower than "Twin" full.
  ASSERT_EQ(SmoothFrame(2010), 0);
  EXPECT_LT(YellowPixels(), yellow.back() / 4);
}

TEST_F(SmoothLookTest, LettersAreLargeEnoughAcrossTheRoomAndFollowTheLinesSetting) {
  Load({{"x", 100, 10}});
  screen->SetWindowSize(1920, 1080);
  ASSERT_EQ(SmoothFrame(0), 0);
  const double sixLines = screen->Canvas()->XHeight();
  EXPECT_GE(sixLines, 40);
  screen->UseSmoothLook(SmoothLook{"DejaVu Sans", 10});
  screen->SetWindowSize(1920, 1080);
  const double tenLines = screen->Canvas()->XHeight();
  EXPECT_LT(tenLines, sixLines * 0.8);
  // Out of range: brought to 4..10.
  screen->UseSmoothLook(SmoothLook{"DejaVu Sans", 40});
  screen->SetWindowSize(1920, 1080);
  EXPECT_EQ(screen->Canvas()->XHeight(), tenLines);
}

TEST_F(SmoothLookTest, EnterStepsTheCharacterSetAndTheSongRemembersIt) {
  std::vector<std::string> kept;
  screen->keepCharacterSet = [&kept](const std::string&, const std::string& set) {
    kept.push_back(set);
  };
  // "Ёлочка" in Windows-1251: detected as such.
  const std::string yolochka = "\xA8\xEB\xEE\xF7\xEA\xE0 \xE2 \xEB\xE5\xF1\xF3 \xF0\xEE\xE4\xE8\xEB\xE0\xF1\xFC";
  Load({{yolochka, 100, 10}, {yolochka, 200, 20}, {yolochka, 300, 30}});
  ASSERT_EQ(SmoothFrame(0), 0);
  EXPECT_EQ(screen->CharacterSet(), "WINDOWS-1251");
  const framework::KeyList keys;
  screen->OnKeyDown(keys.start, keys);
  ASSERT_EQ(SmoothFrame(10), 0);
  EXPECT_EQ(screen->CharacterSet(), "WINDOWS-1252");
  screen->OnKeyDown(keys.start, keys);
  screen->OnKeyDown(keys.start, keys);
  ASSERT_EQ(SmoothFrame(20), 0);
  EXPECT_EQ(screen->CharacterSet(), "GBK");
  EXPECT_EQ(kept, (std::vector<std::string>{"WINDOWS-1252", "GBK"}));
  EXPECT_EQ(screen->fontSetIndex, 0) << "the classic fonts are not switched";

  // A song whose set is remembered opens in it.
  screen->recallCharacterSet = [](const std::string&) -> std::optional<std::string> {
    return "WINDOWS-1253";
  };
  Load({{yolochka, 100, 10}});
  EXPECT_EQ(screen->CharacterSet(), "WINDOWS-1253");
  EXPECT_EQ(screen->DetectedCharacterSet(), "WINDOWS-1251");
}

}  // namespace
}  // namespace karaoke::test
