#pragma once

// A GxApplication whose hooks log what they see and do what the test says,
// run on the headless display, and a fixture that runs it with a script on a
// second thread.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/gx_application.h"
#include "host/display_headless.h"
#include "tests/support/temporary_folder.h"

namespace framework::testing {

using namespace std::chrono_literals;

class ScriptedApp : public GxApplication {
 public:
  using FrameScript = std::function<std::int32_t(ScriptedApp&, graphics::Surface&, int frame)>;

  explicit ScriptedApp(const AppConfig& config) : GxApplication(config) {}

  // What the hooks return; OnFrame's script may override per frame.
  std::atomic<std::int32_t> startResult{0};
  std::atomic<std::int32_t> createResult{0};
  std::atomic<std::int32_t> stopResult{0};
  FrameScript frameScript;  // set before Run

  std::int32_t OnStart() override {
    Log("start");
    return startResult;
  }
  std::int32_t OnStop() override {
    Log("stop");
    return stopResult;
  }
  std::int32_t OnCreateResources(DisplayDevice& display, host::HINSTANCE) override {
    Log("resources " + std::to_string(display.Width()) + "x" + std::to_string(display.Height()) +
        (std::this_thread::get_id() == uiThread_ ? " ui" : " frame"));
    return createResult;
  }
  std::int32_t OnFrame(graphics::Surface& backBuffer, std::uint32_t flags) override {
    const int frame = frames_++;
    {
      std::lock_guard lock(mutex_);
      frameFlags_.push_back(flags);
      frameSizes_.push_back(host::ScreenSize{backBuffer.Width(), backBuffer.Height()});
      timerStarts_.push_back(Timer().StartTick());
    }
    changed_.notify_all();
    return frameScript ? frameScript(*this, backBuffer, frame) : 0;
  }
  std::int32_t OnKeyDown(std::int32_t key, const KeyList& keys) override {
    EXPECT_EQ(keys.buttonB, VK_B);
    Log("key down " + std::to_string(key));
    return 0;
  }
  std::int32_t OnKeyUp(std::int32_t key, const KeyList&) override {
    Log("key up " + std::to_string(key));
    return 0;
  }
  std::int32_t OnStylusDown(std::int32_t x, std::int32_t y) override {
    return Stylus("down", x, y);
  }
  std::int32_t OnStylusUp(std::int32_t x, std::int32_t y) override { return Stylus("up", x, y); }
  std::int32_t OnStylusDoubleTap(std::int32_t x, std::int32_t y) override {
    return Stylus("double", x, y);
  }
  std::int32_t OnStylusMove(std::int32_t x, std::int32_t y) override {
    return Stylus("move", x, y);
  }

  // The thread that will call Run.
  void SetUiThread(std::thread::id id) { uiThread_ = id; }
  int Frames() const { return frames_; }
  std::vector<std::string> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::uint32_t> FrameFlags() const {
    std::lock_guard lock(mutex_);
    return frameFlags_;
  }
  std::vector<host::ScreenSize> FrameSizes() const {
    std::lock_guard lock(mutex_);
    return frameSizes_;
  }
  std::vector<std::uint32_t> TimerStarts() const {
    std::lock_guard lock(mutex_);
    return timerStarts_;
  }
  bool HasEvent(const std::string& event) const {
    const auto events = Events();
    return std::find(events.begin(), events.end(), event) != events.end();
  }
  bool WaitForEvent(const std::string& event, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      return std::find(events_.begin(), events_.end(), event) != events_.end();
    });
  }
  bool WaitForFrames(int count, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return frames_ >= count; });
  }

  void Log(const std::string& event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
    }
    changed_.notify_all();
  }

 private:
  std::int32_t Stylus(const char* what, std::int32_t x, std::int32_t y) {
    Log(std::string("stylus ") + what + " " + std::to_string(x) + " " + std::to_string(y));
    return 0;
  }

  std::thread::id uiThread_ = std::this_thread::get_id();
  std::atomic<int> frames_{0};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::vector<std::uint32_t> frameFlags_;
  std::vector<host::ScreenSize> frameSizes_;
  std::vector<std::uint32_t> timerStarts_;
};

// Headless displays for every application, and a private runtime folder so
// that no other program's windows are found.
class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Point("XDG_RUNTIME_DIR");
    host::SetDisplayServiceFactory([this] {
      auto display = std::make_unique<host::HeadlessDisplay>(64);
      std::lock_guard lock(displaysMutex_);
      displays_.push_back(display.get());
      return display;
    });
  }
  void TearDown() override {
    host::SetDisplayServiceFactory({});
  }

  static AppConfig Config() {
    AppConfig config;
    config.instance = host::kModuleInstance;
    config.title = "Framework test";
    config.framesPerSecond = 100;
    config.displayMode = 1;
    return config;
  }

  // The display of the n-th application constructed in this test. Valid while
  // that application lives.
  host::HeadlessDisplay& Display(std::size_t n = 0) {
    std::lock_guard lock(displaysMutex_);
    return *displays_.at(n);
  }

  // Runs the application on this thread (its UI thread) while the script runs
  // on another. The script should end the application; if Run has not returned
  // 10 s after the script, the test fails and quits it.
  static std::int32_t RunWithScript(ScriptedApp& app, const std::function<void()>& script) {
    std::atomic<bool> returned{false};
    std::thread driver([&] {
      script();
      for (auto until = std::chrono::steady_clock::now() + 10s;
           !returned && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(5ms);
      }
      if (!returned) {
        ADD_FAILURE() << "Run did not return after the script";
        app.RequestQuit();
      }
    });
    app.SetUiThread(std::this_thread::get_id());
    const std::int32_t result = app.Run();
    returned = true;
    driver.join();
    return result;
  }

 private:
  support::TemporaryFolder folder_{"framework"};
  std::mutex displaysMutex_;
  std::vector<host::HeadlessDisplay*> displays_;
};

}  // namespace framework::testing
