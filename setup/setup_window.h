#pragma once

#include <cstdint>

#include "host/window.h"

// The Setup window of "melodeck /s": one per user. Besides the dialog on the
// desktop it owns a host window of class "Melodeck v2" titled "Setup", by which
// a second start finds it and asks it to the front. UI thread.
namespace setup {

inline constexpr const char* kWindowClass = "Melodeck v2";
inline constexpr const char* kWindowTitle = "Setup";

// Posted to the running Setup window (also from another process): come to the
// front. Carried out on the thread that runs the dialog.
inline constexpr std::uint32_t WM_SETUP_PRESENT = host::WM_USER + 1;

// Runs Setup to its end and returns the process exit status: 0 when the dialog
// ended (saved or not) or a running Setup window was asked to the front; 1,
// after one line on standard error, when no display can be opened.
int RunSetupWindow();

}  // namespace setup
