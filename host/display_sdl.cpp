#include "host/display_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/clock.h"
#include "host/message_box.h"
#include "host/virtual_key.h"

namespace host {
namespace {

// With a game controller plugged in, its state is read at this interval while
// the UI thread waits (SDL's own reading would poll every millisecond).
constexpr std::uint32_t kControllerPollMs = 10;
constexpr std::int32_t kMaxOpeningScale = 3;
// A new frame sends at most this many changed rectangles to the window system.
constexpr std::size_t kMaxChangedAreas = 8;
// The running average of the present latency follows a change within some
// ten frames.
constexpr double kLatencyWeight = 0.1;

std::int32_t KeyboardKey(SDL_Keycode key) {
  switch (key) {
    case SDLK_UP:
      return VK_UP;
    case SDLK_DOWN:
      return VK_DOWN;
    case SDLK_LEFT:
      return VK_LEFT;
    case SDLK_RIGHT:
      return VK_RIGHT;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return VK_RETURN;
    case SDLK_a:
      return VK_A;
    case SDLK_b:
      return VK_B;
    case SDLK_c:
      return VK_C;
    case SDLK_r:
      return VK_R;
    case SDLK_SPACE:
      return VK_SPACE;
    case SDLK_ESCAPE:
      return VK_ESCAPE;
    case SDLK_LEFTBRACKET:
      return VK_OEM_4;
    case SDLK_RIGHTBRACKET:
      return VK_OEM_6;
    default:
      return 0;
  }
}

std::int32_t ControllerKey(std::uint8_t button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return VK_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return VK_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:  // slower in the song, as Left
      return VK_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:  // faster, as Right
      return VK_RIGHT;
    case SDL_CONTROLLER_BUTTON_START:
      return VK_RETURN;
    case SDL_CONTROLLER_BUTTON_A:
      return VK_A;
    case SDL_CONTROLLER_BUTTON_B:
      return VK_B;
    case SDL_CONTROLLER_BUTTON_X:
      return VK_C;
    default:
      return 0;
  }
}

// SDL's reason, and what a user can do about the usual cause. `what` names
// the step that failed, or is empty when SDL's reason says it.
std::string OpenFailure(const char* what) {
  std::string reason = what;
  reason += SDL_GetError();
  if (!DisplayAvailable()) {
    reason += " (neither DISPLAY nor WAYLAND_DISPLAY is set; run it in a desktop session)";
  } else {
    reason += " (check that DISPLAY or WAYLAND_DISPLAY names a running display)";
  }
  return reason;
}

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

std::string WindowSystems() {
  std::string systems;
  if (EnvironmentSet("DISPLAY")) systems = "x11";
  if (EnvironmentSet("WAYLAND_DISPLAY")) systems += systems.empty() ? "wayland" : ",wayland";
  return systems.empty() ? "x11" : systems;
}

}  // namespace

SdlDisplay::SdlDisplay() = default;

SdlDisplay::~SdlDisplay() {
  Close();
}

bool SdlDisplay::Open(HWND window, const DisplayOptions& options, std::string& error) {
  if (window_ != nullptr) return true;
  // Controllers are read by Pump, so waits stay true waits (see kControllerPollMs).
  SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
  // The window's pixels are the window system's own shared memory, not a
  // texture drawn by OpenGL, which may well run in software.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Only the window systems the session names are tried (SDL_VIDEODRIVER, when
  // set, still wins): probing the others prints their own complaints.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, WindowSystems().c_str());
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = OpenFailure("");
    return false;
  }
  videoStarted_ = true;
  // Without a display SDL falls back to drivers that show nothing; only a user
  // who names one in SDL_VIDEODRIVER gets those.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!EnvironmentSet("SDL_VIDEODRIVER") && driver != nullptr &&
      (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    SDL_SetError("no desktop display found");
    error = OpenFailure("");
    Close();
    return false;
  }
  if (!CreateScreenWindow(options, error)) {
    Close();
    return false;
  }
  // Not fatal: the keyboard still works without controllers. Controllers
  // already plugged in are announced as added events.
  controllersStarted_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  if (wakeEvent_ == 0) wakeEvent_ = SDL_RegisterEvents(1);

  userFullScreen_ = options.fullScreen;
  fullScreen_ = options.fullScreen;
  suspended_ = false;
  haveFrame_ = false;
  changed_.clear();
  // No frame thread runs yet: the first frame is always shown.
  lastPresented_.clear();
  lastPresentedSize_ = ScreenSize{};
  FollowRefreshRate();
  windowScreen_ = ModeScreen();
  input_.Attach(window, options.doubleClicks);
  Relayout();
  redraw_ = true;
  Render();

  wakePending_ = false;
  {
    std::lock_guard lock(wakeMutex_);
    wakeable_ = true;
  }
  SetMessageSource(this);
  sourceAttached_ = true;
  return true;
}

