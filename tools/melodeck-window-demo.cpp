// melodeck-window-demo: the application framework on its own, for checking the
// window, display and input by hand or from a script. It draws a test pattern
// (a one-pixel checker border, colour bars, a square that moves one pixel per
// frame, a cross at the last stylus position, a box per hardware key that
// lights while the key is down) and prints one line per input hook on standard
// output. B cycles the display mode, Escape quits.
//
//   melodeck-window-demo [--fullscreen] [--mode N] [--double-clicks]
//                        [--frames N] [--headless PPM]
//
// --frames N quits after N frames; --headless draws without a window and writes
// the last frame to PPM.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/gx_application.h"
#include "host/display_headless.h"

namespace {

using framework::KeyList;

// Filled by ParseOptions; frames 0 sets no frame limit, and an empty headlessPpm means a real
// window is used.
struct Options {
  bool fullScreen = false;
  bool doubleClicks = false;
  int mode = 1;
  long frames = 0;
  std::string headlessPpm;
};

// Input hooks write the stylus and key state into atomics that OnFrame reads when it draws; frame_
// is touched only by OnFrame.
class DemoApplication final : public framework::GxApplication {
 public:
  DemoApplication(const framework::AppConfig& config, long frameLimit)
      : GxApplication(config), frameLimit_(frameLimit) {}

  std::int32_t OnCreateResources(framework::DisplayDevice& display, host::HINSTANCE) override {
    std::printf("resources %dx%d\n", display.Width(), display.Height());
    std::fflush(stdout);
    return 0;
  }

  // Redraws the whole pattern each frame from scratch, so nothing from the previous frame survives
  // except the counters and the input state.
  std::int32_t OnFrame(graphics::Surface& back, std::uint32_t flags) override {
    const std::int32_t w = back.Width();
    const std::int32_t h = back.Height();
    back.FillRect(nullptr, 0x00202020);
    for (std::int32_t x = 0; x < w; ++x) {
      back.SetPixel(x, 0, (x & 1) ? 0xFFFF : 0xF800);
      back.SetPixel(x, h - 1, (x & 1) ? 0xFFFF : 0xF800);
    }
    for (std::int32_t y = 0; y < h; ++y) {
      back.SetPixel(0, y, (y & 1) ? 0xFFFF : 0x001F);
      back.SetPixel(w - 1, y, (y & 1) ? 0xFFFF : 0x001F);
    }
    static constexpr std::uint32_t kBars[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF,
                                              0xFF00FF, 0xFFFF00, 0xFFFFFF};
    // Seven equal bars share the width less a 4-pixel margin on each side; for w = 240, barWidth =
    // 33 and the bars run from x = 4 to 235, with the remainder left unpainted.
    const std::int32_t barWidth = (w - 8) / 7;
    for (std::int32_t i = 0; i < 7; ++i) {
      const graphics::Rect bar{4 + i * barWidth, 4, 4 + (i + 1) * barWidth, 40};
      back.FillRect(&bar, kBars[i]);
    }
    const std::int32_t travel = w - 40;
    // The square is 32 pixels wide at at + 4, so with at below travel = w - 40 its right edge
    // stays at most w - 5; for w = 240 and frame 205, at = 5. When w is 40 or less, the modulus
    // falls back to 1 and at stays 0.
    const std::int32_t at = static_cast<std::int32_t>(frame_ % (travel > 0 ? travel : 1));
    const graphics::Rect square{at + 4, h / 2 - 16, at + 36, h / 2 + 16};
    back.FillRect(&square, 0x00FFFF);
    static constexpr std::int32_t kKeys[] = {
        framework::VK_UP,     framework::VK_DOWN,  framework::VK_LEFT, framework::VK_RIGHT,
        framework::VK_RETURN, framework::VK_A,     framework::VK_B,    framework::VK_C,
        framework::VK_SPACE,  framework::VK_ESCAPE};
    // Ten 16-pixel boxes, 20 pixels apart, one per entry of kKeys in the same order.
    for (std::int32_t i = 0; i < 10; ++i) {
      const graphics::Rect box{4 + i * 20, h - 24, 20 + i * 20, h - 8};
      back.FillRect(&box, KeyIsDown(kKeys[i]) ? 0x00FF00 : 0x404040);
    }
    const std::int32_t sx = stylusX_;
    const std::int32_t sy = stylusY_;
    // Stylus coordinates stay -1 until the first stylus hook, so no cross is drawn before then;
    // its arm ends are clamped to the surface.
    if (sx >= 0) {
      back.DrawLine(std::max(0, sx - 6), sy, std::min(w - 1, sx + 6), sy, 0xFFFFFF);
      back.DrawLine(sx, std::max(0, sy - 6), sx, std::min(h - 1, sy + 6), 0xFFFFFF);
    }
    if (flags != 0) {
      std::printf("frame %ld flags %u\n", frame_, flags);
      std::fflush(stdout);
    }
    ++frame_;
    // A limit of 0 or less never ends the run here, leaving Escape as the way out.
    if (frameLimit_ > 0 && frame_ >= frameLimit_) RequestQuit();
    return 0;
  }

