// The cost of one KaraokeScreen::DrawFrame on a dense lyric page, beside
// composing the same frame with SDL2's own blitters, at 240 x 320 and 428 x 240.
//
// The frame: a background picture, a page full of lyrics (the verse just sung
// in blue, the syllable being sung in yellow, the next verse in the font's
// colours), the ball, the strip of coming syllables, the gap bar (the song is
// three seconds into a six-second gap) and the open control panel with its
// pause label. DrawFrame lays the page out and draws it; the SDL version only
// draws the very same blits and fills, recorded from DrawFrame beforehand:
// SDL_BlitSurface with a colour key (and colour modulation for the tinted
// syllables) for the glyphs, ball, strip, panel and label, SDL_FillRect into a
// box surface blitted with alpha blending for the gap bar.
//
//   build/bin/karaoke_bench [--benchmark_repetitions=5]
//
// The ratio of BM_DrawFrame to BM_SdlCompose at the same size is the figure.
// With MELODECK_BENCH_DUMP=DIR both frames are written there as PPM pictures
// (drawframe-WxH.ppm, sdl-WxH.ppm), to see that they are the same frame.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "graphics/surface.h"
#include "host/module.h"
#include "karaoke/karaoke_screen.h"
#include "karaoke/scripted_player.h"
#include "melodeck/version.h"

namespace {

constexpr int32_t kTicksPerSecond = 960;  // 480 per quarter at 500000 us
constexpr int32_t kGapTick = 60 * 240 * kTicksPerSecond / 1000 + 2 * kTicksPerSecond;

// One glyph, ball, panel or label blit of the frame.
struct Blit {
  const graphics::Surface* source;
  graphics::Rect rect;
  int32_t x;
  int32_t y;
  int32_t highlight;  // glyphs: -1 blue, 1 yellow, 0 untinted
};

// The screen with every glyph it draws recorded.
class RecordingScreen : public karaoke::KaraokeScreen {
 public:
  using KaraokeScreen::KaraokeScreen;
  int32_t DrawSyllable(graphics::Surface& target, int32_t x, int32_t y, std::string_view text,
                       const graphics::BitmapFont& font, const graphics::BitmapFont& fallback,
                       int32_t highlight) override {
    const int32_t start = x;
    if (recording) {
      for (const char ch : text.substr(0, 255)) {
        const auto c = static_cast<unsigned char>(ch);
        const graphics::BitmapFont* from = font.glyphWidth[c] != 0       ? &font
                                           : fallback.glyphWidth[c] != 0 ? &fallback
                                                                         : nullptr;
        if (from == nullptr) continue;
        const int32_t w = from->glyphWidth[c];
        // Only what DrawFrame draws: glyphs wholly inside the target.
        if (x >= 0 && y >= 0 && x + w <= target.Width() &&
            y + font.Height() - 2 <= target.Height()) {
          blits.push_back({from,
                           {from->glyphStart[c], 2, from->glyphStart[c] + w, font.Height()},
                           x,
                           y,
                           highlight});
        }
        x += w;
      }
    }
    return KaraokeScreen::DrawSyllable(target, start, y, text, font, fallback, highlight);
  }
  bool recording = false;
  std::vector<Blit> blits;
};

// Two verses of short syllables, six seconds apart.
std::unique_ptr<song::LyricTimeline> DenseSong() {
  static const uint8_t kHeader[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 0, 0x01, 0xE0};
  auto timeline =
      std::make_unique<song::LyricTimeline>(std::span(kHeader), melodeck::VersionLine());
  static const char* const kWords[] = {"la", " li", "lo", " ka", "ra", " mi", "so", " do"};
  auto& list = timeline->Syllables();
  int32_t tick = kTicksPerSecond;
  for (int verse = 0; verse < 2; ++verse) {
    for (int i = 0; i < 60; ++i) {
      std::string text = kWords[i % 8];
      if (i % 8 == 0) text = (i == 0 ? "\\" : "/") + text;
      list.push_back({text, static_cast<int32_t>(list.size()), tick, tick * 100 / kTicksPerSecond});
      tick += kTicksPerSecond * 240 / 1000;
    }
    tick += 6 * kTicksPerSecond;
  }
  return timeline;
}

struct Scene {
  karaoke::ScriptedPlayer player;
  RecordingScreen screen{player};
  graphics::Surface target;
  std::vector<graphics::Rect> boxes;  // gap bar, blended at 128

