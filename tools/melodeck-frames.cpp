// melodeck-frames [--size WxH] [--frames N] [--every K] [--fps R] [--key FRAME:KEY]...
//                 [--background GIF] [--smooth WxH] SONG OUTDIR
//
// Draws SONG's karaoke screen frame by frame with the player's own screen,
// the built-in skin and no background, against a simulated player instead of
// the synthesizer, and writes into OUTDIR (created if needed):
//   frame-NNNNN.ppm  binary P6 pictures at the screen size (default 240x320),
//                    RGB565 widened to 8 bits per channel by bit replication,
//                    numbered from 00001; with --every K only frames 1, 1+K, ...
//   frames.tsv       a header line, then for every DrawFrame call: frame,
//                    position (the tick heard, rounded down; -1 while
//                    stopped), state (LinkState), next and firstVisible (list
//                    indexes in the timeline, the version line being 0, -1 for
//                    none), displayTime and targetTime (tenths of a second,
//                    two decimals), ballX, ballY (rounded down) and
//                    DrawFrame's result.
// Frame f is drawn for the moment (f - 1) / R seconds of song time, R frames
// a second (--fps, 10 by default). Before the end of the song (the time of
// the timeline's endTick) the simulated player is playing, and heard at the
// largest tick whose time by the tempo map is at most that time; from then on
// it is stopped at the last tick. --key delivers a key press just before the
// frame (KEY: space, escape, up, down, a, start, [, ]); it may be repeated.
// --background draws the frames over that picture, as the "background"
// setting would (by default there is none). --smooth draws the smooth look
// (DejaVu Sans, six lines) in a window of WxH pixels instead: the pictures are
// then that size, 8 bits per channel as drawn.
// Drawing stops after the call that returns 1, or after N frames.
// The user's settings and skins are neither read nor changed: the screen runs
// with a private, empty configuration folder and data folder.
// Exit status: 0 drawn, 1 the song cannot be loaded or OUTDIR cannot be
// written, 2 usage.

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "framework/key_list.h"
#include "graphics/surface.h"
#include "host/module.h"
#include "host/virtual_key.h"
#include "karaoke/karaoke_screen.h"
#include "karaoke/scripted_player.h"
#include "platform/settings_store.h"
#include "smooth/lyric_canvas.h"
#include "song/lyric_timeline.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: melodeck-frames [--size WxH] [--frames N] [--every K] [--fps R] [--key FRAME:KEY]... "
    "[--background GIF] [--smooth WxH] SONG OUTDIR\n"
    "  KEY: space, escape, up, down, a, start, [, ]\n";
constexpr int32_t kMaxSide = 4096;

struct Options {
  int32_t width = 240;
  int32_t height = 320;
  int64_t frames = std::numeric_limits<int64_t>::max();
  int64_t every = 1;
  int64_t fps = 10;
  std::multimap<int64_t, int32_t> keys;  // frame -> key code, in the order given
  std::string background;
  int32_t smoothWidth = 0;  // 0: the classic look
  int32_t smoothHeight = 0;
  std::string song;
  std::string outDir;
};

bool ParseNumber(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

bool ParseKey(const std::string& name, int32_t& code) {
  static const std::map<std::string, int32_t> kKeys = {
      {"space", framework::VK_SPACE}, {"escape", framework::VK_ESCAPE},
      {"up", framework::VK_UP},       {"down", framework::VK_DOWN},
      {"a", framework::VK_A},         {"start", framework::VK_RETURN},
      {"[", host::VK_OEM_4},          {"]", host::VK_OEM_6}};
  const auto it = kKeys.find(name);
  if (it == kKeys.end()) return false;
  code = it->second;
  return true;
}

// 0 parsed; 2 on a usage error (already reported).
int ParseArguments(int argc, char** argv, Options& options) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool takesValue = arg == "--size" || arg == "--frames" || arg == "--every" ||
                            arg == "--fps" || arg == "--key" || arg == "--background" ||
                            arg == "--smooth";
    if (!takesValue) {
      if (arg.size() > 1 && arg[0] == '-') {
        std::fprintf(stderr, "melodeck-frames: unknown option %s\n%s", arg.c_str(), kUsage);
        return 2;
      }
      positional.push_back(arg);
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "melodeck-frames: %s needs a value\n%s", arg.c_str(), kUsage);
      return 2;
    }
    const std::string value = argv[++i];
    bool ok = false;
    if (arg == "--size" || arg == "--smooth") {
      const std::size_t x = value.find('x');
      int64_t w = 0, h = 0;
      ok = x != std::string::npos && ParseNumber(value.substr(0, x), 1, kMaxSide, w) &&
           ParseNumber(value.substr(x + 1), 1, kMaxSide, h);
      (arg == "--size" ? options.width : options.smoothWidth) = static_cast<int32_t>(w);
      (arg == "--size" ? options.height : options.smoothHeight) = static_cast<int32_t>(h);
    } else if (arg == "--frames") {
      ok = ParseNumber(value, 1, std::numeric_limits<int32_t>::max(), options.frames);
    } else if (arg == "--background") {
      options.background = fs::absolute(value).string();
      ok = !value.empty();
    } else if (arg == "--every") {
      ok = ParseNumber(value, 1, std::numeric_limits<int32_t>::max(), options.every);
    } else if (arg == "--fps") {
      ok = ParseNumber(value, 1, 1000, options.fps);
    } else {
      const std::size_t colon = value.find(':');
      int64_t frame = 0;
      int32_t code = 0;
      ok = colon != std::string::npos &&
           ParseNumber(value.substr(0, colon), 1, std::numeric_limits<int32_t>::max(), frame) &&
           ParseKey(value.substr(colon + 1), code);
      if (ok) options.keys.emplace(frame, code);
    }
    if (!ok) {
      std::fprintf(stderr, "melodeck-frames: bad value for %s: %s\n%s", arg.c_str(), value.c_str(),
                   kUsage);
      return 2;
    }
  }
  if (positional.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  options.song = positional[0];
  options.outDir = positional[1];
  return 0;
}

