// The files songshelf reads besides songs — a playlist, its title cache — when
// they are not what they seem: a FIFO, a link to /dev/zero, a sparse file of
// 3 GB. Each is refused at once with one line naming it; nothing waits, reads
// forever or takes the file's size in memory.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "songshelf/song_sources.h"
#include "songshelf/title_cache.h"

namespace songshelf {
namespace {

namespace fs = std::filesystem;

class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/songshelf-hostile-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string root_;
};

// What reading one file gives: the lines said about it, and whether anything
// was taken from it.
struct Outcome {
  std::vector<std::string> lines;
  bool tookSomething = false;
};

Outcome ReadPlaylist(const std::string& path) {
  const Collected collected = CollectSongs({path});
  return {collected.problems, !collected.songs.empty()};
}

Outcome ReadCache(const std::string& path) {
  TitleCache cache(path);
  const std::string said = cache.Load();
  return {said.empty() ? std::vector<std::string>{} : std::vector<std::string>{said},
          cache.size() != 0};
}

TEST_F(HostileFiles, APlaylistOrTitleCacheThatIsNoPlainFileIsRefusedAtOnceWithOneLine) {
  const struct {
    const char* what;
    std::function<Outcome(const std::string&)> read;
    std::function<void(const std::string&)> make;
    const char* said;
  } cases[] = {
      {"playlist: a FIFO", ReadPlaylist,
       [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }, "not a song, playlist"},
      {"playlist: a link to /dev/zero", ReadPlaylist,
       [](const std::string& path) { fs::create_symlink("/dev/zero", path); },
       "not a song, playlist"},
      {"playlist: 3 GB that take no room", ReadPlaylist,
       [](const std::string& path) {
         std::ofstream(path) << "/songs/a.kar\n";
         fs::resize_file(path, std::uint64_t{3} << 30);
       },
       "larger than 32 MiB"},
      {"title cache: a FIFO", ReadCache,
       [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }, "not a regular file"},
      {"title cache: a link to /dev/zero", ReadCache,
       [](const std::string& path) { fs::create_symlink("/dev/zero", path); },
       "not a regular file"},
      {"title cache: 3 GB that take no room", ReadCache,
       [](const std::string& path) {
         std::ofstream(path) << "songshelf titles 1\n";
         fs::resize_file(path, std::uint64_t{3} << 30);
       },
       "larger than 64 MiB"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = root_ + "/file" + std::to_string(n++) + ".m3u";
    c.make(path);
    const auto began = std::chrono::steady_clock::now();
    const Outcome outcome = c.read(path);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2)) << c.what;
    EXPECT_FALSE(outcome.tookSomething) << c.what;
    ASSERT_EQ(outcome.lines.size(), 1u) << c.what;
    EXPECT_NE(outcome.lines[0].find(path), std::string::npos) << c.what << ": " << outcome.lines[0];
    EXPECT_NE(outcome.lines[0].find(c.said), std::string::npos)
        << c.what << ": " << outcome.lines[0];
  }
}

}  // namespace
}  // namespace songshelf
