// Loading and unloading songs, and the transposition kept as "tune".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/virtual_key.h"
#include "platform/settings_store.h"
#include "platform/song_memory.h"
#include "tests/karaoke/screen_fixture.h"

namespace karaoke::test {
namespace {

using Calls = std::vector<std::string>;

const std::string kDemoSong = MELODECK_SOURCE_DIR "/resources/songs/twinkle.kar";

std::string Tune() {
  std::string text;
  return platform::ReadSetting("tune", text, "Melodeck") == 0 ? text : "(none)";
}

void SetTune(const std::string& text) {
  platform::WriteSetting("tune", text, "Melodeck");
}

class SongLoading : public ScreenTest {
 protected:
  std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = root_ + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

TEST_F(SongLoading, ADemoSongStartsWithTheVersionLineAndTheStoredTune) {
  SetTune("3");
  screen->songRequest = 2;  // the application was waiting for the catalogue
  screen->stopRequested = 1;
  ASSERT_EQ(screen->LoadSong("/cfg/timidity.cfg", kDemoSong), 0);
  EXPECT_EQ(player.Calls(),
            (Calls{"initialize /cfg/timidity.cfg", "setTempo 100", "start " + kDemoSong,
                   "setKeyShift 3"}));
  EXPECT_EQ(screen->songRequest, 0);
  EXPECT_EQ(screen->stopRequested, 0);
  EXPECT_EQ(screen->keyShift, 3);
  ASSERT_NE(screen->Timeline(), nullptr);
  EXPECT_EQ(screen->Timeline()->Syllables()[0].text,
            "Melodeck v" + std::to_string(melodeck::kVersionMajor) + "." +
                std::to_string(melodeck::kVersionMinor) + "." +
                std::to_string(melodeck::kVersionPatch));
  EXPECT_EQ(IndexOf(screen->nextSyllable), 0);
  EXPECT_EQ(IndexOf(screen->firstVisible), 0);
}

TEST_F(SongLoading, ASongThatCannotBeReadLeavesNothingLoadedOrRunning) {
  const std::string notMidi = WriteFile("not-midi.kar", {'R', 'I', 'F', 'X', 0, 0, 0, 0});
  const std::string empty = WriteFile("empty.kar", {});
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {root_ + "/missing.kar",
       "cannot open song " + root_ + "/missing.kar: No such file or directory\n"},
      {root_, "cannot open song " + root_ + ": Is a directory\n"},
      {notMidi, "song " + notMidi + " is not a MIDI file\n"},
      {empty, "song " + empty + " is not a MIDI file\n"},
  };
  for (const Case& c : cases) {
    player.ClearCalls();
    testing::internal::CaptureStderr();
    EXPECT_EQ(screen->LoadSong("/cfg", c.path), 1) << c.path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    // The player was set up for the song and released again; nothing started.
    EXPECT_EQ(player.Calls(), (Calls{"initialize /cfg", "shutdown"})) << c.path;
    EXPECT_FALSE(player.Initialised());
    EXPECT_EQ(screen->Timeline(), nullptr);
    EXPECT_EQ(screen->DrawFrame(target, 0), 1) << "no song: over at once";
  }
  // Nothing was loaded, so nothing is stored.
  screen->UnloadSong();
  EXPECT_EQ(Tune(), "(none)");
}

TEST_F(SongLoading, ASongWithoutLyricsShowsOnlyTheVersionLine) {
  const std::string path = WriteFile("no-lyrics.mid", EmptySongBytes());
  ASSERT_EQ(screen->LoadSong("/cfg", path), 0);
  ASSERT_EQ(screen->Timeline()->Syllables().size(), 2u);
  EXPECT_EQ(Frame(-1), 0);
  ASSERT_EQ(screen->drawn.size(), 1u);
  EXPECT_EQ(screen->drawn[0].text, melodeck::VersionLine());
  EXPECT_EQ(screen->drawn[0].highlight, 1);
}

TEST_F(SongLoading, UnloadStopsThePlayerThenReleasesItAndStoresTheTune) {
  Load({{"la", 480, 50}});
  player.ClearCalls();
  EXPECT_EQ(screen->UnloadSong(), 0);
  EXPECT_EQ(player.Calls(), (Calls{"stop", "shutdown"}));
  EXPECT_EQ(screen->Timeline(), nullptr);
  EXPECT_EQ(Tune(), "0") << "no tune setting plays untransposed and stores 0";

  // A second unload finds nothing to do and keeps the setting as it is.
  SetTune("7");
  player.ClearCalls();
  EXPECT_EQ(screen->UnloadSong(), 0);
  EXPECT_EQ(player.Calls(), Calls{});
  EXPECT_EQ(Tune(), "7");
}

TEST_F(SongLoading, KeyPressesMoveTheTuneThatUnloadStores) {
  const framework::KeyList keys;
  struct Case {
    std::string stored;  // "(none)": no setting
    int down;
    int up;
    std::string expected;
    std::string sentLast;
  } cases[] = {
      {"(none)", 0, 0, "0", "setKeyShift 0"},
      {"0", 5, 0, "5", "setKeyShift 5"},
      {"0", 12, 0, "12", "setKeyShift 12"},
      {"0", 200, 0, "12", "setKeyShift 12"},  // an octave at most, as in Setup
      {"3", 0, 2, "1", "setKeyShift 1"},
      {"-12", 0, 3, "-12", "setKeyShift -12"},
      {"0", 0, 200, "-12", "setKeyShift -12"},
      {"40", 0, 1, "11", "setKeyShift 11"},  // a stored value past the range plays at its end
      {"junk", 1, 0, "1", "setKeyShift 1"},  // unreadable counts as 0
  };
  for (const Case& c : cases) {
    if (c.stored != "(none)") SetTune(c.stored);
    Load({{"la", 480, 50}});
    for (int i = 0; i < c.down; ++i) screen->OnKeyDown(keys.down, keys);
    for (int i = 0; i < c.up; ++i) screen->OnKeyDown(keys.up, keys);
    EXPECT_EQ(player.Calls().back(), c.sentLast) << c.stored;
    screen->UnloadSong();
    EXPECT_EQ(Tune(), c.expected) << c.stored;
  }
}

TEST_F(SongLoading, LoadingOverALoadedSongUnloadsItFirst) {
  const framework::KeyList keys;
  Load({{"la", 480, 50}});
  screen->OnKeyDown(keys.down, keys);
  player.ClearCalls();
  Load({{"li", 480, 50}});
  EXPECT_EQ(player.Calls(),
            (Calls{"stop", "shutdown", "initialize /cfg", "setTempo 100", "start /song.kar",
                   "setKeyShift 1"}));
  EXPECT_EQ(At(2).text, "li");
}

TEST_F(SongLoading, DestroyingTheScreenInMidSongStopsItAndKeepsTheTune) {
  const framework::KeyList keys;
  Load({{"la", 480, 50}});
  screen->OnKeyDown(keys.up, keys);
  player.ClearCalls();
  screen.reset();
  EXPECT_EQ(player.Calls(), (Calls{"stop", "shutdown"}));
  EXPECT_EQ(Tune(), "-1");
}

}  // namespace
}  // namespace karaoke::test

