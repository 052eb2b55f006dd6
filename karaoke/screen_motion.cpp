#include "karaoke/screen_motion.h"

#include <algorithm>
#include <cmath>

namespace karaoke {
namespace {

// The classic jump: never fewer than two steps, so the ball is still half
// its way short when the syllable is due next frame.
constexpr double kFewestJumpSteps = 2;
// The classic bounce: 3 pixels a frame between 25 and 11 pixels above the line.
constexpr double kBounceSpeed = 3;
constexpr double kBounceTop = 25;
constexpr double kBounceBottom = 11;

double Steps(double elapsedMs) {
  return std::max(elapsedMs, 0.0) / kClassicStepMs;
}

}  // namespace

double HalvingShare(double elapsedMs) {
  return std::exp2(-Steps(elapsedMs));
}

double GlideTowards(double value, double target, double elapsedMs) {
  return target + (value - target) * HalvingShare(elapsedMs);
}

double ChaseTime(double displayTime, double targetTime, double elapsedMs) {
  if (targetTime <= displayTime) return displayTime;
  const double gap = (targetTime - displayTime) * HalvingShare(elapsedMs);
  return gap < 1 ? targetTime : targetTime - gap;
}

void JumpBall(BallState& ball, double toX, double toY, double aheadTenths, double elapsedMs) {
  const double steps = std::max(aheadTenths, kFewestJumpSteps);
  const double share = std::min(Steps(elapsedMs) / steps, 1.0);
  ball.velocityY = (toY - ball.y) / steps;
  ball.x += (toX - ball.x) * share;
  ball.y += (toY - ball.y) * share;
}

void BounceBall(BallState& ball, double penX, double lineY, double elapsedMs, double scale) {
  ball.x = GlideTowards(ball.x, penX, elapsedMs);
  const double speed = kBounceSpeed * scale;
  if (ball.velocityY == 0) ball.velocityY = speed;
  if (ball.y < lineY - kBounceTop * scale) ball.velocityY = speed;
  if (ball.y > lineY - kBounceBottom * scale) {
    ball.velocityY = -speed;
    ball.y = lineY - kBounceBottom * scale;
  }
  ball.y += ball.velocityY * Steps(elapsedMs);
}

}  // namespace karaoke
