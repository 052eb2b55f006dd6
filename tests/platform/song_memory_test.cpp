#include "platform/song_memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/platform_fixture.h"

namespace platform {
namespace {

class SongMemoryTest : public TemporaryXdg {
 protected:
  std::string Hash(int n) { return SongHash(Bytes("song " + std::to_string(n))); }
  static std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
  }
  std::string FileText() {
    std::ifstream in(memory.path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  SongMemory memory;
};

TEST_F(SongMemoryTest, HashesTellSongsApartByTheirBytes) {
  EXPECT_EQ(SongHash(Bytes("MThd")), SongHash(Bytes("MThd")));
  EXPECT_NE(SongHash(Bytes("MThd")), SongHash(Bytes("MThe")));
  // Trailing zero bytes change the hash too (the length is part of it).
  EXPECT_NE(SongHash(Bytes("")), SongHash(std::vector<std::uint8_t>{0}));
  EXPECT_EQ(SongHash(Bytes("")).size(), 16u);

  const std::string path = root_ + "/a.kar";
  std::ofstream(path) << "song 1";
  EXPECT_EQ(SongFileHash(path), Hash(1));
  EXPECT_EQ(SongFileHash(root_ + "/missing.kar"), std::nullopt);
}

// Settings come back from another store object (another run) in the
// settings folder; forgetting drops them; an unknown song has none.
TEST_F(SongMemoryTest, SettingsComeBackUntilForgotten) {
  SongSettings settings;
  settings.key = -3;
  settings.tempo = 85;
  settings.guide = 2;
  settings.characterSet = 1;
  settings.mixer = "4:m,10:-6";
  ASSERT_TRUE(memory.Remember(Hash(1), settings));
  ASSERT_TRUE(memory.Remember(Hash(2), SongSettings{}));
  EXPECT_EQ(memory.path(), root_ + "/config/melodeck/songs.txt");

  SongMemory later;
  EXPECT_EQ(later.Recall(Hash(1)), settings);
  EXPECT_EQ(later.Recall(Hash(2)), SongSettings{});
  EXPECT_EQ(later.Recall(Hash(3)), std::nullopt);
  // The mixer's text cannot break a line.
  settings.mixer = "a\tb\nc";
  ASSERT_TRUE(memory.Remember(Hash(1), settings));
  EXPECT_EQ(later.Recall(Hash(1))->mixer, "abc");

  ASSERT_TRUE(later.Forget(Hash(1)));
  EXPECT_EQ(memory.Recall(Hash(1)), std::nullopt);
  EXPECT_EQ(memory.Songs(), std::vector<std::string>{Hash(2)});
  struct stat info;
  ASSERT_EQ(::stat(memory.path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// At most kMaxSongs: the least recently played is dropped, and playing a
// song again makes it the most recent.
TEST_F(SongMemoryTest, TheLeastRecentlyPlayedSongsGoFirst) {
  // A full store, written as the store writes it, newest first.
  std::string text = "# melodeck songs 1\n";
  for (std::size_t i = 0; i < SongMemory::kMaxSongs; ++i) {
    text += Hash(static_cast<int>(i)) + "\t0\t100\t0\t0\t\n";
  }
  ASSERT_TRUE(memory.Remember(Hash(0), SongSettings{}));  // makes the folder
  std::ofstream(memory.path()) << text;

  ASSERT_TRUE(memory.Remember(Hash(9999), SongSettings{1, 90, 0, 0, ""}));  // played again
  ASSERT_TRUE(memory.Remember(Hash(-1), SongSettings{2, 100, 0, 0, ""}));   // a new song
  const std::vector<std::string> songs = memory.Songs();
  ASSERT_EQ(songs.size(), SongMemory::kMaxSongs);
  EXPECT_EQ(songs[0], Hash(-1));
  EXPECT_EQ(songs[1], Hash(9999));
  EXPECT_EQ(songs[2], Hash(0));
  EXPECT_EQ(songs.back(), Hash(9997));  // 9998 was the least recently played
  EXPECT_EQ(memory.Recall(Hash(9998)), std::nullopt);
  EXPECT_EQ(memory.Recall(Hash(9999))->tempo, 90);
}

// Damaged lines are skipped and the rest kept; a damaged file is not an
// error, and the next write leaves a clean one.
TEST_F(SongMemoryTest, DamagedLinesAreSkipped) {
  ASSERT_TRUE(memory.Remember(Hash(1), SongSettings{}));
  std::ofstream(memory.path()) << "# melodeck songs 1\n"
                               << Hash(1) << "\t2\t90\t0\t0\t\n"
                               << "not a line\n"
                               << Hash(2) << "\tx\t90\t0\t0\t\n"        // key not a number
                               << Hash(3) << "\t1\t90\t0\t0\n"          // a field short
                               << "ABCDEF0123456789\t1\t90\t0\t0\t\n"  // not a hash we write
                               << Hash(4) << "\t-1\t120\t1\t0\tm";      // cut off: still whole
  EXPECT_EQ(memory.Songs(), (std::vector<std::string>{Hash(1), Hash(4)}));
  EXPECT_EQ(memory.Recall(Hash(4)), (SongSettings{-1, 120, 1, 0, "m"}));
  ASSERT_TRUE(memory.Remember(Hash(5), SongSettings{}));
  EXPECT_EQ(FileText(), "# melodeck songs 1\n" + Hash(5) + "\t0\t100\t0\t0\t\n" + Hash(1) +
                            "\t2\t90\t0\t0\t\n" + Hash(4) + "\t-1\t120\t1\t0\tm\n");
}

// A store it cannot write says so and keeps what it had.
TEST_F(SongMemoryTest, AFileThatCannotBeWrittenIsLeftAsItWas) {
  SongMemory blocked(root_ + "/not-a-folder/songs.txt");
  std::ofstream(root_ + "/not-a-folder") << "a file where the folder should be";
  EXPECT_FALSE(blocked.Remember(Hash(1), SongSettings{}));
  EXPECT_EQ(blocked.Recall(Hash(1)), std::nullopt);
  EXPECT_FALSE(memory.Remember("not a hash", SongSettings{}));
}

}  // namespace
}  // namespace platform