// Song time against ticks, exactly as the lyric timeline times its
// syllables: times are kept in microseconds times the clock's scale (the
// division for metrical files, ticks per 100 s for SMPTE ones), so that every
// tick's time is a whole number.
class SongClock {
 public:
  explicit SongClock(const song::LyricTimeline& timeline) {
    const int32_t division = timeline.division;
    if ((division & 0x8000) != 0 && (division & 0xFF) != 0) {
      // SMPTE: frames per second (minus the top byte; 29 is 29.97) times
      // ticks per frame. Tempo events do not change the clock.
      const int64_t fps = 256 - (division >> 8);
      scale_ = (fps == 29 ? 2997 : fps * 100) * (division & 0xFF);
      segments_.push_back({0, 100000000});
    } else {
      scale_ = (division & 0x8000) == 0 && division > 0 ? division : 480;
      for (const song::TempoChange& tempo : timeline.Tempos()) {
        segments_.push_back({tempo.tick, tempo.microsPerQuarter});
      }
      if (segments_.empty() || segments_.front().tick > 0) {
        segments_.insert(segments_.begin(), {0, 500000});
      }
    }
    end_ = ScaledTimeOf(timeline.endTick);
  }

  bool IsBeforeEnd(int64_t micros) const { return micros * scale_ < end_; }

  // The largest tick whose time is at most micros.
  int32_t TickAt(int64_t micros) const {
    const int64_t t = micros * scale_;
    int64_t start = 0;  // scaled time at the segment's first tick
    for (std::size_t i = 0; i + 1 < segments_.size(); ++i) {
      const int64_t length =
          (int64_t{segments_[i + 1].tick} - segments_[i].tick) * segments_[i].cost;
      if (t < start + length) return Tick(segments_[i], t - start);
      start += length;
    }
    return Tick(segments_.back(), t - start);
  }

 private:
  struct Segment {
    int32_t tick;  // first tick of the segment
    int64_t cost;  // scaled microseconds per tick
  };

  static int32_t Tick(const Segment& segment, int64_t into) {
    return static_cast<int32_t>(
        std::min<int64_t>(segment.tick + into / segment.cost, std::numeric_limits<int32_t>::max()));
  }

  int64_t ScaledTimeOf(int32_t tick) const {
    int64_t time = 0;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
      const bool last = i + 1 == segments_.size();
      const int64_t until = last ? tick : std::min(segments_[i + 1].tick, tick);
      if (until > segments_[i].tick) time += (until - segments_[i].tick) * segments_[i].cost;
      if (last || tick <= segments_[i + 1].tick) break;
    }
    return time;
  }

  int64_t scale_ = 480;
  std::vector<Segment> segments_;
  int64_t end_ = 0;
};

bool WritePpm(const std::string& path, const graphics::Surface& frame) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << frame.Width() << ' ' << frame.Height() << "\n255\n";
  std::vector<char> row(static_cast<std::size_t>(frame.Width()) * 3);
  for (int32_t y = 0; y < frame.Height(); ++y) {
    for (int32_t x = 0; x < frame.Width(); ++x) {
      const uint16_t p = frame.GetPixel(x, y);
      const int r = p >> 11;
      const int g = (p >> 5) & 0x3F;
      const int b = p & 0x1F;
      row[x * 3] = static_cast<char>((r << 3) | (r >> 2));
      row[x * 3 + 1] = static_cast<char>((g << 2) | (g >> 4));
      row[x * 3 + 2] = static_cast<char>((b << 3) | (b >> 2));
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  return static_cast<bool>(out.flush());
}

// The smooth look's frame, 0x00RRGGBB pixels as drawn.
bool WriteCanvasPpm(const std::string& path, const smooth::LyricCanvas& canvas) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << canvas.Width() << ' ' << canvas.Height() << "\n255\n";
  std::vector<char> row(static_cast<std::size_t>(canvas.Width()) * 3);
  const auto* pixels = reinterpret_cast<const uint8_t*>(canvas.Pixels());
  for (int32_t y = 0; y < canvas.Height(); ++y) {
    const auto* line = reinterpret_cast<const uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) *
                                                                      canvas.Stride());
    for (int32_t x = 0; x < canvas.Width(); ++x) {
      row[x * 3] = static_cast<char>((line[x] >> 16) & 0xFF);
      row[x * 3 + 1] = static_cast<char>((line[x] >> 8) & 0xFF);
      row[x * 3 + 2] = static_cast<char>(line[x] & 0xFF);
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  return static_cast<bool>(out.flush());
}

