#include "karaoke/player_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "karaoke/scripted_player.h"

namespace karaoke {
namespace {

TEST(PlayerLink, StateAndPositionFromThePlayersWords) {
  struct Case {
    std::int32_t playState;
    std::int32_t tick;
    LinkState state;
    std::int32_t position;
  };
  const Case cases[] = {
      {0, 5000, LinkStopped, -1},  // the song is over
      {0, -1, LinkStopped, -1},    // nothing ever played, or the play failed
      {0, 0, LinkStopped, -1},     // a song whose last event lies at tick 0 still ends
      {1, 480, LinkPlaying, 480}, {2, 480, LinkPaused, 480},
      {1, 0, LinkLoading, 0},    // the first events, at tick 0
      {1, -1, LinkLoading, -1},  // started, nothing rendered yet
      {2, 0, LinkLoading, 0},
  };
  for (const Case& c : cases) {
    ScriptedPlayer player;
    PlayerLink link(player, "/cfg");
    player.Set(c.playState, c.tick);
    EXPECT_EQ(link.GetState(), c.state) << c.playState << " " << c.tick;
    EXPECT_EQ(link.GetPosition(), c.position) << c.playState << " " << c.tick;
  }
}

TEST(PlayerLink, HoldsThePlayerFromConstructionToDestruction) {
  ScriptedPlayer player;
  {
    PlayerLink link(player, "/data/patches/timidity.cfg");
    EXPECT_TRUE(player.Initialised());
    EXPECT_EQ(link.Play("/songs/a.kar"), 0);
    link.SetKeyShift(-2);
    link.TogglePause();
    link.Stop();
    player.RefuseStart(true);
    EXPECT_EQ(link.Play("/songs/missing.kar"), 1);
  }
  EXPECT_FALSE(player.Initialised());
  EXPECT_EQ(player.Calls(),
            (std::vector<std::string>{"initialize /data/patches/timidity.cfg", "start /songs/a.kar",
                                      "setKeyShift -2", "togglePause", "stop",
                                      "start /songs/missing.kar", "shutdown"}));
}

}  // namespace
}  // namespace karaoke
