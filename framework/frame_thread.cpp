#include <cmath>

#include "framework/gx_application.h"
#include "host/clock.h"

namespace framework {
namespace {

constexpr std::uint32_t kIdleSleepMs = 250;
constexpr std::uint32_t kAfterModeChangeMs = 10;
// The running average of the drawing time follows a change within some ten
// frames.
constexpr double kDrawTimeWeight = 0.1;

}  // namespace

// A display-mode change: the mode, a new back buffer, the application's
// resources for it, a stylus move at the pointer and a new frame schedule.
// False when the frame thread must end.
bool GxApplication::ApplyDisplayModeChange() {
  // Taken first: a change asked for meanwhile is carried out on the next pass.
  modeChangePending_ = 0;
  if (const std::int32_t result = display_.SetMode(displayMode_); result < 0) {
    ReportError("Could not change display mode.", static_cast<std::uint32_t>(result));
    return false;
  }
  if (const std::int32_t result = display_.GetBackBuffer(backBuffer_); result < 0) {
    ReportError("Could not retrieve backbuffer.", static_cast<std::uint32_t>(result));
    return false;
  }
  if (OnCreateResources(display_, config_.instance) < 0) return false;
  const host::ScreenPoint cursor = display_.Cursor();
  host::PostMessage(window_, host::WM_MOUSEMOVE, 0,
                    (static_cast<host::LPARAM>(cursor.y) << 16) | cursor.x);
  host::Sleep(kAfterModeChangeMs);
  frameTimer_.Start(FrameRate());
  return true;
}

bool GxApplication::TakeFrameToSkip() {
  std::uint32_t left = framesToSkip_.load();
  while (left > 0 && !framesToSkip_.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0;
}

std::int32_t FrameThreadMain(GxApplication& app) {
  std::uint32_t flags = 0;
  const auto running = [&app] { return app.quitRequested_ == 0; };
  const auto drawing = [&app, &running] { return running() && app.active_ == 1; };
  while (running()) {
    if (app.modeChangePending_ != 0 && !app.ApplyDisplayModeChange()) break;
    if (running() && app.suspendPending_.exchange(0) != 0) {
      host::PostMessage(app.window_, WM_SUSPEND, 0, 0);
    }
    const std::uint64_t began = host::MonotonicMicros();
    app.frameShowTime_ = static_cast<std::int64_t>(began) + std::llround(app.drawMicros_) +
                         app.display_.PresentLatencyMicros();
    if (drawing() && !app.TakeFrameToSkip()) {
      if (app.OnFrame(app.backBuffer_, flags) < 0) break;
    }
    if (drawing()) {
      app.display_.Present();
      const double took = static_cast<double>(host::MonotonicMicros() - began);
      app.drawMicros_ += (took - app.drawMicros_) * kDrawTimeWeight;
    }

    flags &= ~FrameFlagLate;
    if (drawing() && app.frameTimer_.WaitNextFrame() == StatusFrameLate) {
      flags |= FrameFlagLate;
      host::Sleep(1);  // let the other threads run
    }
    flags &= ~FrameFlagResumed;

    if (running() && app.active_ == 0) {
      if (app.suspended_ != 0) app.idleAckEvent_.Set();
      while (running() && app.active_ == 0) host::Sleep(kIdleSleepMs);
      flags |= FrameFlagResumed;
    }
  }
  // Also acknowledges a suspension that raced with the end.
  app.idleAckEvent_.Set();
  app.threadDoneEvent_.Set();
  return 0;
}

}  // namespace framework