  Scene(int32_t width, int32_t height) {
    target.Create(1, width, height);
    screen.CreateResources(target, host::kModuleInstance);
    // A background picture with detail everywhere, as a photograph has.
    screen.background.Create(1, width, height);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        screen.background.SetPixel(x, y, static_cast<uint16_t>(0x2104 + (x * 7 + y * 3) % 0x4000));
    screen.hasBackground = true;
    screen.LoadTimeline("/cfg", "/dense.kar", DenseSong());
    // The tick heard 3 s into the gap.
    const int32_t tick = kGapTick + 3 * kTicksPerSecond;
    player.Set(1, tick);
    for (int i = 0; i < 40; ++i) screen.DrawFrame(target, 0);  // glide and scroll settle
    screen.OnKeyDown(framework::VK_SPACE, framework::KeyList{});
    player.Set(2, tick);
    screen.recording = true;
    screen.DrawFrame(target, 0);
    screen.recording = false;
    RecordTheRest();
  }

  // The ball, panel, strip, gap bar and label of the recorded frame, in the
  // order DrawFrame draws them.
  void RecordTheRest() {
    const int32_t w = target.Width();
    const int32_t h = target.Height();
    auto& blits = screen.blits;
    const auto ballX = static_cast<int32_t>(std::floor(screen.ball.x));
    const auto ballY = static_cast<int32_t>(std::floor(screen.ball.y));
    blits.push_back({&screen.skin, screen.ballFrames[0], ballX, std::max(ballY - 10, 0), 0});
    blits.push_back({&screen.skin, screen.panelRect, (w - 240) / 2, h - 64, 0});
    const auto* timeline = screen.Timeline();
    const auto shownTenths = static_cast<int64_t>(std::floor(screen.displayTime));
    for (const song::LyricSyllable* p = screen.nextSyllable; p != nullptr; p = timeline->Next(p)) {
      const int32_t t = p->time / 10;
      const auto offset = static_cast<int64_t>(std::floor((t - screen.displayTime) * w / 50));
      if (offset >= w - 22) break;
      if (offset < 0) continue;
      graphics::Rect frame = screen.ballFrames[(p->index + shownTenths + t) & 3];
      if (offset < 10) frame.left += 10 - static_cast<int32_t>(offset);
      blits.push_back(
          {&screen.skin, frame, std::max(static_cast<int32_t>(offset) - 10, 0), h - 20, 0});
    }
    const int32_t due = screen.nextSyllable->time / 10;
    const auto bar = static_cast<int32_t>(
        std::floor((due - screen.displayTime) * h / (due - screen.timeAtLastSyllable)));
    boxes.push_back({w - 12, h - bar, w, h});
    blits.push_back({&screen.skin, screen.pauseLabelRect, (w - 40) / 2, (h - 14) / 2, 0});
  }
};

// An SDL surface holding a copy of a 16-bit surface's pixels.
SDL_Surface* ToSdl(const graphics::Surface& from, bool keyed) {
  SDL_Surface* s =
      SDL_CreateRGBSurfaceWithFormat(0, from.Width(), from.Height(), 16, SDL_PIXELFORMAT_RGB565);
  for (int32_t y = 0; y < from.Height(); ++y) {
    auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
    for (int32_t x = 0; x < from.Width(); ++x) row[x] = from.GetPixel(x, y);
  }
  if (keyed) SDL_SetColorKey(s, SDL_TRUE, 0xF81F);
  return s;
}

// Writes 16-bit rows as a P6 picture, when MELODECK_BENCH_DUMP names a folder.
void Dump(const std::string& name, int32_t width, int32_t height, const uint8_t* pixels,
          int32_t pitch) {
  const char* folder = std::getenv("MELODECK_BENCH_DUMP");
  if (folder == nullptr) return;
  std::ofstream out(std::string(folder) + "/" + name + "-" + std::to_string(width) + "x" +
                        std::to_string(height) + ".ppm",
                    std::ios::binary);
  out << "P6\n" << width << ' ' << height << "\n255\n";
  for (int32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint16_t*>(pixels + y * pitch);
    for (int32_t x = 0; x < width; ++x) {
      const uint16_t p = row[x];
      const char rgb[3] = {static_cast<char>((p >> 8) & 0xF8), static_cast<char>((p >> 3) & 0xFC),
                           static_cast<char>((p << 3) & 0xF8)};
      out.write(rgb, 3);
    }
  }
}

SDL_Rect ToSdl(const graphics::Rect& r) {
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void BM_DrawFrame(benchmark::State& state) {
  Scene scene(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  for (auto _ : state) {
    scene.screen.DrawFrame(scene.target, 0);
    benchmark::ClobberMemory();
  }
  state.counters["blits"] = static_cast<double>(scene.screen.blits.size());
  graphics::SurfaceInfo info;
  scene.target.GetInfo(info);
  Dump("drawframe", info.width, info.height, reinterpret_cast<const uint8_t*>(info.pixels),
       info.yPitch);
}
BENCHMARK(BM_DrawFrame)->Args({240, 320})->Args({428, 240});

void BM_SdlCompose(benchmark::State& state) {
  Scene scene(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  SDL_Surface* target = ToSdl(scene.target, false);
  SDL_Surface* background = ToSdl(scene.screen.background, false);
  std::vector<std::pair<const graphics::Surface*, SDL_Surface*>> sources;
  for (const Blit& b : scene.screen.blits) {
    bool known = false;
    for (const auto& s : sources) known = known || s.first == b.source;
    if (!known) sources.push_back({b.source, ToSdl(*b.source, true)});
  }
  const auto sdlOf = [&](const graphics::Surface* s) {
    for (const auto& pair : sources)
      if (pair.first == s) return pair.second;
    return static_cast<SDL_Surface*>(nullptr);
  };
  SDL_Surface* box = SDL_CreateRGBSurfaceWithFormat(0, 12, target->h, 16, SDL_PIXELFORMAT_RGB565);
  SDL_SetSurfaceBlendMode(box, SDL_BLENDMODE_BLEND);
  SDL_SetSurfaceAlphaMod(box, 128);

  for (auto _ : state) {
    SDL_BlitSurface(background, nullptr, target, nullptr);
    for (const Blit& b : scene.screen.blits) {
      SDL_Surface* source = sdlOf(b.source);
      if (b.highlight == 1) {
        SDL_SetSurfaceColorMod(source, 255, 255, 0);
      } else if (b.highlight == -1) {
        SDL_SetSurfaceColorMod(source, 0, 0, 255);
      } else {
        SDL_SetSurfaceColorMod(source, 255, 255, 255);
      }
      SDL_Rect from = ToSdl(b.rect);
      SDL_Rect to{b.x, b.y, from.w, from.h};
      SDL_BlitSurface(source, &from, target, &to);
    }
    for (const graphics::Rect& r : scene.boxes) {
      SDL_Rect area{0, 0, r.right - r.left, r.bottom - r.top};
      SDL_FillRect(box, &area, SDL_MapRGB(box->format, 0xAA, 0x5A, 0x3C));
      SDL_Rect to = ToSdl(r);
      SDL_BlitSurface(box, &area, target, &to);
    }
    benchmark::ClobberMemory();
  }
  state.counters["blits"] = static_cast<double>(scene.screen.blits.size());
  Dump("sdl", target->w, target->h, static_cast<const uint8_t*>(target->pixels), target->pitch);
  SDL_FreeSurface(box);
  for (const auto& pair : sources) SDL_FreeSurface(pair.second);
  SDL_FreeSurface(background);
  SDL_FreeSurface(target);
}
BENCHMARK(BM_SdlCompose)->Args({240, 320})->Args({428, 240});

}  // namespace

// The screen reads skins and settings and stores the transposition: point it
// at an empty private folder so that the user's files play no part.
int main(int argc, char** argv) {
  char folder[] = "/tmp/melodeck-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  ::setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
