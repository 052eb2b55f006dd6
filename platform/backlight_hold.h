#pragma once

// Keeps the display from blanking while a song plays. The entry point calls it
// with true just before play mode runs and with false right after; calls come in
// pairs. Nothing is saved or left behind: the hold is the desktop's screen-saver
// inhibit, which the system drops when the process ends, however it ends.
// Without a display it does nothing, silently. UI thread.
namespace platform {

void HoldBacklight(bool on);

}  // namespace platform
