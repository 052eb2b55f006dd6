/*
 * Tests the framework's application run against a scripted application and a headless display.
 * Each test builds a ScriptedApp from a configuration and runs it through RunWithScript with a
 * script body. Afterwards it checks the return code, the events the app recorded (hooks, keys,
 * stylus, frames) and what the display saw (messages shown, frames presented, raises, suspension).
 * A table of failure cases comes first. Then come the lifecycle, display mode, frame rate, frame
 * skipping, error reporting, input filtering, suspension and copy-data tests.
 */
#include "framework/gx_application.h"

#include <gtest/gtest.h>

#include <future>

#include "host/clock.h"
#include "host/virtual_key.h"
#include "scripted_application.h"

namespace framework::testing {
namespace {

using Events = std::vector<std::string>;

// --- Run's failure table --------------------------------------------------------

struct FailureCase {
  // Used in the test's name through the instantiation's name generator.
  const char* name;
  // Edits the configuration before the app is constructed; the first three cases use it to make
  // the configuration invalid.
  std::function<void(AppConfig&)> configure;
  // Acts on the app and its display after construction and before Run, to make a later step fail.
  std::function<void(ScriptedApp&, host::HeadlessDisplay&)> arrange;
  std::int32_t result;
  Events hooks;       // the start, resources and stop hooks, in order
  // Compared against the display's full list of messages, so exactly this one text must appear.
  const char* shown;  // the message box, or nullptr for none
};

class RunFailures : public FrameworkTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RunFailures, ReturnsTheCodeAndShowsTheRecordedText) {
  const FailureCase& failure = GetParam();
  AppConfig config = Config();
  if (failure.configure) failure.configure(config);
  ScriptedApp app(config);
  if (failure.arrange) failure.arrange(app, Display());
  // A run that reaches frames ends only by its own failure or by this quit. The 500 ms wait bounds
  // the script for runs that never draw.
  const std::int32_t result = RunWithScript(app, [&] {
    // A run that gets as far as frames is ended by its own failure; give it
    // time, then end it.
    app.WaitForFrames(3, 500ms);
    app.RequestQuit();
  });
  EXPECT_EQ(result, failure.result);
  Events hooks;
  // rfind at position 0 is a prefix test. Keeping only start, stop and resources events drops
  // frame, key and stylus events from the comparison.
  for (const auto& event : app.Events()) {
    if (event == "start" || event == "stop" || event.rfind("resources", 0) == 0)
      hooks.push_back(event);
  }
  EXPECT_EQ(hooks, failure.hooks);
  const auto shown = Display().Messages();
  if (failure.shown == nullptr) {
    // The streamed message is built only when the check fails, so front() is read only when there
    // is a message to read.
    EXPECT_TRUE(shown.empty()) << shown.front();
  } else {
    EXPECT_EQ(shown, Events{failure.shown});
  }
  // Whatever the failure, the display must be closed and the window must no longer be found by its
  // class and title.
  EXPECT_FALSE(Display().IsOpen());
  EXPECT_EQ(host::FindWindow("Framework test WndCls", "Framework test"), 0u);
}

// Records text with error code 0 and returns code. A code of 0 adds no "Error code" line, so the
// expected box is just "Error: no skin".
std::int32_t Record(ScriptedApp& app, const char* text, std::int32_t code) {
  app.ReportError(text, 0);
  return code;
}

// The first three cases are rejected before any hook runs: E_FAIL, no hooks, no message. A failed
// OnCreateResources shows nothing yet still reaches stop. An OnFrame failure ends the run with 0
// instead of the frame's -1.
INSTANTIATE_TEST_SUITE_P(
    Framework, RunFailures,
    ::testing::Values(
        FailureCase{
            "NoInstance", [](AppConfig& c) { c.instance = 0; }, nullptr, E_FAIL, {}, nullptr},
        FailureCase{"NoTitle", [](AppConfig& c) { c.title.clear(); }, nullptr, E_FAIL, {}, nullptr},
        FailureCase{"NoFrameRate",
                    [](AppConfig& c) { c.framesPerSecond = 0; },
                    nullptr,
                    E_FAIL,
                    {},
                    nullptr},
        FailureCase{"DisplayNotOpened",
                    nullptr,
                    [](ScriptedApp&, host::HeadlessDisplay& d) { d.FailOpen("x11 not available"); },
                    ErrDisplayUnavailable,
                    {},
                    "Error: Could not open a window: x11 not available"},
        FailureCase{"BackBufferNotObtained",
                    nullptr,
                    [](ScriptedApp&, host::HeadlessDisplay& d) { d.FailFrameLayout(true); },
                    E_FAIL,
                    {},
                    "Error: Could not retrieve backbuffer.\nError code=0x80004005."},
        FailureCase{"OnStartFails",
                    nullptr,
                    [](ScriptedApp& app, host::HeadlessDisplay&) {
                      app.startResult = Record(app, "no skin", -7);
                    },
                    -7,
                    {"start", "stop"},
                    "Error: no skin"},
        FailureCase{"OnCreateResourcesFailsSilently",
                    nullptr,
                    [](ScriptedApp& app, host::HeadlessDisplay&) { app.createResult = -3; },
                    -3,
                    {"start", "resources 240x320 ui", "stop"},
                    nullptr},
        FailureCase{"OnFrameFailureEndsTheRunWithZero",
                    nullptr,
                    [](ScriptedApp& app, host::HeadlessDisplay&) {
                      app.frameScript = [](ScriptedApp&, graphics::Surface&, int frame) {
                        return frame == 2 ? -1 : 0;
                      };
                    },
                    0,
                    {"start", "resources 240x320 ui", "stop"},
                    nullptr},
        FailureCase{"ModeChangeFailureOnTheFrameThread",
                    nullptr,
                    [](ScriptedApp& app, host::HeadlessDisplay& d) {
                      // The mode change at frame 1 fails to get a back buffer, so the message is
                      // shown. The run still returns 0 and still calls stop.
                      app.frameScript = [&d](ScriptedApp& self, graphics::Surface&, int frame) {
                        if (frame == 1) {
                          d.FailFrameLayout(true);
                          self.SetDisplayMode(2);
                        }
                        return 0;
                      };
                    },
                    0,
                    {"start", "resources 240x320 ui", "stop"},
                    "Error: Could not retrieve backbuffer.\nError code=0x80004005."},
        FailureCase{"OnStopFailsAtShutdown",
                    nullptr,
                    [](ScriptedApp& app, host::HeadlessDisplay&) { app.stopResult = -9; },
                    -9,
                    {"start", "resources 240x320 ui", "stop"},
                    nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Lifecycle ---------------------------------------------------------------

TEST_F(FrameworkTest, ASecondInstanceRaisesTheFirstAndReturnsZero) {
  ScriptedApp first(Config());
  std::promise<std::int32_t> firstResult;
  // The first instance runs on its own thread, which is registered as its UI thread; the second
  // then runs on the test thread while the first is drawing.
  std::thread firstUi([&] {
    first.SetUiThread(std::this_thread::get_id());
    firstResult.set_value(first.Run());
  });
  ASSERT_TRUE(first.WaitForFrames(2));

  ScriptedApp second(Config());
  // The second instance returns at once with 0. It runs no hook and leaves display 1 closed.
  EXPECT_EQ(second.Run(), 0);
  EXPECT_TRUE(second.Events().empty());  // never started
  EXPECT_FALSE(Display(1).IsOpen());

  // Raising the first window happens asynchronously, so the count is polled for up to 5 s before
  // exactly one raise is expected.
  for (auto until = std::chrono::steady_clock::now() + 5s;
       Display(0).RaiseCount() == 0 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(Display(0).RaiseCount(), 1);
  EXPECT_GT(first.Frames(), 0);
  first.RequestQuit();
  firstUi.join();
  EXPECT_EQ(firstResult.get_future().get(), 0);
}

TEST_F(FrameworkTest, CloseCommandShutsDownInOrder) {
  ScriptedApp app(Config());
  const std::int32_t result = RunWithScript(app, [&] {
    ASSERT_TRUE(app.WaitForFrames(3));
    Display().Input().Close();  // the window's close button
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(app.Events(), (Events{"start", "resources 240x320 ui", "stop"}));
  // Start, resources and stop each happen once, with no error shown, when the run ends through the
  // close button.
  EXPECT_GE(Display().FramesPresented(), 2u);  // the third may be cut short by the close
  EXPECT_FALSE(Display().IsOpen());
  EXPECT_TRUE(Display().Messages().empty());
}

// A quit message only asks the frame thread to end: Run waits for the frame
// being drawn, and no frame follows it.
TEST_F(FrameworkTest, QuitMessageWaitsForTheFrameBeingDrawn) {
  ScriptedApp app(Config());
  std::promise<void> drawing;
  std::promise<void> release;
  auto released = release.get_future().share();
  // Frame 2 blocks until the script releases it. This holds the frame thread inside OnFrame while
  // WM_QUIT is posted.
  app.frameScript = [&](ScriptedApp&, graphics::Surface&, int frame) {
    if (frame == 2) {
      drawing.set_value();
      released.wait();
    }
    return 0;
  };
  const std::int32_t result = RunWithScript(app, [&] {
    drawing.get_future().wait();
    host::PostMessage(app.MainWindow(), host::WM_QUIT, 0, 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(app.HasEvent("stop"));  // the loop still runs
    release.set_value();
  });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(app.HasEvent("stop"));
  // Frames 0, 1 and 2 were drawn and none after the quit: the blocked frame finished, and the loop
  // then stopped.
  EXPECT_EQ(app.Frames(), 3);
}

TEST_F(FrameworkTest, DisplayModeSetBeforeRunIsAppliedWhenTheDisplayOpens) {
  AppConfig config = Config();
  config.displayMode = 2;
  ScriptedApp app(config);
  // This call before Run overrides config.displayMode 2. Mode 3 opens at 428×240, while the next
  // test shows that mode 2 is 320×240.
  app.SetDisplayMode(3);
  const std::int32_t result = RunWithScript(app, [&] {
    app.WaitForFrames(2);
    app.RequestQuit();
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(app.Events(), (Events{"start", "resources 428x240 ui", "stop"}));
  EXPECT_EQ(Display().Screen(), (host::ScreenSize{428, 240}));
}

// On the frame thread: a new back buffer, the resources again, a stylus move
// at the pointer, a new schedule; then frames of the new size.
TEST_F(FrameworkTest, DisplayModeChangeRecreatesResourcesOnTheFrameThread) {
  ScriptedApp app(Config());
  std::atomic<std::uint32_t> changedAt{0};
  // Frame 3 is still drawn at 240×320; the change takes effect from frame 4. Each frame fills the
  // buffer blue, so the last presented pixel is checked as the RGB565 form of 0x0000FF.
  app.frameScript = [&](ScriptedApp& self, graphics::Surface& back, int frame) {
    back.FillRect(nullptr, 0x0000FF);
    if (frame == 3) {
      changedAt = host::TickCount();
      self.SetDisplayMode(2);
    }
    return 0;
  };
  Display().Input().Motion(30, 40);  // the pointer rests there, no button down
  const std::int32_t result = RunWithScript(app, [&] {
    // "ui" marks resources made when the display opens; "frame" marks the ones remade after a mode
    // change.
    ASSERT_TRUE(app.WaitForEvent("resources 320x240 frame"));
    ASSERT_TRUE(app.WaitForFrames(8));
    app.RequestQuit();
  });
  EXPECT_EQ(result, 0);
  const Events events = app.Events();
  const auto change = std::find(events.begin(), events.end(), "resources 320x240 frame");
  ASSERT_NE(change, events.end());
  EXPECT_NE(std::find(change, events.end(), "stylus move 30 40"), events.end());
  const auto sizes = app.FrameSizes();
  const auto starts = app.TimerStarts();
  ASSERT_GE(sizes.size(), 8u);
  EXPECT_EQ(sizes[3], (host::ScreenSize{240, 320}));
  EXPECT_EQ(sizes[4], (host::ScreenSize{320, 240}));
  // Frames before the change share the first timer start; frame 4's schedule starts no earlier
  // than the tick taken just before SetDisplayMode.
  EXPECT_EQ(starts[3], starts[0]);
  EXPECT_GE(starts[4], changedAt.load());  // restarted after the change
  const auto last = Display().LastFrame();
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->size, (host::ScreenSize{320, 240}));
  EXPECT_EQ(last->At(319, 239), graphics::ToRgb565(0x0000FF));
}

// With three frames to skip, three passes present the unchanged back buffer
// without calling OnFrame.
// Frames at the screen's refresh rate, 60 where it reports none, never more
// than the configuration allows; without followDisplayRate the configured
// rate alone.
TEST_F(FrameworkTest, FramesFollowTheScreensRateUpToTheConfiguredOne) {
  // The cases: following a screen that reports 0 gives the default rate; a screen at 75 gives 75;
  // a configured 30 caps a 75 Hz screen at 30; without followDisplayRate, the configured 100 is
  // used.
  struct Case {
    bool follow;
    std::uint32_t configured;
    std::int32_t screen;
    std::uint32_t rate;
  } cases[] = {{true, 1000, 0, kDefaultRefreshRate},
               {true, 1000, 75, 75},
               {true, 30, 75, 30},
               {false, 100, 75, 100}};
  std::size_t made = 0;
  for (const Case& c : cases) {
    AppConfig config = Config();
    config.followDisplayRate = c.follow;
    config.framesPerSecond = c.configured;
    ScriptedApp app(config);
    // Each case uses the next display, made for the app just constructed, and gives it that case's
    // refresh rate before FrameRate is read.
    Display(made++).SetRefreshRate(c.screen);
    EXPECT_EQ(app.FrameRate(), c.rate) << c.configured << " " << c.screen;
  }
}

TEST_F(FrameworkTest, SkippedFramesPresentTheUnchangedBackBuffer) {
  ScriptedApp app(Config());
  // Zero frames to skip is rejected with E_FAIL.
  EXPECT_EQ(app.SkipFrames(0), E_FAIL);
  // Pixel (0,0) holds frame index plus 1. Frame 2 writes 3 and asks to skip 3, so three passes
  // present 3 again. OnFrame then resumes at index 3 (value 4): skipped passes use no frame index.
  app.frameScript = [](ScriptedApp& self, graphics::Surface& back, int frame) {
    back.SetPixel(0, 0, static_cast<std::uint16_t>(frame + 1));
    if (frame == 2) {
      EXPECT_EQ(self.SkipFrames(3), 0);
    }
    return 0;
  };
  const std::int32_t result = RunWithScript(app, [&] {
    app.WaitForFrames(7);  // the sixth frame has been presented
    app.RequestQuit();
  });
  EXPECT_EQ(result, 0);
  std::vector<std::uint16_t> presented;
  for (const auto& frame : Display().KeptFrames()) presented.push_back(frame.At(0, 0));
  ASSERT_GE(presented.size(), 9u);
  const std::vector<std::uint16_t> expected{1, 2, 3, 3, 3, 3, 4, 5, 6};
  EXPECT_EQ(std::vector<std::uint16_t>(presented.begin(), presented.begin() + 9), expected);
}

TEST_F(FrameworkTest, OnlyTheLaterOfTwoErrorsIsShown) {
  ScriptedApp app(Config());
  // A null description is rejected with E_FAIL and replaced by a fixed text.
  EXPECT_EQ(app.ReportError(nullptr, 0), E_FAIL);
  EXPECT_EQ(app.ErrorText(), "Invalid error code description.");
  // Frame 0 records "first", then frame 1 records "second" with code 0x1F and quits. Only the
  // later error is shown, with its code in lowercase hex.
  app.frameScript = [](ScriptedApp& self, graphics::Surface&, int frame) {
    if (frame == 0) self.ReportError("first", 0);
    if (frame == 1) {
      self.ReportError("second", 0x1F);
      self.RequestQuit();
    }
    return 0;
  };
  EXPECT_EQ(RunWithScript(app, [] {}), 0);
  EXPECT_EQ(Display().Messages(), Events{"Error: second\nError code=0x1f."});
}

// --- Input -------------------------------------------------------------------

TEST_F(FrameworkTest, AutoRepeatedKeysAreDropped) {
  ScriptedApp app(Config());
  const std::int32_t result = RunWithScript(app, [&] {
    ASSERT_TRUE(app.WaitForFrames(1));
    auto& input = Display().Input();
    input.Key(host::VK_A, true, false);
    // These five presses have the third argument set. They are the repeats, and none of them
    // reaches the app.
    for (int i = 0; i < 5; ++i) input.Key(host::VK_A, true, true);
    input.Key(host::VK_A, false, false);
    // Escape is a marker: once its key-down event arrives, every earlier key event has been
    // handled.
    input.Key(host::VK_ESCAPE, true, false);
    ASSERT_TRUE(app.WaitForEvent("key down 27"));
    app.RequestQuit();
  });
  EXPECT_EQ(result, 0);
  Events keys;
  for (const auto& event : app.Events()) {
    if (event.rfind("key", 0) == 0) keys.push_back(event);
  }
  EXPECT_EQ(keys, (Events{"key down 65", "key up 65", "key down 27"}));
}

struct TapCase {
  const char* name;
  std::int32_t wantDoubleClicks;
  Events expected;
};

class DoubleTaps : public FrameworkTest, public ::testing::WithParamInterface<TapCase> {};

// Two quick taps on a 240×320 screen shown at ×2 in a 600×700 window (black
// border 60 px left and right, 30 px above and below), and a tap on the border.
TEST_P(DoubleTaps, OnlyWhenTheClassAsks) {
  AppConfig config = Config();
  config.wantDoubleClicks = GetParam().wantDoubleClicks;
  ScriptedApp app(config);
  const std::int32_t result = RunWithScript(app, [&] {
    ASSERT_TRUE(app.WaitForFrames(1));
    auto& input = Display().Input();
    Display().SetWindowSize({600, 700});
    input.Button(30, 300, true, 1);  // on the border: no stylus event
    input.Button(30, 300, false, 1);
    input.Button(80, 70, true, 1);
    input.Button(80, 70, false, 1);
    // The second press carries 2 in its last argument. It becomes "stylus double" only when
    // wantDoubleClicks is set, and is an ordinary down otherwise.
    input.Button(81, 71, true, 2);
    input.Button(81, 71, false, 2);
    input.Key(host::VK_ESCAPE, true, false);
    ASSERT_TRUE(app.WaitForEvent("key down 27"));
    app.RequestQuit();
  });
  EXPECT_EQ(result, 0);
  Events taps;
  for (const auto& event : app.Events()) {
    if (event.rfind("stylus", 0) == 0) taps.push_back(event);
  }
  EXPECT_EQ(taps, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Framework, DoubleTaps,
                         ::testing::Values(TapCase{"Asked",
                                                   1,
                                                   {"stylus down 10 20", "stylus up 10 20",
                                                    "stylus double 10 20", "stylus up 10 20"}},
                                           TapCase{"NotAsked",
                                                   0,
                                                   {"stylus down 10 20", "stylus up 10 20",
                                                    "stylus down 10 20", "stylus up 10 20"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Activation and suspension -------------------------------------------------

TEST_F(FrameworkTest, HidingSuspendsAndShowingResumes) {
  ScriptedApp app(Config());
  const std::int32_t result = RunWithScript(app, [&] {
    ASSERT_TRUE(app.WaitForFrames(3));
    host::HeadlessDisplay& display = Display();
    // Hiding the window leads to suspension asynchronously, so the test polls for up to 5 s. Once
    // suspended, the display is minimised, input is closed and no frames are drawn.
    display.Input().Visible(false);  // minimised
    for (auto until = std::chrono::steady_clock::now() + 5s;
         !display.Suspended() && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(display.Suspended());
    EXPECT_TRUE(display.Minimised());
    EXPECT_FALSE(display.InputOpen());
    const int framesWhileSuspended = app.Frames();
    // Input sent during the suspension must produce no stylus move, and the frame count must not
    // change over the next 100 ms.
    display.Input().Button(10, 10, true, 1);
    display.Input().Motion(20, 20);  // no stylus move while suspended
    display.Input().Button(20, 20, false, 1);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(app.Frames(), framesWhileSuspended);

    // Restoring reopens input and resumes drawing; three more frames must follow.
    host::PostMessage(app.MainWindow(), host::WM_SYSCOMMAND, SC_RESTORE,
                      0);  // as a second instance asks
    ASSERT_TRUE(app.WaitForFrames(framesWhileSuspended + 3));
    EXPECT_FALSE(display.Suspended());
    EXPECT_TRUE(display.InputOpen());
    EXPECT_FALSE(display.Minimised());
    app.RequestQuit();
  });
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(app.HasEvent("stylus move 20 20"));
  // FrameFlagResumed on the first frame after the suspension only.
  const auto flags = app.FrameFlags();
  // Exactly one frame carries FrameFlagResumed, and it must not be the last frame recorded, so
  // that the next frame can be checked to lack it.
  int resumed = 0;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if ((flags[i] & FrameFlagResumed) != 0) {
      ++resumed;
      ASSERT_LT(i + 1, flags.size());
      EXPECT_EQ(flags[i + 1] & FrameFlagResumed, 0u);
    }
  }
  EXPECT_EQ(resumed, 1);
}

TEST_F(FrameworkTest, RunWhenInactiveBringsTheWindowBack) {
  AppConfig config = Config();
  // With runWhenInactive, deactivation raises the window once instead of suspending, and frames
  // continue to be drawn.
  config.runWhenInactive = 1;
  ScriptedApp app(config);
  const std::int32_t result = RunWithScript(app, [&] {
    ASSERT_TRUE(app.WaitForFrames(2));
    host::PostMessage(app.MainWindow(), host::WM_ACTIVATE, host::WA_INACTIVE, 0);
    for (auto until = std::chrono::steady_clock::now() + 5s;
         Display().RaiseCount() == 0 && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(2ms);
    }
    const int frames = app.Frames();
    EXPECT_TRUE(app.WaitForFrames(frames + 3));  // still drawing
    app.RequestQuit();
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Display().RaiseCount(), 1);
  EXPECT_FALSE(Display().Suspended());
}

// The UI thread waits for the frame thread's acknowledgement without a
// time-out; a quit at the same moment must still let it through.
TEST_F(FrameworkTest, SuspensionRacingWithQuitNeverDeadlocks) {
  for (int round = 0; round < 12; ++round) {
    ScriptedApp app(Config());
    // Each round runs on its own thread; wait_for reports a round that has not finished within 20
    // s as a failure.
    auto run = std::async(std::launch::async, [&] {
      const std::int32_t result = RunWithScript(app, [&, round] {
        app.WaitForFrames(1);
        host::PostMessage(app.MainWindow(), host::WM_ACTIVATE, host::WA_INACTIVE, 0);
        // The delay between deactivation and quit cycles 0, 3, 6, 9 ms across the rounds, varying
        // how close the two come.
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 * 3));
        app.RequestQuit();
      });
      return result;
    });
    ASSERT_EQ(run.wait_for(20s), std::future_status::ready) << "round " << round;
    EXPECT_EQ(run.get(), 0);
  }
}

// --- Copy data -----------------------------------------------------------------

// Senders on another thread; the frame thread takes. Every message taken is
// whole: its kind, its size and its payload belong together.
TEST_F(FrameworkTest, CopyDataIsTakenWholeAndTheLatestWins) {
  ScriptedApp app(Config());
  std::atomic<int> taken{0};
  std::atomic<int> torn{0};
  std::atomic<bool> sawLast{false};
  // The frame script takes every pending message in each frame; TakeCopyData returns 0 for each
  // message taken.
  app.frameScript = [&](ScriptedApp& self, graphics::Surface&, int) {
    CopyDataMessage message;
    while (self.TakeCopyData(message) == 0) {
      ++taken;
      // Message n has kind n, size n and n bytes all equal to n. A mix of fields from two messages
      // fails at least one of these checks and counts as torn.
      if (message.size != message.data.size() || message.kind != message.size ||
          !std::all_of(message.data.begin(), message.data.end(), [&](std::uint8_t b) {
            return b == static_cast<std::uint8_t>(message.kind);
          })) {
        ++torn;
      }
      if (message.kind == 200) sawLast = true;
    }
    return 0;
  };
  const std::int32_t result = RunWithScript(app, [&] {
    ASSERT_TRUE(app.WaitForFrames(1));
    for (std::uint32_t n = 1; n <= 200; ++n) {
      // Sending returns 0 for each message. Messages not yet taken are replaced, so fewer than 200
      // may be taken, but the 200th must arrive.
      std::vector<std::uint8_t> payload(n, static_cast<std::uint8_t>(n));
      host::COPYDATASTRUCT record{n, n, payload.data()};
      EXPECT_EQ(host::SendMessage(app.MainWindow(), host::WM_COPYDATA, 0,
                                  reinterpret_cast<host::LPARAM>(&record)),
                0);
    }
    for (auto until = std::chrono::steady_clock::now() + 5s;
         !sawLast && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(2ms);
    }
    app.RequestQuit();
  });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(sawLast);
  EXPECT_GT(taken, 0);
  EXPECT_LE(taken, 200);  // messages not yet taken are replaced
  EXPECT_EQ(torn, 0);
  CopyDataMessage none;
  // Once nothing is pending, TakeCopyData returns 1.
  EXPECT_EQ(app.TakeCopyData(none), 1);
}

}  // namespace
}  // namespace framework::testing