bool SdlDisplay::CreateScreenWindow(const DisplayOptions& options, std::string& error) {
  const ScreenSize screen = ModeScreen();
  SDL_Rect usable{0, 0, screen.width, screen.height};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
    usable = SDL_Rect{0, 0, screen.width, screen.height};
  }
  const std::int32_t scale = LargestScale(screen, ScreenSize{usable.w, usable.h}, kMaxOpeningScale);
  const int width = screen.width * scale;
  const int height = screen.height * scale;
  SDL_Rect bounds{0, 0, width, height};
  if (SDL_GetDisplayBounds(0, &bounds) != 0) bounds = SDL_Rect{0, 0, width, height};
  windowedPlace_ = WindowPlace{bounds.x + (bounds.w - width) / 2,
                               bounds.y + (bounds.h - height) / 2, width, height};
  if (options.fullScreen) {
    // Opened over the whole display, so that it covers it also where no
    // window manager makes it full screen (see CoverDisplay).
    window_ = SDL_CreateWindow(options.title.c_str(), bounds.x, bounds.y, bounds.w, bounds.h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                               SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_RESIZABLE);
  }
  if (window_ == nullptr) {
    error = OpenFailure("cannot create the window: ");
    return false;
  }
  SDL_SetWindowMinimumSize(window_, screen.width, screen.height);
  SetIcon(options);
  if (SDL_GetWindowSurface(window_) == nullptr) {
    error = OpenFailure("cannot draw in the window: ");
    return false;
  }
  return true;
}

void SdlDisplay::SetIcon(const DisplayOptions& options) {
  const ScreenSize size = options.iconSize;
  if (size.width <= 0 || size.height <= 0 ||
      options.icon.size() != static_cast<std::size_t>(size.width) * size.height) {
    return;
  }
  // SDL only reads the pixels while setting the icon.
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<std::uint16_t*>(options.icon.data()), size.width, size.height, 16, size.width * 2,
      SDL_PIXELFORMAT_RGB565);
  if (icon == nullptr) return;
  SDL_SetColorKey(icon, SDL_TRUE, options.iconKey);
  SDL_SetWindowIcon(window_, icon);
  SDL_FreeSurface(icon);
}

void SdlDisplay::Close() {
  {
    std::lock_guard lock(wakeMutex_);
    wakeable_ = false;
  }
  if (sourceAttached_) SetMessageSource(nullptr);
  sourceAttached_ = false;
  input_.Attach(0, false);
  for (auto& [id, controller] : controllers_) SDL_GameControllerClose(controller);
  controllers_.clear();
  if (controllersStarted_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  controllersStarted_ = false;
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  window_ = nullptr;
  if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  videoStarted_ = false;
  fullScreen_ = false;
}

void SdlDisplay::ShowFullScreen(bool on) {
  ApplyFullScreen(on && userFullScreen_);
}

void SdlDisplay::ApplyFullScreen(bool on) {
  if (window_ == nullptr || on == fullScreen_) return;
  if (on) CoverDisplay();
  if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    std::fprintf(stderr, "display: cannot %s full screen: %s\n", on ? "enter" : "leave",
                 SDL_GetError());
    if (on) PlaceWindow(windowedPlace_);
    return;
  }
  if (!on) PlaceWindow(windowedPlace_);
  fullScreen_ = on;
  Relayout();
  redraw_ = true;
}

