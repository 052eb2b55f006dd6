/*
 * Runs the calibration window. OnStart starts the click track. Each frame pulls the heard moments
 * of clicks from the track into heard_, which is used for drawing, and into Calibration, while
 * Space presses reach Calibration from the UI thread. Once the last click's press window has
 * passed, or the track finishes with clicks unreported, Finish computes the offset and keeps it
 * when enough presses matched. The result screen then stays for kResultMicros before quitting.
 * Escape sets an atomic flag that the frame thread checks first.
 */
#include "app/calibration_application.h"

#include <cstdio>
#include <utility>

#include "host/clock.h"
#include "host/code_page.h"
#include "platform/sync_offsets.h"

namespace app {
namespace {

constexpr std::uint32_t kBannerColor = 0x003C5AAA;  // 0x00BBGGRR, as the player's
constexpr std::uint32_t kFlashColor = 0x00FFFFFF;
constexpr std::int64_t kFlashMicros = 100000;
// Presses for the last click may come this long after it.
constexpr std::int64_t kLastPressMicros = 1000000;
constexpr std::int64_t kResultMicros = 3000000;

std::u16string Text(const std::string& text) {
  return host::Utf8ToUtf16(text);
}

}  // namespace

// The interval is widened to 64 bits before it is multiplied by 1000. Calibration itself raises
// clicks and interval to at least 1.
CalibrationApplication::CalibrationApplication(const framework::AppConfig& config,
                                               std::unique_ptr<host::WaveOutDevice> device,
                                               std::string outputName,
                                               player::ClickTrack::Plan plan)
    : GxApplication(config),
      track_(std::move(device), plan),
      outputName_(std::move(outputName)),
      calibration_(plan.clicks, std::int64_t{plan.intervalMs} * 1000) {}

CalibrationApplication::~CalibrationApplication() {
  track_.Stop();
}

// On failure started_ stays false, so OnStop keeps this message rather than the early-end one.
std::int32_t CalibrationApplication::OnStart() {
  if (!track_.Start()) {
    result_ = "cannot calibrate: the audio output cannot be opened";
    std::fprintf(stderr, "melodeck: %s\n", result_.c_str());
    return framework::E_FAIL;
  }
  started_ = true;
  return 0;
}

// After the frame thread has ended: a calibration left before its result
// (Escape, the window closed) says so.
std::int32_t CalibrationApplication::OnStop() {
  track_.Stop();
  // Escape pressed during the result screen still finds stage Result here, so an offset already
  // kept is reported as kept.
  if (started_ && stage_ != Stage::Result) {
    result_ = "calibration ended early: no sync offset kept";
    std::fprintf(stderr, "melodeck: %s\n", result_.c_str());
  }
  return 0;
}

std::int32_t CalibrationApplication::OnCreateResources(framework::DisplayDevice& display,
                                                       host::HINSTANCE instance) {
  screen_.CreateResources(display, instance);
  return 0;
}

std::int32_t CalibrationApplication::OnFrame(graphics::Surface& backBuffer, std::uint32_t) {
  const std::int64_t now = FrameShowTime();
  // This is checked before the stage, so Escape quits at once. During the clicks, Finish never
  // runs and nothing is written.
  if (cancelled_) {
    RequestQuit();
    return 0;
  }
  if (stage_ == Stage::Clicks) {
    FollowClicks();
    const bool allHeard = static_cast<std::int32_t>(heard_.size()) == calibration_.Clicks();
    // Example: if the last click was heard at 9.6 s, the result comes at 10.6 s or later.
    const bool lastPressesIn = allHeard && now >= heard_.back() + kLastPressMicros;
    // If the track ends while some click was never reported as heard, the result is computed from
    // the clicks that are known.
    if (lastPressesIn || (track_.Finished() && !allHeard)) {
      Finish();
      resultUntil_ = now + kResultMicros;
      stage_ = Stage::Result;
    }
  }
  if (stage_ == Stage::Clicks) {
    DrawClicks(backBuffer, now);
  } else {
    DrawResult(backBuffer);
    if (now >= resultUntil_) RequestQuit();
  }
  return 0;
}

// The moments the clicks are heard, as the sound clock tells them, in order.
void CalibrationApplication::FollowClicks() {
  // Clicks are asked for in index order, and the loop stops at the first one not yet heard. heard_
  // therefore stays an in-order prefix, and each index reaches ClickHeard once.
  while (static_cast<std::int32_t>(heard_.size()) < calibration_.Clicks()) {
    const auto index = static_cast<std::int32_t>(heard_.size());
    const std::optional<std::int64_t> heard = track_.HeardAt(index);
    if (!heard) break;
    calibration_.ClickHeard(index, *heard);
    heard_.push_back(*heard);
  }
}

void CalibrationApplication::Finish() {
  offset_ = calibration_.OffsetMs();
  const std::string presses = std::to_string(calibration_.Matched()) + " of " +
                              std::to_string(calibration_.Clicks()) + " clicks";
  // When too few presses matched, nothing is written for the output.
  if (!offset_) {
    result_ = "too few presses on the clicks (" + presses + "): no sync offset kept";
    resultLines_[0] = u"Too few presses:";
    resultLines_[1] = u"no sync offset kept";
    std::fprintf(stderr, "melodeck: %s\n", result_.c_str());
    return;
  }
  platform::WriteSyncOffset(outputName_, *offset_);
  const std::u16string sync = karaoke::KaraokeScreen::SyncText(*offset_);
  result_ = host::Utf16ToUtf8(sync) + " kept for " + outputName_ + " (median of " + presses + ")";
  resultLines_[0] = sync;
  resultLines_[1] = Text("for " + outputName_);
  std::printf("melodeck: %s\n", result_.c_str());
  std::fflush(stdout);
}

void CalibrationApplication::DrawClicks(graphics::Surface& target, std::int64_t now) {
  bool flash = false;
  std::int32_t sounded = 0;
  for (std::size_t i = 0; i < heard_.size(); ++i) {
    // Example: with clicks heard at 1.0 s and 1.6 s and now at 1.65 s, the screen flashes and
    // reads "Click 2 of …".
    if (now >= heard_[i] && now < heard_[i] + kFlashMicros) flash = true;
    if (heard_[i] <= now) sounded = static_cast<std::int32_t>(i) + 1;
  }
  target.FillRect(nullptr, flash ? kFlashColor : 0);
  screen_.DrawBanner(target, 10, u"Press Space on each click", kBannerColor);
  screen_.DrawBanner(
      target, 30,
      Text("Click " + std::to_string(sounded) + " of " + std::to_string(calibration_.Clicks())),
      kBannerColor);
  screen_.DrawBanner(target, 50, u"Escape: stop", kBannerColor);
}

void CalibrationApplication::DrawResult(graphics::Surface& target) {
  target.FillRect(nullptr, 0);
  screen_.DrawBanner(target, 10, resultLines_[0], kBannerColor);
  screen_.DrawBanner(target, 30, resultLines_[1], kBannerColor);
}

std::int32_t CalibrationApplication::OnKeyDown(std::int32_t key, const framework::KeyList&) {
  // The press is timed when the key event is handled on the UI thread, not at the next frame.
  if (key == framework::VK_SPACE)
    calibration_.Pressed(static_cast<std::int64_t>(host::MonotonicMicros()));
  if (key == framework::VK_ESCAPE) cancelled_ = true;
  return 0;
}

}  // namespace app
