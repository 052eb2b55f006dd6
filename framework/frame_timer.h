#pragma once

#include <cstdint>

// Frame pacing against an absolute schedule: frame k is due at
// startTick + k × 1000 / framesPerSecond milliseconds, rounded down (every
// 100 ms at 10 frames per second; 0, 16, 33, 50, 66, 83, 100 ms... at 60, so
// that the rate holds where the interval is no whole number of
// milliseconds). A frame that runs a little long shortens the next wait; when
// more than a whole interval is lost the schedule jumps to the present
// instead of running the missed frames back to back.
//
// The wait sleeps until the due time instead of spinning on the clock, and
// starts the frame in the first millisecond after it. The clock comes in from
// outside so that tests can drive it. One thread at a time (the frame thread,
// or the UI thread while the frame thread is idle).
namespace framework {

class FrameClock {
 public:
  virtual ~FrameClock() = default;
  // Milliseconds, wrapping around after 2^32.
  virtual std::uint32_t TickCount() = 0;
  // Blocks for at least that many milliseconds.
  virtual void Sleep(std::uint32_t milliseconds) = 0;
};

// host::TickCount and host::Sleep.
FrameClock& SystemFrameClock();

class FrameTimer {
 public:
  explicit FrameTimer(FrameClock& clock = SystemFrameClock());
  virtual ~FrameTimer();

  // A new schedule from now: frame 0 is due at once. A rate of 0 counts as 1,
  // and rates above 1000 as 1000 (one frame per millisecond). Returns 0.
  std::int32_t Start(std::uint32_t framesPerSecond);

  // Waits until the tick count is past the due time of the next frame, then
  // counts the frame. Returns 0 when the following frame is not yet due, or
  // StatusFrameLate after re-synchronising the schedule to the present.
  std::int32_t WaitNextFrame();

  std::uint32_t FramesPerSecond() const { return framesPerSecond_; }
  std::uint32_t FrameIndex() const { return frameIndex_; }
  std::uint32_t StartTick() const { return startTick_; }
  // 1000 / framesPerSecond, rounded down: the shortest wait between frames.
  std::uint32_t Interval() const;

 private:
  std::uint32_t Rate() const;
  // Milliseconds from the schedule's start to the frame's due time.
  std::uint32_t DueOffset(std::uint32_t frame) const;

  FrameClock* clock_;
  std::uint32_t framesPerSecond_ = 0;
  std::uint32_t frameIndex_ = 0;
  std::uint32_t startTick_ = 0;
};

}  // namespace framework
