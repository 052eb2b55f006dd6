// The lyric display, frame by frame against a scripted player: following the
// player's tick, the layout walk, scrolling, the ball, the strip, the gap bar
// and the end of the song. The fixture's font is 8 pixels a glyph, 19 rows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/karaoke/screen_fixture.h"

namespace karaoke::test {
namespace {

constexpr std::int32_t W = 240;
constexpr std::int32_t H = 320;

class LyricDisplay : public ScreenTest {
 protected:
  // Frames at the tick until every line has glided into place.
  void Settle(std::int32_t tick, int frames = 12) {
    for (int i = 0; i < frames; ++i) ASSERT_EQ(Frame(tick), 0);
  }
  std::uint16_t Pixel(std::int32_t x, std::int32_t y) const { return target.GetPixel(x, y); }
  // Rows of the gap bar's column that are not black, counted up from the bottom.
  std::int32_t BarHeight() const {
    std::int32_t rows = 0;
    while (rows < H && target.GetPixel(W - 6, H - 1 - rows) != 0) ++rows;
    return rows;
  }
};

TEST_F(LyricDisplay, SyllablesAreReachedWhenTheTickHeardReachesThem) {
  // 960 ticks a second: every syllable one second after the one before.
  Load({{"la", 960, 100}, {" li", 1920, 200}, {" lo", 2880, 300}, {" lu", 3840, 400}});
  struct Step {
    double tick;        // heard
    std::int32_t next;  // index of nextSyllable after the frame
    double targetTime;  // the song's time at the tick, in tenths
  } steps[] = {
      {-1, 0, 0},   // nothing heard yet: not even the version line is reached
      {0, 2, 0},    // the version line and "/" are at tick 0
      {480, 2, 5},  // half-way to "la"
      {959.5, 2, 959.5 / 96},
      {960, 3, 10},  // "la" reached: its time
      {2400, 4, 25},
      {100000, -1, 40},  // everything reached: the last syllable's time
  };
  for (const Step& s : steps) {
    player.SetHeardTicks([&s](std::int64_t) { return s.tick; });
    Frame(1);
    EXPECT_EQ(IndexOf(screen->nextSyllable), s.next) << s.tick;
    EXPECT_NEAR(screen->targetTime, s.targetTime, 1e-9) << s.tick;
    EXPECT_EQ(screen->linkPosition, static_cast<std::int32_t>(std::floor(s.tick))) << s.tick;
  }
}

// The sync offset: the song as heard that many milliseconds earlier (a
// positive offset) is drawn, so the highlight comes later.
TEST_F(LyricDisplay, TheSyncOffsetMovesTheHighlightLater) {
  for (std::int32_t offset : {0, 300, -200}) {
    Load({{"la", 960, 100}, {" li", 1920, 200}});
    screen->syncOffset = offset;
    // 960 ticks a second from the moment 0; sixty frames a second.
    player.SetHeardTicks([](std::int64_t micros) { return micros * 960.0 / 1e6; });
    std::int64_t reachedAt = -1;
    for (std::int64_t frame = 0; frame < 120 && reachedAt < 0; ++frame) {
      const std::int64_t at = frame * 1000000 / 60;
      screen->SetFrameTime(at);
      Frame(1);
      if (IndexOf(screen->nextSyllable) == 3) reachedAt = at;
    }
    // "la" sounds at 1 s: it lights up in the first frame at or after 1 s + offset.
    EXPECT_GE(reachedAt, 1000000 + offset * 1000) << offset;
    EXPECT_LT(reachedAt, 1000000 + offset * 1000 + 1000000 / 60) << offset;
  }
}

TEST_F(LyricDisplay, DisplayTimeClosesHalfTheGapEvery100MsAndNeverGoesBack) {
  Load({{"a", 960, 100}, {"b", 100000, 10000}, {"c", 200000, 20000}});
  Frame(0);
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    Frame(960);  // "a" reached: the target jumps to its time, 10 tenths
    times.push_back(screen->displayTime);
  }
  // Half the gap every 100 ms (a frame here); a gap under a tenth closes.
  EXPECT_EQ(times, (std::vector<double>{5, 7.5, 8.75, 10, 10}));
  screen->displayTime = 12;
  Frame(960);
  EXPECT_EQ(screen->displayTime, 12) << "the target lies back: nothing moves";
}

// Frames at any rate follow a steadily moving target without lagging behind
// it, and after a jump close the gap in the same time.
TEST_F(LyricDisplay, DisplayTimeKeepsUpWithTheSoundAtAnyFrameRate) {
  for (int fps : {10, 60}) {
    Load({{"la", 9600, 1000}, {" li", 19200, 2000}});
    player.SetHeardTicks([](std::int64_t micros) { return micros * 960.0 / 1e6; });
    for (std::int64_t frame = 0; frame <= 5 * fps; ++frame) {
      const std::int64_t at = frame * 1000000 / fps;
      screen->SetFrameTime(at);
      Frame(1);
      EXPECT_NEAR(screen->displayTime, at / 100000.0, 1e-6) << fps << " fps, frame " << frame;
    }
  }
}

TEST_F(LyricDisplay, LongSongsAreFollowedWithoutOverflow) {
  // Ticks and times near the int32 limit: the song's time and the strip's
  // and the gap bar's products pass 32 bits.
  Load({{"a", 2000000000, 2000000000}, {"b", 2100000000, 2100000000}});
  Frame(0);
  Frame(1000000000);
  EXPECT_EQ(screen->targetTime, 100000000);
  EXPECT_EQ(screen->displayTime, 50000000);
  // (200000000 - 50000000) * 320 / 200000000 rows: 240.
  EXPECT_EQ(BarHeight(), 240);
}

TEST_F(LyricDisplay, LineAndParagraphMarksBreakOnceAndNotAtALineStart) {
  Load({{"\\ab", 100, 0}, {"/cd", 200, 0}, {"ef", 300, 0}, {"\\", 400, 0}, {"/gh", 500, 0}});
  Settle(-1);
  // The version line is being sung (tick 0); after it the lines close up.
  EXPECT_EQ(screen->drawn, (std::vector<Drawn>{{0, 35, melodeck::VersionLine(), 1},
                                               {0, 54, "ab", 0},
                                               {0, 73, "cd", 0},
                                               {17, 73, "ef", 0},
                                               {0, 92, "gh", 0}}));
}

TEST_F(LyricDisplay, WrappingAndSyllablesWiderThanTheScreen) {
  auto timeline = MakeTimeline({{"\\abcdefghijklmnopqrstu", 100, 0},   // 169 pixels
                                {" vwxyz", 200, 0},                    // fits: 218
                                {" 12345", 300, 0},                    // wraps, losing its blank
                                {"/" + std::string(31, 'W'), 400, 0},  // wider than the screen
                                {"!", 500, 0}});
  timeline->Syllables()[0].text = std::string(35, 'V');  // the walk's first syllable: never moves
  ASSERT_EQ(screen->LoadTimeline("/cfg", "/song.kar", std::move(timeline)), 0);
  Settle(-1);
  EXPECT_EQ(screen->drawn, (std::vector<Drawn>{{0, 35, std::string(35, 'V'), 1},
                                               {0, 54, "abcdefghijklmnopqrstu", 0},
                                               {169, 54, " vwxyz", 0},
                                               {0, 73, "12345", 0},
                                               // an empty line above it
                                               {0, 111, std::string(31, 'W'), 0},
                                               {0, 130, "!", 0}}));
  // The wide line's glyphs stop at the right edge.
  EXPECT_EQ(Pixel(8 * 29 + 3, 111 + 5), kInk);
  EXPECT_EQ(Pixel(W - 1, 111 + 5), 0);
}

TEST_F(LyricDisplay, AtMost63LinesAreLaidOut) {
  std::vector<Entry> lines;
  for (int i = 0; i < 100; ++i) lines.push_back({"/x" + std::to_string(i), 10 + i, 0});
  Load(lines);
  // Every syllable reached: all drawn as sung, so the walk runs past the
  // bottom edge until its line limit.
  Frame(1000);
  ASSERT_EQ(screen->drawn.size(), 63u);
  EXPECT_EQ(screen->drawn.back().text, "x61");
  for (const Drawn& d : screen->drawn) EXPECT_EQ(d.highlight, -1) << d.text;
}

TEST_F(LyricDisplay, TheVersionLineIsSungFirstThenTurnsBlue) {
  Load({{"\\la", 960, 100}, {" li", 1920, 200}});
  Settle(500);  // the version line and "/" reached (tick 0), "la" not yet
  ASSERT_EQ(screen->drawn[0].highlight, 1);
  const std::int32_t y = screen->drawn[0].y;
  EXPECT_EQ(Pixel(12, y + 5), kYellow);  // clear of the ball, which is at x 0
  // The ball bounces above it, 25 to 11 pixels above its line.
  const auto ballX = static_cast<std::int32_t>(std::floor(screen->ball.x));
  const auto ballY = static_cast<std::int32_t>(std::floor(screen->ball.y));
  EXPECT_EQ(Pixel(ballX + 5, std::max(ballY - 10, 0) + 5), kBallColor[0]);
  EXPECT_GE(screen->ball.y, y - 25 - 3);
  EXPECT_LE(screen->ball.y, y - 11 + 3);

  Frame(960);  // "la" reached
  ASSERT_EQ(screen->drawn[0].highlight, -1);
  EXPECT_EQ(Pixel(12, screen->drawn[0].y + 5), kBlue);
  EXPECT_EQ(screen->drawn[1], (Drawn{0, screen->drawn[1].y, "la", 1}));
  EXPECT_EQ(Pixel(1, screen->drawn[1].y + 5), kYellow);
  EXPECT_EQ(screen->drawn[2].highlight, 0);
  EXPECT_EQ(Pixel(screen->drawn[2].x + 1, screen->drawn[2].y + 5), kInk);
}

TEST_F(LyricDisplay, SingingOnTheThirdLineScrollsOneLineAFrameWithAGlide) {
  // Times 0: the position is followed as it is.
  Load({{"\\aa", 100, 0}, {"/bb", 200, 0}, {"/cc", 300, 0}, {"/dd", 400, 0}});
  Settle(100);  // "aa" sung on the second line
  EXPECT_EQ(IndexOf(screen->firstVisible), 0);
  Settle(200);  // "bb" on the third line: one line up, then it sits on the second
  EXPECT_EQ(IndexOf(screen->firstVisible), 1);
  EXPECT_EQ(screen->drawn[0].text, "aa");

  const std::int32_t before = screen->drawn[1].y;  // "cc" settled
  ASSERT_EQ(screen->drawn[2].text, "cc");
  const std::int32_t cc = screen->drawn[2].y;
  Frame(300);  // "cc" on the third line: scrolls at the end of this frame
  EXPECT_EQ(IndexOf(screen->firstVisible), 3);
  EXPECT_EQ(screen->drawn[2].y, cc);
  Frame(300);
  ASSERT_EQ(screen->drawn[0].text, "bb");
  ASSERT_EQ(screen->drawn[1].text, "cc");
  // Half-way up to the line it now begins, and half the rest next frame.
  EXPECT_EQ(screen->drawn[1].y, (cc + before) / 2);
  Frame(300);
  EXPECT_EQ(screen->drawn[1].y, ((cc + before) / 2 + before) / 2);
  EXPECT_EQ(IndexOf(screen->firstVisible), 3) << "sung on the second line: no more scrolling";
}

TEST_F(LyricDisplay, TheBallJumpsTowardsTheNextSyllableWhenItIsDue) {
  struct Case {
    std::int32_t ahead;  // tenths from displayTime to the next syllable
    double ballX;        // after the frame, from 100
    double rise;         // ballY after the frame, less ballY before
  } cases[] = {
      {5, 100 + (17 - 100) / 5.0, 50 / 5.0},  // one fifth of the way to above " bb"
      {1, 100 + (17 - 100) / 2.0, 50 / 2.0},  // due next frame: half the way
      {9, 100 + (17 - 100) / 9.0, 50 / 9.0},
      {10, (100 + 0) / 2.0, 3},  // too far ahead: bounces above "aa" (pen x 0)
  };
  for (const Case& c : cases) {
    // "aa" at 10 s, " bb" `ahead` tenths after it; the tick 1000 reaches "aa" only.
    Load({{"\\aa", 1000, 1000}, {" bb", 2000, 1000 + 10 * c.ahead}});
    Settle(1000, 16);
    ASSERT_EQ(IndexOf(screen->nextSyllable), 3);
    ASSERT_EQ(screen->displayTime, 100) << c.ahead;
    ASSERT_EQ(screen->nextX, 17);
    const std::int32_t lineY = screen->drawn[1].y;
    ASSERT_EQ(screen->nextY, lineY);
    screen->ball = BallState{100, static_cast<double>(lineY - 11 - 50), 3};
    Frame(1000);
    EXPECT_DOUBLE_EQ(screen->ball.x, c.ballX) << c.ahead;
    EXPECT_DOUBLE_EQ(screen->ball.y - (lineY - 11 - 50), c.rise) << c.ahead;
    const auto x = static_cast<std::int32_t>(std::floor(screen->ball.x));
    const auto y = static_cast<std::int32_t>(std::floor(screen->ball.y));
    EXPECT_EQ(Pixel(x + 5, y - 10 + 10), kBallColor[0]) << c.ahead;
  }
}

TEST_F(LyricDisplay, TheStripShowsTheNextFiveSeconds) {
  Load({{"a", 100, 100},    // 10: behind displayTime, no ball
        {"b", 200, 200},    // 20: offset 24
        {"c", 300, 170},    // 17: offset 9, its first column cut off
        {"d", 400, 400},    // 40: offset 120
        {"e", 500, 600},    // 60: offset 216
        {"f", 600, 610},    // 61: offset 220, past W - 22: the strip ends
        {"g", 700, 300}});  // 30: after the end, not drawn
  Frame(0);
  ASSERT_EQ(IndexOf(screen->nextSyllable), 2);
  // Hold displayTime at 15 tenths: the position stays, the target is reached.
  screen->displayTime = screen->targetTime = 15;
  Frame(0);
  ASSERT_EQ(screen->displayTime, 15);
  // Frame (index + displayTime + time) & 3 of each ball, at x = offset - 10.
  struct Span {
    std::int32_t from;
    std::int32_t to;  // exclusive
    std::uint16_t color;
  } spans[] = {
      {0, 9, kBallColor[(4 + 15 + 17) & 3]},    // "c", 9 columns
      {9, 14, 0},                               // "a" would be here
      {14, 24, kBallColor[(3 + 15 + 20) & 3]},  // "b"
      {24, 110, 0},                             // "g" would be at 62
      {110, 120, kBallColor[(5 + 15 + 40) & 3]},
      {120, 206, 0},
      {206, 216, kBallColor[(6 + 15 + 60) & 3]},
      {216, W, 0},
  };
  for (const Span& s : spans) {
    for (std::int32_t x = s.from; x < s.to; ++x) EXPECT_EQ(Pixel(x, H - 10), s.color) << x;
  }
}

TEST_F(LyricDisplay, TheGapBarShowsOnlyGapsOverFiveSeconds) {
  struct Case {
    std::int32_t gap;  // hundredths of a second from the start to the first syllable
    bool bar;
  } cases[] = {{510, true}, {600, true}, {500, false}, {100, false}};
  for (const Case& c : cases) {
    Load({{"\\la", 100000, c.gap}});
    Frame(0);  // "/" reached at displayTime 0
    ASSERT_EQ(screen->timeAtLastSyllable, 0);
    EXPECT_EQ(BarHeight(), c.bar ? H : 0) << c.gap;
  }
  // It shrinks as the syllable comes nearer.
  Load({{"\\la", 6000, 600}, {"li", 12000, 1200}});
  Frame(0);
  std::int32_t last = H;
  for (std::int32_t tick : {1000, 2000, 3000, 3000, 3000, 3000, 3000, 3000, 5999}) {
    Frame(tick);
    ASSERT_EQ(IndexOf(screen->nextSyllable), 2);
    // Due at 60 tenths; the gap began at displayTime 0.
    EXPECT_EQ(BarHeight(),
              static_cast<std::int32_t>(std::floor((60 - screen->displayTime) * H / 60)))
        << tick;
    EXPECT_LE(BarHeight(), last);
    last = BarHeight();
  }
  EXPECT_LT(last, H / 2);
}

TEST_F(LyricDisplay, BannersForLoadingAndForTheEndOfTheSong) {
  Load({{"\\la", 960, 100}});
  Frame(0);  // playing at tick 0: still loading
  EXPECT_NE(Pixel(20, 8), 0) << "loading banner";
  EXPECT_EQ(Pixel(20, 104), 0);
  Frame(480);
  EXPECT_EQ(Pixel(20, 8), 0);

  // The player stops: 11 frames with the banner, then the song is over.
  for (int i = 1; i <= 11; ++i) {
    ASSERT_EQ(Frame(480, 0), 0) << i;
    EXPECT_NE(Pixel(20, 104), 0) << "freeing banner, frame " << i;
  }
  EXPECT_EQ(Frame(480, 0), 1);
}

TEST_F(LyricDisplay, AStopRequestEndsTheSongAtOnce) {
  Load({{"\\la", 960, 100}});
  Frame(0);
  screen->stopRequested = 1;
  const std::int32_t frames = screen->frameCount;
  EXPECT_EQ(Frame(100), 1);
  EXPECT_EQ(screen->frameCount, frames) << "nothing drawn";
}

}  // namespace
}  // namespace karaoke::test
