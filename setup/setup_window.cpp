#include "setup/setup_window.h"

#include <cstdio>

#include "host/module.h"
#include "setup/setup_view.h"

namespace setup {
namespace {

host::LRESULT HostWindowProc(SetupView& view, std::uint32_t message, host::WPARAM wParam,
                             host::LPARAM lParam) {
  switch (message) {
    case host::WM_SYSCOMMAND:
      if ((wParam & ~host::WPARAM{0xF}) == host::SC_RESTORE) {
        view.Present();
        return 0;
      }
      if ((wParam & ~host::WPARAM{0xF}) == host::SC_CLOSE) {
        view.SendCommand(IDM_EXIT);
        return 0;
      }
      return host::DefWindowProc(0, message, wParam, lParam);
    case host::WM_CLOSE:
      // Asked to close from outside: as closing the window, nothing is saved.
      view.SendCommand(IDM_EXIT);
      return 0;
    default:
      return host::DefWindowProc(0, message, wParam, lParam);
  }
}

}  // namespace

int RunSetupWindow() {
  if (const host::HWND running = host::FindWindow(kWindowClass, kWindowTitle); running != 0) {
    if (host::PostMessage(running, host::WM_SYSCOMMAND, host::SC_RESTORE, 0)) return 0;
    // It went away between finding and asking: this start becomes the Setup.
  }

  std::string error;
  std::unique_ptr<SetupView> view = CreateSetupView(error);
  if (!view) {
    std::fprintf(stderr, "melodeck: %s\n", error.c_str());
    return 1;
  }
  // Its messages are taken by the view's event loop on this thread.
  const host::HWND window = host::CreateWindow(
      kWindowClass, kWindowTitle,
      [&view = *view](host::HWND, std::uint32_t message, host::WPARAM wParam, host::LPARAM lParam) {
        return HostWindowProc(view, message, wParam, lParam);
      });

  SetupDialog dialog(*view, host::DataFolder() + "/background.gif", host::ExecutableFolder(),
                     window);
  dialog.Start();
  view->Run(dialog);

  // Withdrawn before the dialog's window goes, so no second start finds a
  // window that no longer answers.
  host::DestroyWindow(window);
  return 0;
}

}  // namespace setup
