#pragma once

#include <string_view>

// Message boxes and the screen-saver hold: the desktop side of the host layer.
// Both look for a display first (DISPLAY or WAYLAND_DISPLAY set and SDL's video
// subsystem starting); without one they never wait for anybody. UI thread.
namespace host {

inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_SETFOREGROUND = 0x10000;

// True when DISPLAY or WAYLAND_DISPLAY is set (non-empty).
bool DisplayAvailable();

// Shows the text in a box with the caption and icon of the style and waits for
// the user to close it. Without a display, or when the box cannot be shown,
// prints "<caption>: <text>" as one line on standard error and returns at once.
// Text is UTF-8.
void MessageBox(std::string_view text, std::string_view caption, unsigned style);

// Keeps the screen from blanking while on (SDL_DisableScreenSaver, with SDL's
// video subsystem started for it when a display is available); off gives the
// hold back. Nothing is written anywhere: the system drops the hold when the
// process ends, however it ends. Without a display it does nothing. Calls come
// in pairs.
void HoldScreenSaver(bool on);

}  // namespace host
