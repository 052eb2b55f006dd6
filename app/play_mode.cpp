/*
 * Builds the framework configuration for play mode, runs the player and calibration applications,
 * and turns their results into a process exit status. Both run functions need a usable SDL audio
 * session and return 1 before any window opens without one. Each application lives in an inner
 * scope, so its destructor has run before the status is computed. The backlight is held only
 * around Run.
 */
#include "app/play_mode.h"

#include <cstdio>
#include <string>

#include "app/calibration_application.h"
#include "app/entry_point.h"
#include "app/lyrics_look.h"
#include "app/player_application.h"
#include "host/module.h"
#include "host/printable_text.h"
#include "host/trace_log.h"
#include "host/wave_out_sdl.h"
#include "platform/backlight_hold.h"

namespace app {
namespace {

// Frames follow the screen's refresh rate; this only keeps an absurd one in
// bounds (the frame timer's own limit).
constexpr std::uint32_t kMostFramesPerSecond = 1000;
constexpr std::uint32_t kIconId = 101;
// Handed to the display's open, which opens the window as the user chose
// whatever it says.
constexpr std::uint32_t kDisplayFlags = 0x100;

}  // namespace

framework::AppConfig PlayModeConfig(const PlayOptions& options) {
  framework::AppConfig config;
  config.instance = host::kModuleInstance;
  config.title = "Melodeck";
  // An fps of 0 means no limit of the user's: the frame timer's bound of 1000 applies, and frames
  // follow the display rate.
  config.framesPerSecond = options.fps > 0 ? options.fps : kMostFramesPerSecond;
  config.followDisplayRate = true;
  config.displayFlags = kDisplayFlags | (options.fullScreen ? framework::DisplayFlagFullScreen : 0);
  config.displayMode = displayModeSetting;
  config.wantDoubleClicks = 0;
  config.iconId = kIconId;
  config.runWhenInactive = 0;
  return config;
}

int PlayExitStatus(std::int32_t runResult, std::int32_t playStatus) {
  if (runResult < 0) {
    // Only the low byte survives as an exit status: −1 (0xFFFFFFFF) gives 255, while −256
    // (0xFFFFFF00) has a zero low byte and gives 1.
    const int low = static_cast<int>(static_cast<std::uint32_t>(runResult) & 0xFF);
    return low != 0 ? low : 1;
  }
  // When the start succeeded, the application's own status is used: 0, or 1 after a failed load or
  // catalogue answer.
  return playStatus;
}

int RunPlayMode(const PlayOptions& options) {
  // A window that never makes a sound is no use: without sound output, say
  // so before anything is shown.
  const host::SdlAudioSession audio;
  if (!audio.Usable()) {
    std::fprintf(stderr, "melodeck: cannot play %s: %s\n",
                 host::EscapeControlCharacters(currentSongPath).c_str(), audio.Reason().c_str());
    return 1;
  }
  if (!options.tracePath.empty()) {
    std::string error;
    if (!host::StartTrace(options.tracePath, error)) {
      std::fprintf(stderr, "melodeck: %s\n", error.c_str());
      return 1;
    }
  }

  std::int32_t result = 0;
  std::int32_t playStatus = 0;
  {
    // The application is destroyed at the end of this scope, so its settings are written before
    // the trace stops.
    PlayerApplication application(PlayModeConfig(options));
    application.SetParty({options.party.queue, options.party.countdownMs, options.party.firstSinger,
                          options.party.pauseNotices, options.party.guestUrl});
    if (options.syncOffset) application.Screen().SetRunSyncOffset(*options.syncOffset);
    if (const auto look = ReadLyricsLook(options.smooth)) application.Screen().UseSmoothLook(*look);
    platform::HoldBacklight(true);
    result = application.Run();
    platform::HoldBacklight(false);
    playStatus = application.PlayStatus();
  }  // stores "DisplayMode" and "ConfigFile"
  host::StopTrace();
  return PlayExitStatus(result, playStatus);
}

int RunCalibrateMode(const PlayOptions& options) {
  const host::SdlAudioSession audio;
  if (!audio.Usable()) {
    std::fprintf(stderr, "melodeck: cannot calibrate: %s\n", audio.Reason().c_str());
    return 1;
  }
  framework::AppConfig config = PlayModeConfig(options);
  config.title = "Melodeck Calibration";
  std::optional<std::int32_t> offset;
  std::int32_t result = 0;
  {
    CalibrationApplication application(config, host::CreateSdlWaveOut(),
                                       host::DefaultAudioOutputName());
    platform::HoldBacklight(true);
    result = application.Run();
    platform::HoldBacklight(false);
    offset = application.Offset();
  }
  // A failed start reports its low byte. Otherwise success requires that an offset was measured.
  if (result < 0) return PlayExitStatus(result, 1);
  return offset ? 0 : 1;
}

}  // namespace app
