/*
 * Tests how WaitForMessage works with an attached MessageSource: it pumps the source so that the
 * source's own events become posted messages, sleeps inside the source's WaitForEvents instead of
 * polling, and a post from another thread calls Wake. FakeSource counts its pumps, waits and
 * wakes, and turns an Arrive from another thread into a WM_USER + 7 message at its next pump. The
 * fixture makes one window per test and, on teardown, detaches any source, destroys the window and
 * drains the queue.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/event.h"
#include "host/window.h"

namespace host {
namespace {

using namespace std::chrono_literals;

// A source like a window system's queue: its own events, set from outside,
// become a posted message at the next pump.
class FakeSource final : public MessageSource {
 public:
  explicit FakeSource(HWND window) : window_(window) {}

  void Pump() override {
    ++pumps;
    // exchange reads and clears the flag in one step, so one Arrive posts exactly one message
    // however many pumps follow.
    if (pending_.exchange(false)) PostMessage(window_, WM_USER + 7, 0, 0);
  }
  void WaitForEvents(std::uint32_t timeoutMs) override {
    ++waits;
    std::unique_lock lock(mutex_);
    // The predicate also ends the wait at once when an event is already pending, so an Arrive that
    // came before the wait is not slept through; resetting woken_ lets each Wake end at most one
    // wait.
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return woken_ || pending_; });
    woken_ = false;
  }
  void Wake() override {
    ++wakes;
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    changed_.notify_all();
  }
  // An event of the source's own (another thread).
  void Arrive() {
    {
      std::lock_guard lock(mutex_);
      pending_ = true;
    }
    changed_.notify_all();
  }

  std::atomic<int> pumps{0};
  std::atomic<int> waits{0};
  std::atomic<int> wakes{0};

 private:
  HWND window_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = false;
  // Atomic because Pump reads and clears it without the mutex, while Arrive sets it under the
  // mutex.
  std::atomic<bool> pending_{false};
};

class MessageSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = CreateWindow("MessageSourceTest", "",
                           [](HWND, std::uint32_t, WPARAM, LPARAM) { return LRESULT{0}; });
  }
  void TearDown() override {
    // Leaves no source attached for the next test, and the drain below keeps leftover messages
    // from carrying over.
    SetMessageSource(nullptr);
    DestroyWindow(window_);
    MSG msg;
    while (PeekMessage(msg)) {
    }
  }
  HWND window_ = 0;
};

TEST_F(MessageSourceTest, SourceEventsArriveAsMessagesWithoutPolling) {
  FakeSource source(window_);
  SetMessageSource(&source);
  std::thread later([&] {
    std::this_thread::sleep_for(60ms);
    source.Arrive();
  });
  EXPECT_EQ(WaitForMessage(5000), WaitResult::Message);
  later.join();
  MSG msg;
  ASSERT_TRUE(PeekMessage(msg));
  EXPECT_EQ(msg.message, WM_USER + 7u);
  // One wait that the Arrive ends, perhaps one more; a polling loop would call WaitForEvents many
  // times in 60 ms.
  EXPECT_LE(source.waits, 2);  // slept through, not polled
}

TEST_F(MessageSourceTest, APostFromAnotherThreadWakesTheSource) {
  FakeSource source(window_);
  SetMessageSource(&source);
  std::thread poster([&] {
    std::this_thread::sleep_for(60ms);
    PostMessage(window_, WM_USER + 9, 0, 0);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForMessage(5000), WaitResult::Message);
  // Far under the 5 s timeout, so the post ended the wait, not the timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  poster.join();
  EXPECT_GE(source.wakes, 1);
  EXPECT_LE(source.waits, 2);
}

// The watched event wakes the wait itself: no look every few milliseconds.
TEST_F(MessageSourceTest, AWatchedEventEndsTheWaitWithAndWithoutASource) {
  for (bool withSource : {false, true}) {
    FakeSource source(window_);
    SetMessageSource(withSource ? &source : nullptr);
    Event event(Event::Mode::AutoReset);
    std::thread setter([&] {
      std::this_thread::sleep_for(60ms);
      event.Set();
    });
    EXPECT_EQ(WaitForMessage(5000, &event), WaitResult::Event) << withSource;
    setter.join();
    // AutoReset, so the wait that reported it also cleared it.
    EXPECT_FALSE(event.IsSet());  // consumed
    if (withSource) {
      EXPECT_LE(source.waits, 2);
    }
    event.Set();  // no longer watched: nothing of the wait is called
    SetMessageSource(nullptr);
  }
}

TEST_F(MessageSourceTest, ADetachedSourceIsNeverWokenAgain) {
  FakeSource source(window_);
  SetMessageSource(&source);
  SetMessageSource(nullptr);
  std::thread poster([&] { PostMessage(window_, WM_USER + 9, 0, 0); });
  poster.join();
  EXPECT_EQ(source.wakes, 0);
  // The message is already queued, so the wait returns at once, and with no source attached it
  // never pumps.
  EXPECT_EQ(WaitForMessage(1000), WaitResult::Message);
  EXPECT_EQ(source.pumps, 0);
}

}  // namespace
}  // namespace host