// SDL asks the window manager for full screen; with none (an X display
// started straight into the player with xinit) nobody answers, and the window
// would keep its windowed place and size with most of the picture beyond its
// edges. So the window first covers the display itself, and a window manager,
// where there is one, then makes it full screen as usual.
void SdlDisplay::CoverDisplay() {
  SDL_GetWindowPosition(window_, &windowedPlace_.x, &windowedPlace_.y);
  SDL_GetWindowSize(window_, &windowedPlace_.width, &windowedPlace_.height);
  const int index = SDL_GetWindowDisplayIndex(window_);
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &bounds) != 0) return;
  PlaceWindow(WindowPlace{bounds.x, bounds.y, bounds.w, bounds.h});
}

// Size first, then place, each seen by the X server before the next step: in
// the other order, or at once, SDL's X11 window keeps its old place.
void SdlDisplay::PlaceWindow(const WindowPlace& place) {
  if (place.width <= 0 || place.height <= 0) return;
  SDL_SetWindowSize(window_, place.width, place.height);
  SDL_PumpEvents();
  SDL_SetWindowPosition(window_, place.x, place.y);
  SDL_PumpEvents();
}

void SdlDisplay::Minimise() {
  if (window_ != nullptr) SDL_MinimizeWindow(window_);
}

void SdlDisplay::Raise() {
  if (window_ == nullptr) return;
  if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0) SDL_RestoreWindow(window_);
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  // Without a window manager no restore event comes; the window is in view now.
  input_.Visible(true);
  redraw_ = true;
}

void SdlDisplay::SetInputOpen(bool open) {
  input_.SetInputOpen(open);
}

void SdlDisplay::Suspend() {
  suspended_ = true;
}

void SdlDisplay::Resume() {
  suspended_ = false;
  redraw_ = true;
}

void SdlDisplay::ShowMessage(std::string_view text, std::string_view caption, unsigned style) {
  if (window_ == nullptr) {
    MessageBox(text, caption, style);
    return;
  }
  const std::string message(text);
  const std::string title(caption);
  Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
  if ((style & 0xF0) == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
  if ((style & 0xF0) == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
  if (SDL_ShowSimpleMessageBox(flags, title.c_str(), message.c_str(), window_) != 0) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
  }
}

void SdlDisplay::SetMode(std::int32_t mode) {
  const auto size = ScreenSizeOfMode(mode);
  if (!size) return;
  {
    std::lock_guard lock(frameMutex_);
    screen_ = *size;
  }
  Wake();  // the UI thread resizes the window
}

ScreenSize SdlDisplay::ModeScreen() const {
  std::lock_guard lock(frameMutex_);
  return screen_;
}

bool SdlDisplay::GetFrameLayout(FrameLayout& layout) const {
  layout.size = ModeScreen();
  layout.xPitch = 2;
  layout.yPitch = layout.size.width * 2;
  return true;
}

ScreenPoint SdlDisplay::Cursor() const {
  return input_.Cursor();
}

ScreenSize SdlDisplay::WindowPixels() const {
  return ScreenSize{windowWidth_.load(), windowHeight_.load()};
}

void SdlDisplay::PresentWindowFrame(const std::uint32_t* pixels, ScreenSize size,
                                    std::int32_t pitch) {
  if (pixels == nullptr || size.width <= 0 || size.height <= 0 || pitch < size.width * 4) return;
  passOverLogical_ = true;
  // The next logical frame is sent whole: the window shows this one meanwhile.
  lastPresented_.clear();
  lastPresentedSize_ = ScreenSize{};
  {
    std::lock_guard lock(frameMutex_);
    const std::size_t rowPixels = static_cast<std::size_t>(size.width);
    pendingWindow_.resize(rowPixels * static_cast<std::size_t>(size.height));
    const auto* source = reinterpret_cast<const std::uint8_t*>(pixels);
    for (std::int32_t y = 0; y < size.height; ++y) {
      std::memcpy(pendingWindow_.data() + static_cast<std::size_t>(y) * rowPixels,
                  source + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch),
                  rowPixels * 4);
    }
    pendingWindowSize_ = size;
    pendingPresentedAt_ = MonotonicMicros();
    windowFrameReady_ = true;
    frameReady_ = false;
  }
  Wake();
}