// A private configuration and data folder for the run, removed at the end:
// no user setting, skin or background reaches the frames, and the
// transposition the screen stores at unload goes nowhere.
class PrivateFolders {
 public:
  PrivateFolders() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/melodeck-frames-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
  }
  ~PrivateFolders() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  bool ok() const { return !root_.empty(); }

 private:
  std::string root_;
};

std::string FrameName(int64_t frame) {
  std::string number = std::to_string(frame);
  if (number.size() < 5) number.insert(0, 5 - number.size(), '0');
  return "frame-" + number + ".ppm";
}

int Draw(const Options& options) {
  std::error_code error;
  fs::create_directories(options.outDir, error);
  std::ofstream table(options.outDir + "/frames.tsv");
  if (!table) {
    std::fprintf(stderr, "melodeck-frames: cannot write %s/frames.tsv\n", options.outDir.c_str());
    return 1;
  }
  table << "frame\tposition\tstate\tnext\tfirstVisible\tdisplayTime\ttargetTime\tballX\tballY\t"
           "result\n";

  graphics::Surface target;
  if (target.Create(1, options.width, options.height) != 0) {
    std::fprintf(stderr, "melodeck-frames: cannot make a %dx%d screen\n", options.width,
                 options.height);
    return 1;
  }
  if (!options.background.empty()) {
    platform::WriteSetting("background", options.background, "Melodeck");
  }
  karaoke::ScriptedPlayer player;
  karaoke::KaraokeScreen screen(player);
  const bool smooth = options.smoothWidth > 0;
  if (smooth) screen.UseSmoothLook(karaoke::SmoothLook{});
  screen.CreateResources(target, host::kModuleInstance);
  if (smooth) screen.SetWindowSize(options.smoothWidth, options.smoothHeight);
  const std::string config = host::DataFolder() + "/patches/timidity.cfg";
  if (screen.LoadSong(config, options.song) != 0) return 1;
  const SongClock clock(*screen.Timeline());
  int32_t lastTick = 0;

  const framework::KeyList keys;
  table.setf(std::ios::fixed);
  table.precision(2);
  for (int64_t frame = 1; frame <= options.frames; ++frame) {
    const int64_t micros = (frame - 1) * 1000000 / options.fps;
    if (clock.IsBeforeEnd(micros)) {
      lastTick = clock.TickAt(micros);
      player.Set(1, lastTick);
    } else {
      player.Set(0, lastTick);
    }
    const auto [first, last] = options.keys.equal_range(frame);
    for (auto it = first; it != last; ++it) screen.OnKeyDown(it->second, keys);

    screen.SetFrameTime(micros);
    const int32_t result = screen.DrawFrame(target, 0);
    table << frame << '\t' << screen.linkPosition << '\t' << screen.linkState << '\t'
          << screen.IndexOf(screen.nextSyllable) << '\t' << screen.IndexOf(screen.firstVisible)
          << '\t' << screen.displayTime << '\t' << screen.targetTime << '\t'
          << static_cast<int64_t>(std::floor(screen.ball.x)) << '\t'
          << static_cast<int64_t>(std::floor(screen.ball.y)) << '\t' << result << '\n';
    if ((frame - 1) % options.every == 0) {
      const std::string path = options.outDir + "/" + FrameName(frame);
      const bool written =
          smooth ? WriteCanvasPpm(path, *screen.Canvas()) : WritePpm(path, target);
      if (!written) {
        std::fprintf(stderr, "melodeck-frames: cannot write %s\n", path.c_str());
        return 1;
      }
    }
    if (result == 1) break;
  }
  screen.UnloadSong();
  if (!table.flush()) {
    std::fprintf(stderr, "melodeck-frames: cannot write %s/frames.tsv\n", options.outDir.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int usage = ParseArguments(argc, argv, options); usage != 0) return usage;
  PrivateFolders folders;
  if (!folders.ok()) {
    std::fprintf(stderr, "melodeck-frames: cannot make a temporary folder: %s\n",
                 std::strerror(errno));
    return 1;
  }
  return Draw(options);
}
