// The screen's motions as laws of time: at 100 ms a step they are the
// classic screen's per-frame rules (drawn rounded down, they give its very
// pixels), and cut into shorter frames they arrive at the same place.
#include "karaoke/screen_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace karaoke {
namespace {

// The classic rules, one frame each, in integers as the screen drew them.
std::int32_t ClassicGlide(std::int32_t y, std::int32_t target) {
  return (y + target) / 2;
}
std::int32_t ClassicChase(std::int32_t display, std::int32_t target) {
  return target > display ? (target + display + 1) / 2 : display;
}

TEST(ScreenMotion, At100MsAStepTheGlideIsTheClassicOne) {
  struct Case {
    std::int32_t from;
    std::vector<std::int32_t> targets;  // the line's place frame by frame
  } cases[] = {
      {320, {54, 54, 54, 54, 54, 54, 54, 54, 54}},  // new text rising from the bottom edge
      {35, {73, 73, 73, 73, 73}},                   // a line moving down
      {111, {92, 92, 73, 73, 54, 54, 54, 54}},      // scrolling on while it glides
  };
  for (const Case& c : cases) {
    std::int32_t classic = c.from;
    double y = c.from;
    for (std::size_t i = 0; i < c.targets.size(); ++i) {
      classic = ClassicGlide(classic, c.targets[i]);
      y = GlideTowards(y, c.targets[i], kClassicStepMs);
      EXPECT_EQ(static_cast<std::int32_t>(std::floor(y)), classic) << c.from << ", frame " << i;
    }
  }
}

TEST(ScreenMotion, At100MsAStepTheDisplayTimeIsTheClassicOne) {
  const std::vector<std::vector<std::int32_t>> targets = {
      {10, 10, 10, 10, 10, 10},         // a jump
      {1, 2, 3, 4, 5, 6, 7, 8},         // a song playing: no lag
      {0, 37, 38, 39, 40, 41, 60, 61},  // jumps while it plays
      {20, 20, 5, 5, 21},               // a target behind: it waits
  };
  for (const auto& sequence : targets) {
    std::int32_t classic = 0;
    double display = 0;
    for (std::size_t i = 0; i < sequence.size(); ++i) {
      classic = ClassicChase(classic, sequence[i]);
      display = ChaseTime(display, sequence[i], kClassicStepMs);
      EXPECT_EQ(static_cast<std::int32_t>(std::ceil(display)), classic)
          << "frame " << i << " of a sequence to " << sequence.back();
    }
  }
}

TEST(ScreenMotion, At100MsAStepTheBallBouncesAndJumpsAsBefore) {
  // Bouncing above a line at 100: down 3 pixels a frame to 89, then up to 75.
  BallState ball{40, 76, 3};
  std::vector<double> heights;
  for (int frame = 0; frame < 12; ++frame) {
    BounceBall(ball, 0, 100, kClassicStepMs);
    heights.push_back(ball.y);
  }
  EXPECT_EQ(heights, (std::vector<double>{79, 82, 85, 88, 91, 86, 83, 80, 77, 74, 77, 80}));
  EXPECT_DOUBLE_EQ(ball.x, 40 / 4096.0) << "half the way to the pen every frame";

  // Jumping: 1/5 of the way with the syllable 5 tenths ahead, half of it
  // with it 1 tenth ahead.
  BallState jump{100, 50, 3};
  JumpBall(jump, 0, 0, 5, kClassicStepMs);
  EXPECT_DOUBLE_EQ(jump.x, 80);
  EXPECT_DOUBLE_EQ(jump.y, 40);
  EXPECT_DOUBLE_EQ(jump.velocityY, -10);
  JumpBall(jump, 0, 0, 1, kClassicStepMs);
  EXPECT_DOUBLE_EQ(jump.x, 40);
}

// Six frames of a sixtieth of a second, or one of a tenth: the same motion.
TEST(ScreenMotion, ShorterFramesArriveAtTheSamePlace) {
  const double sixth = kClassicStepMs / 6;
  double glide = 320;
  double display = 0;
  BallState jump{100, 50, 3};
  BallState bounce{40, 80, 3};
  for (int frame = 0; frame < 6; ++frame) {
    glide = GlideTowards(glide, 54, sixth);
    display = ChaseTime(display, 80, sixth);
    JumpBall(jump, 0, 0, 6 - frame / 6.0, sixth);  // the syllable comes nearer
    BounceBall(bounce, 0, 100, sixth);
  }
  EXPECT_NEAR(glide, GlideTowards(320, 54, kClassicStepMs), 1e-9);
  EXPECT_NEAR(display, ChaseTime(0, 80, kClassicStepMs), 1e-9);
  BallState once{100, 50, 3};
  JumpBall(once, 0, 0, 6, kClassicStepMs);
  EXPECT_NEAR(jump.x, once.x, 1e-9);
  EXPECT_NEAR(jump.y, once.y, 1e-9);
  BallState bounceOnce{40, 80, 3};
  BounceBall(bounceOnce, 0, 100, kClassicStepMs);
  EXPECT_NEAR(bounce.y, bounceOnce.y, 1e-9);
  EXPECT_NEAR(bounce.x, bounceOnce.x, 1e-9);
}

}  // namespace
}  // namespace karaoke
