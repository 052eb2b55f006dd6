#pragma once

#include <memory>
#include <string>

#include "setup/setup_dialog.h"

// The Setup window as the desktop shows it: a window titled "Setup" with the
// program's icon, a menu bar "File" > "Exit" (Ctrl+Q), the background path
// field with "Browse", the "Tune: N" text with "<-" and "->", and "Done". The
// path field has the first focus and Enter in it is OK; Tab goes field ->
// Browse -> "<-" -> "->" -> Done; Escape does nothing; closing the window is
// Exit. Everything runs on the thread that created the view (the UI thread).
namespace setup {

class SetupView : public DialogView {
 public:
  // Shows the window and runs the desktop's event loop until the dialog ends.
  // About every kHostPumpIntervalMs the loop also takes the calling thread's
  // window messages (host::PeekMessage / host::DispatchMessage), so window
  // procedures of this thread run here, between the dialog's own events.
  virtual void Run(SetupDialog& dialog) = 0;

  // Brings the window to the front and gives it the keyboard. During Run.
  virtual void Present() = 0;

  // Hands a command to the dialog as the controls do, and ends Run once the
  // dialog has ended. During Run.
  virtual void SendCommand(int id) = 0;
};

inline constexpr unsigned kHostPumpIntervalMs = 100;

// Opens the display and builds the window, not yet shown. Null when there is no
// display, with a one-line reason in error.
std::unique_ptr<SetupView> CreateSetupView(std::string& error);

}  // namespace setup
