#pragma once

#include <cstdint>

// The lyric screen's motions as laws of time, for any frame rate: each takes
// the time since the previous frame and gives the new state. At 100 ms, a
// frame at ten frames a second, each law is one step of the screen's classic
// per-frame rule, so at that rate the screen moves as it always has; at a
// higher rate the same motion is cut into finer steps. Positions are
// fractional pixels and times fractional tenths of a second, rounded down
// only where they are drawn. Plain arithmetic, any thread; the classic and the
// smooth look of the screen both use them.
namespace karaoke {

// The step of the classic rules: ten frames a second.
inline constexpr double kClassicStepMs = 100;

// The share of a gap left after `elapsedMs` when half of it closes every
// 100 ms: 2^(-elapsed / 100). 1 for no time (or time running back).
double HalvingShare(double elapsedMs);

// A line or the ball gliding towards its place: half the way every 100 ms.
double GlideTowards(double value, double target, double elapsedMs);

// The smoothed display time (tenths of a second) following its target: half
// the gap every 100 ms, and what is left below one tenth closes at once, so a
// display time that keeps up with a steadily moving target stays on it. It
// never moves back.
double ChaseTime(double displayTime, double targetTime, double elapsedMs);

// The ball above the syllable being sung: its place (the top edge of the
// frame is 10 pixels above y) and its vertical speed in pixels per 100 ms.
struct BallState {
  double x = 0;
  double y = 10;
  double velocityY = 3;
};

// The ball's jump towards the next syllable, due `aheadTenths` (more than 0,
// at most 9) from now: it covers the share elapsed / (steps × 100 ms) of its
// remaining way to (toX, toY) in this frame, steps being aheadTenths but at
// least 2, so that it arrives about when the syllable is due.
void JumpBall(BallState& ball, double toX, double toY, double aheadTenths, double elapsedMs);

// The ball bouncing above a line whose top is at lineY: it glides towards
// penX and moves 3 pixels every 100 ms, down until it is more than 11 pixels
// above the line, then up until it is more than 25 pixels above it. Every
// distance and the speed are multiplied by `scale` (a screen drawn larger than
// the classic one).
void BounceBall(BallState& ball, double penX, double lineY, double elapsedMs, double scale = 1);

}  // namespace karaoke