void SdlDisplay::Present(const std::uint16_t* pixels, const FrameLayout& layout) {
  if (passOverLogical_) {
    passOverLogical_ = false;
    return;
  }
  const ScreenSize size = layout.size;
  if (pixels == nullptr || size.width <= 0 || size.height <= 0 || layout.xPitch != 2 ||
      layout.yPitch < size.width * 2) {
    return;
  }
  // What changed since the frame presented before (a frame equal to it is on
  // the screen already), then the frame into the frame thread's own copy.
  const std::size_t rowBytes = static_cast<std::size_t>(size.width) * 2;
  const std::size_t pixelCount = static_cast<std::size_t>(size.width) * size.height;
  const bool rowAfterRow = static_cast<std::size_t>(layout.yPitch) == rowBytes;
  const bool sameSize = lastPresentedSize_ == size && lastPresented_.size() == pixelCount;
  const bool whole = !sameSize || !rowAfterRow;
  std::vector<PixelRect> areas;
  if (!whole) {
    areas = ChangedAreas(lastPresented_.data(), pixels, size, kMaxChangedAreas);
    if (areas.empty()) return;
  }
  lastPresented_.resize(pixelCount);
  const auto* source = reinterpret_cast<const std::uint8_t*>(pixels);
  auto* copy = reinterpret_cast<std::uint8_t*>(lastPresented_.data());
  for (std::int32_t y = 0; y < size.height; ++y) {
    std::memcpy(copy + static_cast<std::size_t>(y) * rowBytes,
                source + static_cast<std::size_t>(y) * layout.yPitch, rowBytes);
  }
  lastPresentedSize_ = size;
  {
    std::lock_guard lock(frameMutex_);
    pending_.assign(lastPresented_.begin(), lastPresented_.end());
    pendingSize_ = size;
    pendingPresentedAt_ = MonotonicMicros();
    // Frames the UI thread has not shown yet add their changes to these.
    if (!frameReady_) {
      pendingAreas_.clear();
      pendingWhole_ = false;
    }
    pendingWhole_ = pendingWhole_ || whole || pendingAreas_.size() > 4 * kMaxChangedAreas;
    pendingAreas_.insert(pendingAreas_.end(), areas.begin(), areas.end());
    frameReady_ = true;
  }
  Wake();
}

void SdlDisplay::Wake() {
  // One wake event in SDL's queue at a time; Handle clears the mark.
  if (wakePending_.exchange(true)) return;
  std::lock_guard lock(wakeMutex_);
  if (!wakeable_) {
    wakePending_ = false;
    return;
  }
  SDL_Event event;
  SDL_zero(event);
  event.type = wakeEvent_;
  if (SDL_PushEvent(&event) != 1) wakePending_ = false;
}

void SdlDisplay::Pump() {
  if (window_ == nullptr) return;
  if (controllersStarted_) SDL_GameControllerUpdate();  // also notices plugging
  SDL_PumpEvents();
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    Handle(event);
  }
  FollowScreenSize();
  ShowPendingFrame();
}

void SdlDisplay::WaitForEvents(std::uint32_t timeoutMs) {
  if (window_ == nullptr) return;
  std::uint32_t wait = timeoutMs;
  if (!controllers_.empty()) wait = std::min(wait, kControllerPollMs);
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, static_cast<int>(std::min<std::uint32_t>(wait, INT32_MAX))) ==
      1) {
    Handle(event);
  }
}

void SdlDisplay::Handle(const SDL_Event& event) {
  if (event.type == wakeEvent_) {
    wakePending_ = false;
    return;
  }
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      HandleKey(event.key);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (const std::int32_t key = ControllerKey(event.cbutton.button)) {
        input_.Key(key, event.type == SDL_CONTROLLERBUTTONDOWN, false);
      }
      break;
    case SDL_CONTROLLERDEVICEADDED:
      OpenController(event.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      CloseController(event.cdevice.which);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // Touch arrives here too: SDL reports a finger as the left button.
      if (event.button.button == SDL_BUTTON_LEFT) {
        input_.Button(event.button.x, event.button.y, event.type == SDL_MOUSEBUTTONDOWN,
                      event.button.clicks);
      }
      break;
    case SDL_MOUSEMOTION:
      input_.Motion(event.motion.x, event.motion.y);
      break;
    case SDL_WINDOWEVENT:
      HandleWindowEvent(event.window);
      break;
    case SDL_QUIT:  // also SIGINT and SIGTERM: shut down in order
      input_.Close();
      break;
    default:
      break;
  }
}

