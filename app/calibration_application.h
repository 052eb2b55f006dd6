#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/calibration.h"
#include "framework/gx_application.h"
#include "host/wave_out.h"
#include "karaoke/karaoke_screen.h"
#include "player/click_track.h"

// melodeck --calibrate: a window that plays 16 clicks 600 ms apart, flashes
// white as each click is heard, and asks for Space on each click heard. The
// median of press minus click (app/calibration.h) becomes the sync offset
// kept for the audio output (platform/sync_offsets.h); it is said on the
// screen for three seconds and on standard output, and the program ends.
// Escape ends it at once, keeping nothing.
//
// Threads as in framework/gx_application.h: OnFrame on the frame thread, the
// key hooks on the UI thread; the clicks play on the click track's thread.
namespace app {

class CalibrationApplication : public framework::GxApplication {
 public:
  // device: where the clicks play; outputName: the key the offset is kept
  // under.
  CalibrationApplication(const framework::AppConfig& config,
                         std::unique_ptr<host::WaveOutDevice> device, std::string outputName,
                         player::ClickTrack::Plan plan = {});
  ~CalibrationApplication() override;

  std::int32_t OnStart() override;
  std::int32_t OnStop() override;
  std::int32_t OnCreateResources(framework::DisplayDevice& display,
                                 host::HINSTANCE instance) override;
  std::int32_t OnFrame(graphics::Surface& backBuffer, std::uint32_t frameFlags) override;
  std::int32_t OnKeyDown(std::int32_t key, const framework::KeyList& keys) override;

  // After Run: the offset measured and kept, or nothing (too few presses,
  // ended early, no sound).
  std::optional<std::int32_t> Offset() const { return offset_; }
  // One line: what was measured and kept, or why nothing was.
  const std::string& Result() const { return result_; }

 private:
  enum class Stage { Clicks, Result };

  void FollowClicks();
  void Finish();
  void DrawClicks(graphics::Surface& target, std::int64_t now);
  void DrawResult(graphics::Surface& target);

  player::ClickTrack track_;
  const std::string outputName_;
  Calibration calibration_;
  karaoke::KaraokeScreen screen_;  // its fonts and banners
  std::atomic<bool> cancelled_{false};
  bool started_ = false;  // UI thread: the clicks play

  // Frame thread.
  Stage stage_ = Stage::Clicks;
  std::vector<std::int64_t> heard_;  // when the clicks are heard, in order, as far as known
  std::int64_t resultUntil_ = 0;
  std::optional<std::int32_t> offset_;
  std::string result_;
  std::u16string resultLines_[2];
};

}  // namespace app
