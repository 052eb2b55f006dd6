/*
 * Passes the backlight hold straight to the host's screen-saver inhibit, switching it on or off.
 */
#include "platform/backlight_hold.h"

#include "host/message_box.h"

namespace platform {

void HoldBacklight(bool on) {
  host::HoldScreenSaver(on);
}

}  // namespace platform
