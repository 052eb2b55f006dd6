/*
 * Shows message boxes and holds the screen saver through SDL's video subsystem, started only when
 * DISPLAY or WAYLAND_DISPLAY is non-empty. A box starts and quits the subsystem around itself,
 * while the hold keeps it started until released, remembered in a file-level flag.
 */
#include "host/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace host {
namespace {

bool Set(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0';
}

bool gScreenSaverHeld = false;

}  // namespace

bool DisplayAvailable() {
  return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

void MessageBox(std::string_view text, std::string_view caption, unsigned style) {
  const std::string message(text);
  const std::string title(caption);
  if (DisplayAvailable() && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    // Only the icon bits choose the kind; any other value, MB_ICONINFORMATION included, gives an
    // information box.
    if ((style & 0xF0) == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
    if ((style & 0xF0) == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
    const bool shown =
        SDL_ShowSimpleMessageBox(flags, title.c_str(), message.c_str(), nullptr) == 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (shown) return;
  }
  std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
}

void HoldScreenSaver(bool on) {
  if (on) {
    // A repeated on returns here, so one off balances any number of ons.
    if (gScreenSaverHeld || !DisplayAvailable() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    SDL_DisableScreenSaver();
    gScreenSaverHeld = true;
  } else if (gScreenSaverHeld) {
    SDL_EnableScreenSaver();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    gScreenSaverHeld = false;
  }
}

}  // namespace host
