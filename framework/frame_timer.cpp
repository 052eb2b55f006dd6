#include "framework/frame_timer.h"

#include <algorithm>

#include "framework/status.h"
#include "host/clock.h"

namespace framework {
namespace {

class HostClock final : public FrameClock {
 public:
  std::uint32_t TickCount() override { return host::TickCount(); }
  void Sleep(std::uint32_t milliseconds) override { host::Sleep(milliseconds); }
};

// True when tick a is later than tick b, across the wrap-around.
bool Later(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(a - b) > 0;
}

}  // namespace

FrameClock& SystemFrameClock() {
  static HostClock clock;
  return clock;
}

FrameTimer::FrameTimer(FrameClock& clock) : clock_(&clock) {}

FrameTimer::~FrameTimer() = default;

std::uint32_t FrameTimer::Rate() const {
  return std::clamp<std::uint32_t>(framesPerSecond_, 1, 1000);
}

std::uint32_t FrameTimer::Interval() const {
  return 1000 / Rate();
}

std::uint32_t FrameTimer::DueOffset(std::uint32_t frame) const {
  return static_cast<std::uint32_t>(std::uint64_t{frame} * 1000 / Rate());
}

std::int32_t FrameTimer::Start(std::uint32_t framesPerSecond) {
  framesPerSecond_ = framesPerSecond;
  startTick_ = clock_->TickCount();
  frameIndex_ = 0;
  return 0;
}

std::int32_t FrameTimer::WaitNextFrame() {
  const std::uint32_t due = startTick_ + DueOffset(frameIndex_);
  // The frame starts in the first tick after its due time. A sleep of the
  // remaining ticks plus one gets there: the current tick has already begun.
  for (std::uint32_t now = clock_->TickCount(); !Later(now, due); now = clock_->TickCount()) {
    clock_->Sleep(due - now + 1);
  }
  const std::uint32_t now = clock_->TickCount();
  frameIndex_ += 1;
  if (!Later(now, startTick_ + DueOffset(frameIndex_))) return 0;
  frameIndex_ =
      static_cast<std::uint32_t>(std::uint64_t{clock_->TickCount() - startTick_} * Rate() / 1000);
  return StatusFrameLate;
}

}  // namespace framework
