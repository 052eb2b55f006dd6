// The title cache: kept across runs, invalidated by a changed file, and never
// confused by what it cannot read.

#include "songshelf/title_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/atomic_file.h"
#include "songshelf/song_sources.h"

namespace songshelf {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary root, so the cache file and the song never touch the user's
// real cache.
class TitleCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills the XXXXXX in place, so root_ takes the array after the call, not the literal.
    char pattern[] = "/tmp/songshelf-cache-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The tab in the name checks that a path with a field separator in it survives a save and a
    // load.
    song_ = root_ + "/song\twith tab.kar";
    // Only the size and modification time matter here: StampOf reads them from this file.
    std::ofstream(song_) << "MThd first version";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string CacheFile() const { return root_ + "/cache/melodeck/songshelf-titles"; }
  std::string root_;
  std::string song_;
};

TEST_F(TitleCacheTest, KeepsTitlesAcrossRunsWithAnyCharacters) {
  const FileStamp stamp = *StampOf(song_);
  // Backslash, newline, tab and carriage return are the characters the file format must escape to
  // keep one entry per line.
  const std::string titles = "Title\\with backslash\nLine\twith tab\r\n";
  {
    TitleCache cache(CacheFile());
    cache.Load();
    cache.Store(song_, stamp, titles);
    // Empty titles are kept in memory but not written, which is why the reloaded cache holds one
    // entry.
    cache.Store(root_ + "/no titles.kar", stamp, "");  // gone: left out when saved
    ASSERT_TRUE(cache.Save());
  }
  TitleCache again(CacheFile());
  again.Load();
  EXPECT_EQ(again.Find(song_, stamp), titles);
  EXPECT_EQ(again.size(), 1u);
  struct stat info {};
  ASSERT_EQ(::stat(CacheFile().c_str(), &info), 0);
  // The saved file is readable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(TitleCacheTest, AChangedFileIsAskedAboutAgain) {
  const FileStamp before = *StampOf(song_);
  TitleCache cache(CacheFile());
  cache.Store(song_, before, "Old title");
  ASSERT_TRUE(cache.Save());

  // Each stamp differs from the stored one in a single field, so a miss shows that both fields
  // take part in the match.
  const struct {
    const char* what;
    FileStamp stamp;
  } changes[] = {
      {"size", FileStamp{before.size + 1, before.modifiedNs}},
      {"modification time", FileStamp{before.size, before.modifiedNs + 1}},
  };
  TitleCache loaded(CacheFile());
  loaded.Load();
  for (const auto& c : changes) EXPECT_FALSE(loaded.Find(song_, c.stamp)) << c.what;
  EXPECT_FALSE(loaded.Find(song_ + ".other", before));

  // The real thing: the file rewritten with other content.
  std::ofstream(song_) << "MThd the second, longer version";
  // Rewriting the file gives it a new size, so its fresh stamp no longer matches.
  EXPECT_FALSE(loaded.Find(song_, *StampOf(song_)));
  // Lookup compares against the stamp given, not the file on disk, so the old stamp still finds
  // the old title.
  EXPECT_EQ(loaded.Find(song_, before), "Old title");
}

TEST_F(TitleCacheTest, DamagedLinesAndForeignFilesAreDropped) {
  const FileStamp stamp = *StampOf(song_);
  std::string good = song_;
  // In the cache file the tab in the path is written as backslash and t, as the cache itself
  // stores it.
  good.replace(good.find('\t'), 1, "\\t");
  const std::string sizeText = std::to_string(stamp.size);
  const std::string timeText = std::to_string(stamp.modifiedNs);
  ASSERT_TRUE(host::MakeFolders(root_ + "/cache/melodeck"));
  ASSERT_TRUE(host::WriteFileAtomically(CacheFile(), "songshelf titles 1\n" + good + "\t" +
                                                         sizeText + "\t" + timeText +
                                                         "\tGood\n"
                                                         "/a.kar\tnot a number\t1\tBad size\n"
                                                         "/b.kar\t1\t2\n"  // a field missing
                                                         "/c.kar\t1\t2\tbad escape \\q\n"
                                                         "\t1\t2\tno path\n"));
  TitleCache cache(CacheFile());
  cache.Load();
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.Find(song_, stamp), "Good");

  // A different header line makes Load drop every entry, including those loaded before.
  ASSERT_TRUE(host::WriteFileAtomically(
      CacheFile(), "something else 2\n" + good + "\t" + sizeText + "\t" + timeText + "\tX\n"));
  cache.Load();
  EXPECT_EQ(cache.size(), 0u);
}

TEST_F(TitleCacheTest, DefaultFileFollowsXdgCacheHome) {
  const char* old = std::getenv("XDG_CACHE_HOME");
  const std::string saved = old != nullptr ? old : "";
  const std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  ::setenv("XDG_CACHE_HOME", "/somewhere/cache", 1);
  EXPECT_EQ(TitleCache::DefaultFile(), "/somewhere/cache/melodeck/songshelf-titles");
  ::setenv("XDG_CACHE_HOME", "relative/is/ignored", 1);
  ::setenv("HOME", root_.c_str(), 1);
  EXPECT_EQ(TitleCache::DefaultFile(), root_ + "/.cache/melodeck/songshelf-titles");
  ::setenv("HOME", savedHome.c_str(), 1);
  // The variable is unset again when it was not set before, so later tests see the environment
  // unchanged.
  if (old != nullptr)
    ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace songshelf
