#pragma once

#include <cstdint>

#include "host/window.h"

// The Setup window of "melodeck /s": one per user. Besides the dialog on the
// desktop it owns a host window of class "Melodeck v2" titled "Setup", by which
// a second start finds it and asks it to the front (WM_SYSCOMMAND SC_RESTORE,
// posted from that process). WM_CLOSE or WM_SYSCOMMAND SC_CLOSE end it without
// saving, as closing the dialog does. Carried out on the thread that runs the
// dialog. UI thread.
namespace setup {

inline constexpr const char* kWindowClass = "Melodeck v2";
inline constexpr const char* kWindowTitle = "Setup";

// Runs Setup to its end and returns the process exit status: 0 when the dialog
// ended (saved or not) or a running Setup window was asked to the front; 1,
// after one line on standard error, when no display can be opened.
int RunSetupWindow();

}  // namespace setup
