#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "host/display_service.h"
#include "host/screen_input.h"
#include "host/screen_scaler.h"

struct SDL_Window;
struct SDL_Surface;
struct SDL_PixelFormat;
struct _SDL_GameController;
union SDL_Event;
struct SDL_KeyboardEvent;
struct SDL_WindowEvent;

// The display as an SDL window on the desktop. The logical screen is drawn
// into the window's own pixels (SDL's window surface), scaled by the largest
// whole factor that fits the window, centred on black, pixels kept sharp; only
// the screen's area is sent to the window system for a new frame. (A renderer
// with a streaming texture cost 4 % of a core at ×3 and 10 frames a second
// where OpenGL is done in software, as under Xvfb; this costs a third of that.) The window opens at
// the largest whole factor (at most ×3) that fits the desktop's usable area, resizable, or as the
// desktop's full-screen window; F11 toggles full screen.
//
// Open makes this display the message source of the UI thread (window.h): the
// thread's message waits sleep in SDL's event wait and every SDL event becomes
// the message of the host window (screen_input.h). The keyboard's arrows,
// Enter, A, B, C, Space and Escape, and a game controller's D-pad, Start, A, B
// and X (plugged in before or during the run) arrive as virtual keys; touch
// arrives as the left button. Frames drawn at the window's own size
// (PresentWindowFrame) are copied to the window unscaled. Present copies the frame and wakes the UI thread,
// which shows it at its next pump: no frame is shown torn, and a
// frame that is replaced before the UI thread gets to it is dropped, never
// shown twice. A frame equal to the one presented before it costs nothing
// more, and of a new frame only the parts that changed are scaled and sent to
// the window system, so that sixty frames a second cost little.
//
// Threads as in display_service.h; every SDL call is made on the UI thread.
namespace host {

class SdlDisplay final : public DisplayService, private MessageSource {
 public:
  SdlDisplay();
  ~SdlDisplay() override;  // UI thread: closes
  SdlDisplay(const SdlDisplay&) = delete;
  SdlDisplay& operator=(const SdlDisplay&) = delete;

  bool Open(HWND window, const DisplayOptions& options, std::string& error) override;
  void Close() override;
  void ShowFullScreen(bool on) override;
  void Minimise() override;
  void Raise() override;
  void SetInputOpen(bool open) override;
  void Suspend() override;
  void Resume() override;
  void ShowMessage(std::string_view text, std::string_view caption, unsigned style) override;
  void SetMode(std::int32_t mode) override;
  bool GetFrameLayout(FrameLayout& layout) const override;
  ScreenPoint Cursor() const override;
  void Present(const std::uint16_t* pixels, const FrameLayout& layout) override;
  ScreenSize WindowPixels() const override;
  void PresentWindowFrame(const std::uint32_t* pixels, ScreenSize size,
                          std::int32_t pitch) override;
  std::int32_t RefreshRate() const override { return refreshRate_.load(); }
  std::int64_t PresentLatencyMicros() const override { return presentLatency_.load(); }

 private:
  // MessageSource, on the UI thread except Wake.
  void Pump() override;
  void WaitForEvents(std::uint32_t timeoutMs) override;
  void Wake() override;

  bool CreateScreenWindow(const DisplayOptions& options, std::string& error);
  void SetIcon(const DisplayOptions& options);
  void Handle(const SDL_Event& event);
  void HandleKey(const SDL_KeyboardEvent& key);
  void HandleWindowEvent(const SDL_WindowEvent& event);
  void OpenController(int deviceIndex);
  void CloseController(std::int32_t instanceId);
  void ApplyFullScreen(bool on);
  // A window's place and size on the desktop, in SDL's window coordinates.
  struct WindowPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
  };
  void CoverDisplay();
  void PlaceWindow(const WindowPlace& place);
  void FollowScreenSize();
  void ShowPendingFrame();
  void Relayout();
  void Render();
  void RenderChanged(SDL_Surface& surface);
  void RenderWindowFrame(SDL_Surface& surface);
  void PreparePalette(const SDL_PixelFormat& format);
  void FollowRefreshRate();
  ScreenSize ModeScreen() const;

  // UI thread only.
  SDL_Window* window_ = nullptr;
  bool videoStarted_ = false;
  bool sourceAttached_ = false;
  bool controllersStarted_ = false;
  std::map<std::int32_t, _SDL_GameController*> controllers_;  // by joystick instance id
  bool userFullScreen_ = false;  // what the user chose (--fullscreen, F11)
  bool fullScreen_ = false;      // what the window shows
  WindowPlace windowedPlace_;    // where the window was before full screen
  bool suspended_ = false;
  bool redraw_ = false;      // the whole window, border included
  bool frameDirty_ = false;  // the screen's area
  ScreenSize windowScreen_;  // the screen the window was last sized for
  ScreenLayout layout_;
  std::vector<std::uint16_t> shown_;
  ScreenSize shownSize_;
  bool haveFrame_ = false;
  std::vector<PixelRect> changed_;  // of shown_ since the frame before it
  std::uint64_t shownPresentedAt_ = 0;
  std::unique_ptr<Rgb565Palette> palette_;
  std::uint32_t paletteFormat_ = 0;  // SDL pixel format the palette is for
  bool reportedDrawFailure_ = false;
  std::uint32_t wakeEvent_ = 0;

  ScreenInput input_;

  // Shared with the frame thread.
  mutable std::mutex frameMutex_;
  ScreenSize screen_ = kDefaultScreen;
  std::vector<std::uint16_t> pending_;
  ScreenSize pendingSize_;
  bool frameReady_ = false;
  // Where the pending frame differs from the one the UI thread shows, as the
  // frame thread found it; all of it when pendingWhole_.
  std::vector<PixelRect> pendingAreas_;
  bool pendingWhole_ = false;
  std::uint64_t pendingPresentedAt_ = 0;  // microseconds
  // A frame at the window's own size, waiting for the UI thread.
  std::vector<std::uint32_t> pendingWindow_;
  ScreenSize pendingWindowSize_;
  bool windowFrameReady_ = false;

  // UI thread only: the window-size frame on the screen, when it is one.
  std::vector<std::uint32_t> shownWindow_;
  ScreenSize shownWindowSize_;
  bool showingWindowFrame_ = false;

  // Frame thread only: the last frame presented, to pass over an equal one.
  std::vector<std::uint16_t> lastPresented_;
  ScreenSize lastPresentedSize_;
  bool passOverLogical_ = false;  // a window frame took this frame's place

  // Any thread.
  std::atomic<std::int32_t> refreshRate_{0};
  std::atomic<std::int64_t> presentLatency_{0};
  std::atomic<std::int32_t> windowWidth_{0};
  std::atomic<std::int32_t> windowHeight_{0};

  // Wake may come from any thread at any time; SDL is only called while open.
  std::mutex wakeMutex_;
  bool wakeable_ = false;
  std::atomic<bool> wakePending_{false};
};

}  // namespace host
