// Where songs come from: file names, natural order, playlists and the folder
// walk (symbolic-link loops, hidden names, unreadable entries).

#include "songshelf/song_sources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace songshelf {
namespace {

namespace fs = std::filesystem;

// Extensions are matched without case on the last dot only. ".kar" counts as a song and "kar" does
// not, while "f.kar.txt" counts as neither.
TEST(SongSources, SongAndPlaylistNamesInAnyCase) {
  const struct {
    const char* name;
    bool song;
    bool playlist;
  } cases[] = {
      {"a.kar", true, false},    {"A.KAR", true, false},     {"b.Mid", true, false},
      {"c.midi", true, false},   {"d.RMI", true, false},     {"e.mp3", false, false},
      {"kar", false, false},     {".kar", true, false},      {"f.kar.txt", false, false},
      {"list.m3u", false, true}, {"LIST.M3U8", false, true}, {"m3u", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSongFileName(c.name), c.song) << c.name;
    EXPECT_EQ(IsPlaylistName(c.name), c.playlist) << c.name;
  }
}

// Digit runs compare by value, so "007" sorts before "8" and "9" before "10". Letters compare
// without case first, and bytes decide only a tie, so "B" (0x42) sorts before "b" (0x62).
TEST(SongSources, NaturalOrderReadsNumbersAsNumbers) {
  const struct {
    const char* a;
    const char* b;
  } ordered[] = {
      {"Song 2.kar", "Song 10.kar"},
      {"song 2.kar", "Song 3.kar"},
      {"a.kar", "B.kar"},
      {"track 007", "track 8"},
      {"x", "x1"},
      {"B", "b"},  // ties bytewise
      {"9", "10"},
      {"abc", "abd"},
  };
  for (const auto& c : ordered) {
    EXPECT_TRUE(NaturalLess(c.a, c.b)) << c.a << " < " << c.b;
    EXPECT_FALSE(NaturalLess(c.b, c.a)) << c.b << " !< " << c.a;
  }
  // The order is strict: a name is never less than itself.
  EXPECT_FALSE(NaturalLess("same", "same"));
}

TEST(SongSources, PlaylistEntries) {
  const std::string text =
      "\xEF\xBB\xBF#EXTM3U\r\n"
      "#EXTINF:123,Singer - Title\r\n"
      "songs/one.kar\r\n"
      "\r\n"
      "  /abs/two.mid  \r\n"
      "..\\win\\three.kar\r\n"
      "file:///music/with%20space.kar\n"
      "file://localhost/music/local.kar\n"
      "file://elsewhere/music/remote.kar\n"
      "http://example.invalid/stream.kar\n"
      "./dots/../four.kar";
  // The BOM, # lines and blank lines are dropped and the edges are trimmed. Backslashes become
  // slashes, and relative paths are joined to "/lists" with dots folded, so "..\win\three.kar"
  // gives "/win/three.kar". file URLs are percent-decoded and kept only with an empty or localhost
  // host, while http entries are dropped. The NUL case passes an explicit length of 50 so its
  // embedded NULs stay in the string.
  EXPECT_EQ(
      ParsePlaylist(text, "/lists"),
      (std::vector<std::string>{"/lists/songs/one.kar", "/abs/two.mid", "/win/three.kar",
                                "/music/with space.kar", "/music/local.kar", "/lists/four.kar"}));
  // An old playlist in Windows-1252: é is the single byte 0xE9.
  EXPECT_EQ(ParsePlaylist("caf\xE9.kar\n", "/m"), (std::vector<std::string>{"/m/café.kar"}));
  // A NUL would end the path early where the system reads it.
  EXPECT_EQ(ParsePlaylist(std::string("/etc/passwd\0.kar\nfile:///etc/passwd%00.kar\nok.kar\n", 50),
                          "/m"),
            (std::vector<std::string>{"/m/ok.kar"}));
}

class SongTree : public ::testing::Test {
 protected:
  // Each test gets its own fresh folder under /tmp, and TearDown removes it with its contents,
  // ignoring errors.
  void SetUp() override {
    char pattern[] = "/tmp/songshelf-sources-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // Missing parent folders are made first. The default content is the 4 bytes "MThd".
  void Touch(const std::string& relative, const std::string& content = "MThd") {
    const fs::path path = fs::path(root_) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
  }
  std::vector<std::string> Relative(const Collected& collected) const {
    std::vector<std::string> names;
    // Each song path is cut after root_ and its slash, which needs every collected path to start
    // with root_.
    for (const Song& song : collected.songs) names.push_back(song.path.substr(root_.size() + 1));
    return names;
  }
  std::string root_;
};

// A folder's files come first in natural order, then its subfolders in natural order, depth first:
// "a" with a/deeper comes before "B". Hidden names and non-song files are left out.
TEST_F(SongTree, WalksFoldersInNaturalOrderFilesFirst) {
  Touch("Song 10.kar");
  Touch("song 2.KAR");
  Touch("notes.txt");
  Touch(".hidden.kar");      // hidden, and AppleDouble files look like this
  Touch(".git/config.mid");  // hidden folders are not walked
  Touch("B/x.midi");
  Touch("a/z.rmi");
  Touch("a/deeper/y.mid");
  const Collected collected = CollectSongs({root_});
  EXPECT_EQ(Relative(collected), (std::vector<std::string>{"song 2.KAR", "Song 10.kar", "a/z.rmi",
                                                           "a/deeper/y.mid", "B/x.midi"}));
  EXPECT_TRUE(collected.problems.empty());
  ASSERT_FALSE(collected.songs.empty());
  EXPECT_EQ(collected.songs[0].fileName, "song 2.KAR");
  ASSERT_TRUE(collected.songs[0].stamp.has_value());
  // A stamp size of 4 matches the 4 bytes that Touch wrote.
  EXPECT_EQ(collected.songs[0].stamp->size, 4u);
}

TEST_F(SongTree, SymbolicLinkLoopsEndAndLinkedSongsCount) {
  Touch("a/one.kar");
  fs::create_directory_symlink(root_, root_ + "/a/back-to-top");  // a loop
  fs::create_directory_symlink(root_ + "/a", root_ + "/b-same-as-a");
  fs::create_symlink(root_ + "/a/one.kar", root_ + "/linked.kar");
  fs::create_symlink(root_ + "/missing.kar", root_ + "/dangling.kar");
  const Collected collected = CollectSongs({root_});
  // The loop back to the top ends, and a/one.kar is not listed again through b-same-as-a.
  // linked.kar is still kept under its own path, and the dangling link is not listed.
  EXPECT_EQ(Relative(collected), (std::vector<std::string>{"linked.kar", "a/one.kar"}));
}

TEST_F(SongTree, PlaylistsAndSongsAreTakenAsGiven) {
  Touch("x/one.kar");
  Touch("two.mid");
  Touch("any name", "MThd");  // a song named by the user is taken whatever its name
  Touch("folder.kar/inside.kar");
  // Only songs from a playlist: not itself, not another playlist, not a
  // system file, not a folder that looks like a song.
  Touch("list.m3u", "x/one.kar\nnot-there.kar\nlist.m3u\n/etc/passwd\nx\ntwo.mid\nfolder.kar\n");
  // Songs come back in the order given, not in natural order. A path named directly is taken
  // whatever its name.
  const Collected collected =
      CollectSongs({root_ + "/any name", root_ + "/list.m3u", root_ + "/nowhere"});
  EXPECT_EQ(Relative(collected), (std::vector<std::string>{"any name", "x/one.kar", "two.mid"}));
  // The five refused entries are reported as two counts for the playlist, 2 not found and 3 passed
  // over, and the missing path gets its own line.
  EXPECT_EQ(
      collected.problems,
      (std::vector<std::string>{"2 songs of playlist " + root_ + "/list.m3u not found",
                                "3 entries of playlist " + root_ +
                                    "/list.m3u passed over: not a song (.kar, .mid, .midi, .rmi)",
                                "no such file or folder: " + root_ + "/nowhere"}));
}

TEST(SongSources, AbsolutePathFoldsDots) {
  // Dots are folded from the text alone and a trailing slash is dropped, while ".." at the root
  // stays "/".
  EXPECT_EQ(AbsolutePath("/a/./b/../c/"), "/a/c");
  EXPECT_EQ(AbsolutePath("/.."), "/");
  // getcwd with a null buffer allocates the result, so it is released with free.
  char* cwd = ::getcwd(nullptr, 0);
  EXPECT_EQ(AbsolutePath("x/y"), std::string(cwd) + "/x/y");
  std::free(cwd);
}

}  // namespace
}  // namespace songshelf