void SdlDisplay::HandleKey(const SDL_KeyboardEvent& key) {
  const bool down = key.type == SDL_KEYDOWN;
  if (key.keysym.sym == SDLK_F11) {
    if (down && key.repeat == 0) {
      userFullScreen_ = !userFullScreen_;
      ApplyFullScreen(userFullScreen_);
    }
    return;
  }
  if (const std::int32_t virtualKey = KeyboardKey(key.keysym.sym)) {
    input_.Key(virtualKey, down, key.repeat != 0);
  }
}

void SdlDisplay::HandleWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
      input_.Close();
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
      input_.Visible(false);
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_MAXIMIZED:
      input_.Visible(true);
      redraw_ = true;
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
      Relayout();
      redraw_ = true;
      break;
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      FollowRefreshRate();
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      redraw_ = true;
      break;
    default:  // losing the keyboard focus is no deactivation on a desktop
      break;
  }
}

void SdlDisplay::OpenController(int deviceIndex) {
  SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
  if (controller == nullptr) return;
  const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
  if (controllers_.count(id) != 0) {
    SDL_GameControllerClose(controller);  // opened twice: drop the extra reference
    return;
  }
  controllers_[id] = controller;
}

void SdlDisplay::CloseController(std::int32_t instanceId) {
  const auto it = controllers_.find(instanceId);
  if (it == controllers_.end()) return;
  SDL_GameControllerClose(it->second);
  controllers_.erase(it);
}

// A new display mode resizes a window to the new screen at the same factor; a
// full-screen window only re-centres.
void SdlDisplay::FollowScreenSize() {
  const ScreenSize screen = ModeScreen();
  if (screen == windowScreen_) return;
  windowScreen_ = screen;
  SDL_SetWindowMinimumSize(window_, screen.width, screen.height);
  const Uint32 flags = SDL_GetWindowFlags(window_);
  if (!fullScreen_ && (flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)) == 0) {
    const std::int32_t scale = layout_.Scale();
    SDL_SetWindowSize(window_, screen.width * scale, screen.height * scale);
  }
  Relayout();
  redraw_ = true;
}

void SdlDisplay::ShowPendingFrame() {
  {
    std::lock_guard lock(frameMutex_);
    if (windowFrameReady_) {
      shownWindow_.swap(pendingWindow_);
      shownWindowSize_ = pendingWindowSize_;
      shownPresentedAt_ = pendingPresentedAt_;
      windowFrameReady_ = false;
      showingWindowFrame_ = true;
      frameDirty_ = true;
    }
    if (frameReady_) {
      // Back to the logical screen: all of it is drawn.
      if (showingWindowFrame_) redraw_ = true;
      showingWindowFrame_ = false;
      // What changed since the frame on the screen (all of it when the size
      // changed, or when frames kept back piled up changes), then the new
      // frame takes its place.
      if (haveFrame_ && !pendingWhole_ && shownSize_ == pendingSize_ &&
          shown_.size() == pending_.size()) {
        changed_.insert(changed_.end(), pendingAreas_.begin(), pendingAreas_.end());
        if (changed_.size() > 4 * kMaxChangedAreas) redraw_ = true;
      } else {
        redraw_ = true;
      }
      shown_.swap(pending_);
      shownSize_ = pendingSize_;
      shownPresentedAt_ = pendingPresentedAt_;
      frameReady_ = false;
      frameDirty_ = true;
    }
  }
  if (frameDirty_ && !showingWindowFrame_ && (!haveFrame_ || layout_.Screen() != shownSize_)) {
    haveFrame_ = true;
    Relayout();
    redraw_ = true;
  }
  if ((redraw_ || frameDirty_) && !suspended_) {
    const bool newFrame = frameDirty_;
    Render();
    if (newFrame && shownPresentedAt_ != 0) {
      const double took = static_cast<double>(MonotonicMicros() - shownPresentedAt_);
      const double average = static_cast<double>(presentLatency_.load());
      presentLatency_ = static_cast<std::int64_t>(average + (took - average) * kLatencyWeight);
    }
  }
}

