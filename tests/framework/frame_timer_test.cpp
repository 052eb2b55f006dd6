#include "framework/frame_timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/status.h"

namespace framework {
namespace {

// A clock that only moves when the timer sleeps (or the test says so).
class FakeClock final : public FrameClock {
 public:
  std::uint32_t now = 0;
  int reads = 0;
  std::vector<std::uint32_t> sleeps;

  std::uint32_t TickCount() override {
    ++reads;
    return now;
  }
  void Sleep(std::uint32_t milliseconds) override {
    sleeps.push_back(milliseconds);
    now += milliseconds;
  }
};

TEST(FrameTimer, FirstWaitEndsInTheFirstTickAfterTheStart) {
  FakeClock clock;
  FrameTimer timer(clock);
  timer.Start(10);
  EXPECT_EQ(timer.Interval(), 100u);
  EXPECT_EQ(timer.WaitNextFrame(), 0);
  EXPECT_EQ(clock.now, 1u);
  EXPECT_EQ(timer.FrameIndex(), 1u);
}

// Each wait sleeps once, exactly to the first tick after the due time: no
// spinning on the clock, and no frame started before it is due.
TEST(FrameTimer, SleepsUntilTheDueTimeInsteadOfSpinning) {
  FakeClock clock;
  FrameTimer timer(clock);
  timer.Start(10);
  timer.WaitNextFrame();  // frame 0: due 0, returns at 1
  clock.now += 30;        // the frame took 30 ms
  clock.sleeps.clear();
  clock.reads = 0;
  EXPECT_EQ(timer.WaitNextFrame(), 0);  // frame 1: due 100
  EXPECT_EQ(clock.now, 101u);
  EXPECT_EQ(clock.sleeps, std::vector<std::uint32_t>{70});
  EXPECT_LE(clock.reads, 3);
  EXPECT_EQ(timer.FrameIndex(), 2u);
}

// Worked values: start at 0, interval 100; the wait for frame 1 begins at 251.
TEST(FrameTimer, LateFrameResynchronisesToThePresent) {
  FakeClock clock;
  FrameTimer timer(clock);
  timer.Start(10);
  timer.WaitNextFrame();  // frame index 1, now 1
  clock.now = 251;
  clock.sleeps.clear();
  EXPECT_EQ(timer.WaitNextFrame(), StatusFrameLate);
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(timer.FrameIndex(), 2u);
  // The following wait (due 200) returns at once and is on time again.
  EXPECT_EQ(timer.WaitNextFrame(), 0);
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(timer.FrameIndex(), 3u);
  EXPECT_EQ(clock.now, 251u);
}

TEST(FrameTimer, ScheduleIsAbsoluteAndRestartable) {
  FakeClock clock;
  clock.now = 5000;
  FrameTimer timer(clock);
  timer.Start(20);  // 50 ms
  for (int frame = 0; frame < 5; ++frame) {
    EXPECT_EQ(timer.WaitNextFrame(), 0);
    clock.now += 7;  // drawing time does not shift the schedule
  }
  EXPECT_EQ(clock.now, 5000u + 4 * 50 + 1 + 7);
  timer.Start(20);
  EXPECT_EQ(timer.StartTick(), clock.now);
  EXPECT_EQ(timer.FrameIndex(), 0u);
}

// At 60 frames a second the interval is no whole number of milliseconds:
// frames start at 0, 16, 33, 50, 66, 83, 100 ms..., sixty in every second.
TEST(FrameTimer, KeepsARateThatIsNoWholeNumberOfMilliseconds) {
  FakeClock clock;
  FrameTimer timer(clock);
  timer.Start(60);
  std::vector<std::uint32_t> starts;
  for (int frame = 0; frame < 61; ++frame) {
    ASSERT_EQ(timer.WaitNextFrame(), 0) << frame;
    starts.push_back(clock.now - 1);  // each wait ends in the tick after the due time
  }
  EXPECT_EQ(std::vector<std::uint32_t>(starts.begin(), starts.begin() + 7),
            (std::vector<std::uint32_t>{0, 16, 33, 50, 66, 83, 100}));
  EXPECT_EQ(starts[60], 1000u);
  // Late by more than a frame: the schedule resumes from the present.
  clock.now += 40;
  EXPECT_EQ(timer.WaitNextFrame(), StatusFrameLate);
  EXPECT_EQ(timer.FrameIndex(), (clock.now * 60) / 1000);
}

TEST(FrameTimer, WaitsAcrossTheTickCounterWrapping) {
  FakeClock clock;
  clock.now = 0xFFFFFFF0u;
  FrameTimer timer(clock);
  timer.Start(10);
  timer.WaitNextFrame();
  EXPECT_EQ(timer.WaitNextFrame(), 0);  // due 0xFFFFFFF0 + 100, past the wrap
  EXPECT_EQ(clock.now, 0xFFFFFFF0u + 101u);
  EXPECT_EQ(timer.FrameIndex(), 2u);
}

TEST(FrameTimer, RatesOutsideOneToAThousandAreClamped) {
  FakeClock clock;
  FrameTimer timer(clock);
  timer.Start(5000);
  EXPECT_EQ(timer.Interval(), 1u);  // not 0, which would divide by zero
  clock.now = 10;
  EXPECT_EQ(timer.WaitNextFrame(), StatusFrameLate);
  timer.Start(0);
  EXPECT_EQ(timer.Interval(), 1000u);
}

}  // namespace
}  // namespace framework