namespace karaoke::test {
namespace {

// Each song keeps the key, tempo and character set the singer chose, by its
// bytes: they come back when it is loaded again, from another file name too.
// A song with nothing kept starts at 100 % and the last key chosen; one
// played without a change keeps nothing. R gives the song its defaults and
// forgets what it kept.
TEST_F(SongLoading, EachSongKeepsWhatTheSingerChose) {
  const framework::KeyList keys;
  const std::string a = WriteFile("a.kar", {'A'});
  const std::string b = WriteFile("b.kar", {'B'});
  const auto load = [&](const std::string& path) {
    player.ClearCalls();
    ASSERT_EQ(screen->LoadTimeline("/cfg", path, MakeTimeline({{"la", 480, 50}})), 0);
  };
  load(a);
  for (int i = 0; i < 2; ++i) screen->OnKeyDown(keys.down, keys);
  for (int i = 0; i < 2; ++i) screen->OnKeyDown(keys.right, keys);
  screen->OnKeyDown(keys.start, keys);

  load(b);  // nothing kept: today's rule
  EXPECT_EQ(screen->keyShift, 2);
  EXPECT_EQ(screen->tempo, 100);
  EXPECT_EQ(screen->fontSetIndex, 0);
  for (int i = 0; i < 5; ++i) screen->OnKeyDown(keys.up, keys);

  std::filesystem::rename(a, root_ + "/renamed.kar");
  load(root_ + "/renamed.kar");
  EXPECT_EQ(screen->keyShift, 2);
  EXPECT_EQ(screen->tempo, 110);
  EXPECT_EQ(screen->fontSetIndex, 1);
  EXPECT_EQ(player.Calls(), (Calls{"stop", "shutdown", "initialize /cfg", "setTempo 110",
                                   "start " + root_ + "/renamed.kar", "setKeyShift 2"}));

  const std::string c = WriteFile("c.kar", {'C'});
  load(c);  // the last key chosen was B's, not the one A kept
  EXPECT_EQ(screen->keyShift, -3);
  EXPECT_EQ(screen->tempo, 100);
  load(c);  // played without a change: nothing kept
  EXPECT_EQ(platform::SongMemory().Songs().size(), 2u);

  load(root_ + "/renamed.kar");
  player.ClearCalls();
  screen->OnKeyDown(host::VK_R, keys);
  EXPECT_EQ(player.Calls(), (Calls{"setKeyShift 0", "setTempo 100"}));
  EXPECT_EQ(screen->fontSetIndex, 0);
  EXPECT_EQ(platform::SongMemory().Songs().size(), 1u);
  screen->UnloadSong();
  EXPECT_EQ(Tune(), "0");
  load(root_ + "/renamed.kar");
  EXPECT_EQ(screen->tempo, 100);
  EXPECT_EQ(screen->keyShift, 0);
}

}  // namespace
}  // namespace karaoke::test
