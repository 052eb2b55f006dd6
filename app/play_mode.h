#pragma once

#include "app/modes.h"
#include "framework/gx_application.h"

namespace app {

// The framework's configuration for play mode: title "Melodeck", frames at
// the screen's refresh rate (at most --fps), icon 101, the display mode of
// displayModeSetting, full screen when asked for; nothing else set.
framework::AppConfig PlayModeConfig(const PlayOptions& options);

// The process exit status for Run's result and the application's own: a
// failed start (a negative status code) gives its low byte, or 1 where that
// byte is 0, so that no failure reads as success.
int PlayExitStatus(std::int32_t runResult, std::int32_t playStatus);

}  // namespace app