void SdlDisplay::FollowRefreshRate() {
  SDL_DisplayMode mode;
  const int display = window_ != nullptr ? SDL_GetWindowDisplayIndex(window_) : 0;
  if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0) {
    refreshRate_ = mode.refresh_rate > 0 ? mode.refresh_rate : 0;
  }
}

void SdlDisplay::Relayout() {
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  layout_ = ScreenLayout(haveFrame_ ? shownSize_ : ModeScreen(), ScreenSize{width, height});
  windowWidth_ = width;
  windowHeight_ = height;
  input_.SetLayout(layout_);
}

void SdlDisplay::PreparePalette(const SDL_PixelFormat& format) {
  if (palette_ && paletteFormat_ == format.format) return;
  if (!palette_) palette_ = std::make_unique<Rgb565Palette>();
  BuildPalette(*palette_, [&format](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint32_t>(SDL_MapRGB(&format, r, g, b));
  });
  paletteFormat_ = format.format;
}

// A new frame sends only what changed of the screen's area; anything else
// sends the whole window with its black border.
void SdlDisplay::Render() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) {
    if (!reportedDrawFailure_) {
      std::fprintf(stderr, "display: cannot draw in the window: %s\n", SDL_GetError());
      reportedDrawFailure_ = true;
    }
    return;
  }
  if (layout_.Output() != ScreenSize{surface->w, surface->h}) {
    Relayout();
    redraw_ = true;
  }
  // Frames drawn at the window's size follow the size of its pixels.
  windowWidth_ = surface->w;
  windowHeight_ = surface->h;
  if (showingWindowFrame_) {
    RenderWindowFrame(*surface);
    changed_.clear();
    redraw_ = false;
    frameDirty_ = false;
    return;
  }
  PreparePalette(*surface->format);
  const bool drawn =
      haveFrame_ && shown_.size() == static_cast<std::size_t>(shownSize_.width) * shownSize_.height;
  if (!redraw_ && drawn) {
    RenderChanged(*surface);
  } else {
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (drawn) {
      DrawScaled(shown_.data(), layout_, static_cast<std::uint8_t*>(surface->pixels),
                 surface->pitch, surface->format->BytesPerPixel, *palette_);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window_);
  }
  changed_.clear();
  redraw_ = false;
  frameDirty_ = false;
}

// The changed parts of the screen, scaled, and only they sent.
void SdlDisplay::RenderChanged(SDL_Surface& surface) {
  if (changed_.empty()) return;
  if (SDL_MUSTLOCK(&surface) && SDL_LockSurface(&surface) != 0) return;
  std::vector<SDL_Rect> rects;
  rects.reserve(changed_.size());
  for (const PixelRect& area : changed_) {
    const PixelRect out =
        DrawScaledArea(shown_.data(), layout_, static_cast<std::uint8_t*>(surface.pixels),
                       surface.pitch, surface.format->BytesPerPixel, *palette_, area);
    if (!out.Empty())
      rects.push_back(SDL_Rect{out.left, out.top, out.right - out.left, out.bottom - out.top});
  }
  if (SDL_MUSTLOCK(&surface)) SDL_UnlockSurface(&surface);
  if (!rects.empty()) {
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
  }
}

// The window-size frame copied as it is; where the window has grown since it
// was drawn, black.
void SdlDisplay::RenderWindowFrame(SDL_Surface& surface) {
  if (SDL_MUSTLOCK(&surface) && SDL_LockSurface(&surface) != 0) return;
  const int width = std::min(surface.w, shownWindowSize_.width);
  const int height = std::min(surface.h, shownWindowSize_.height);
  if (width < surface.w || height < surface.h) {
    SDL_FillRect(&surface, nullptr, SDL_MapRGB(surface.format, 0, 0, 0));
  }
  if (width > 0 && height > 0) {
    SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, shownWindow_.data(),
                      shownWindowSize_.width * 4, surface.format->format, surface.pixels,
                      surface.pitch);
  }
  if (SDL_MUSTLOCK(&surface)) SDL_UnlockSurface(&surface);
  SDL_UpdateWindowSurface(window_);
}

}  // namespace host
