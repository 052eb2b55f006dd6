// The lyric page drawn once and copied while it stays the same: the frames
// are the very ones drawn page by page, through a whole demo song at sixty
// frames a second with the panel, the character sets and the sync banner.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "framework/key_list.h"
#include "graphics/surface.h"
#include "host/module.h"
#include "host/virtual_key.h"
#include "karaoke/karaoke_screen.h"
#include "karaoke/scripted_player.h"
#include "tests/platform/platform_fixture.h"

namespace karaoke {
namespace {

const std::string kSong = MELODECK_SOURCE_DIR "/resources/songs/twinkle.kar";

struct Drawn {
  explicit Drawn(bool cached) {
    EXPECT_EQ(target.Create(1, 240, 320), 0);
    screen = std::make_unique<KaraokeScreen>(player);
    screen->CreateResources(target, host::kModuleInstance);
    screen->cachePage = cached;
    EXPECT_EQ(screen->LoadSong("/cfg", kSong), 0);
    // The song heard from the moment 0 on, 700 ticks a second.
    player.SetHeardTicks([](std::int64_t micros) { return micros * 0.0007; });
  }
  std::int32_t Frame(std::int64_t micros) {
    player.Set(1, static_cast<std::int32_t>(micros * 0.0007));
    screen->SetFrameTime(micros);
    return screen->DrawFrame(target, 0);
  }
  ScriptedPlayer player;
  graphics::Surface target;
  std::unique_ptr<KaraokeScreen> screen;
};

bool SamePixels(const graphics::Surface& a, const graphics::Surface& b) {
  for (std::int32_t y = 0; y < a.Height(); ++y) {
    for (std::int32_t x = 0; x < a.Width(); ++x) {
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
    }
  }
  return true;
}

using PageCache = TemporaryXdg;

TEST_F(PageCache, CachedPagesDrawTheSameFrames) {
  Drawn each(false);
  Drawn cached(true);
  const framework::KeyList keys;
  const struct {
    std::int64_t frame;
    std::int32_t key;
  } presses[] = {{600, framework::VK_SPACE}, {700, framework::VK_SPACE}, {900, keys.start},
                 {1000, host::VK_OEM_6},     {1300, keys.start},         {1500, host::VK_OEM_4}};
  int differing = 0;
  for (std::int64_t frame = 0; frame < 60 * 45; ++frame) {
    for (const auto& press : presses) {
      if (press.frame == frame) {
        each.screen->OnKeyDown(press.key, keys);
        cached.screen->OnKeyDown(press.key, keys);
      }
    }
    const std::int64_t micros = frame * 1000000 / 60;
    ASSERT_EQ(each.Frame(micros), cached.Frame(micros)) << frame;
    if (!SamePixels(each.target, cached.target) && ++differing <= 3) {
      ADD_FAILURE() << "frame " << frame << " differs";
    }
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace karaoke
