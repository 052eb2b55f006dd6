/*
 * Runs the setup window and passes its exit status straight back.
 */
#include "app/modes.h"
#include "setup/setup_window.h"

namespace app {

int RunSetupMode() {
  return setup::RunSetupWindow();
}

}  // namespace app