  std::int32_t OnKeyDown(std::int32_t key, const KeyList& keys) override {
    Report("key down", key);
    SetKey(key, true);
    if (key == keys.buttonB) {
      const std::int32_t mode = DisplayMode();
      // Cycles 1 to 2 to 3 and back to 1; any other mode is passed back unchanged.
      SetDisplayMode(mode == 1 ? 2 : mode == 2 ? 3 : mode == 3 ? 1 : mode);
    }
    // Checked against the fixed Escape code, not the KeyList, so it quits whatever the key
    // mapping.
    if (key == framework::VK_ESCAPE) RequestQuit();
    return 0;
  }
  std::int32_t OnKeyUp(std::int32_t key, const KeyList&) override {
    Report("key up", key);
    SetKey(key, false);
    return 0;
  }
  std::int32_t OnStylusDown(std::int32_t x, std::int32_t y) override {
    return Stylus("stylus down", x, y);
  }
  std::int32_t OnStylusUp(std::int32_t x, std::int32_t y) override {
    return Stylus("stylus up", x, y);
  }
  std::int32_t OnStylusDoubleTap(std::int32_t x, std::int32_t y) override {
    return Stylus("double tap", x, y);
  }
  std::int32_t OnStylusMove(std::int32_t x, std::int32_t y) override {
    return Stylus("stylus move", x, y);
  }

 private:
  // The key code is printed in hex with at least two digits.
  static void Report(const char* what, std::int32_t key) {
    std::printf("%s 0x%02X\n", what, static_cast<unsigned>(key));
    std::fflush(stdout);
  }
  // Every stylus hook, moves included, records the position, so the cross follows the stylus while
  // it drags.
  std::int32_t Stylus(const char* what, std::int32_t x, std::int32_t y) {
    std::printf("%s %d %d\n", what, x, y);
    std::fflush(stdout);
    stylusX_ = x;
    stylusY_ = y;
    return 0;
  }
  void SetKey(std::int32_t key, bool down) {
    // Codes outside 0..255 are reported but not recorded.
    if (key >= 0 && key < 256) keysDown_[key] = down;
  }
  bool KeyIsDown(std::int32_t key) const { return keysDown_[key].load(); }

  const long frameLimit_;
  long frame_ = 0;  // frame thread only
  std::atomic<std::int32_t> stylusX_{-1};
  std::atomic<std::int32_t> stylusY_{-1};
  std::atomic<bool> keysDown_[256] = {};
};

// An option that needs a value but comes last, or any unknown word, prints the usage and makes
// main exit with 2; a non-numeric value for --mode or --frames becomes 0 through atoi.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--fullscreen") {
      options.fullScreen = true;
    } else if (argument == "--double-clicks") {
      options.doubleClicks = true;
    } else if (argument == "--mode" && hasValue) {
      options.mode = std::atoi(argv[++i]);
    } else if (argument == "--frames" && hasValue) {
      options.frames = std::atol(argv[++i]);
    } else if (argument == "--headless" && hasValue) {
      options.headlessPpm = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: melodeck-window-demo [--fullscreen] [--mode N] [--double-clicks] "
                   "[--frames N] [--headless PPM]\n");
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;
  // Stays null unless --headless was given and the framework asked the factory for a display.
  host::HeadlessDisplay* headless = nullptr;
  if (!options.headlessPpm.empty()) {
    // The factory keeps a raw pointer to the display it hands over, so that the last frame can be
    // written out after Run returns.
    host::SetDisplayServiceFactory([&headless] {
      auto display = std::make_unique<host::HeadlessDisplay>(1);
      headless = display.get();
      return display;
    });
  }
  framework::AppConfig config;
  config.instance = host::kModuleInstance;
  config.title = "Melodeck window demo";
  config.framesPerSecond = 10;
  config.displayFlags = options.fullScreen ? framework::DisplayFlagFullScreen : 0;
  config.displayMode = options.mode;
  config.wantDoubleClicks = options.doubleClicks ? 1 : 0;
  config.iconId = 101;
  int status = 0;
  {
    DemoApplication application(config, options.frames);
    status = application.Run();
    // Runs inside the block, while application still exists, and a failed write turns any run
    // status into 1.
    if (headless != nullptr && !headless->WritePpm(options.headlessPpm)) {
      std::fprintf(stderr, "melodeck-window-demo: cannot write %s\n", options.headlessPpm.c_str());
      status = 1;
    }
  }
  std::printf("exit %d\n", status);
  // The status is printed as Run returned it; only a negative one is mapped to exit code 1.
  return status < 0 ? 1 : status;
}
