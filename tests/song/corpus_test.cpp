// The song readers over the shared corpus of real and damaged MIDI files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "song/lyric_listing.h"
#include "song/lyric_timeline.h"
#include "song/song_info.h"
#include "tests/support/corpus.h"

namespace song {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void ExpectEveryFileLoadsOrFailsCleanly(const fs::path& midi) {
  SCOPED_TRACE(midi.string());
  int files = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(midi)) {
    // The .txt files beside the songs are expected listings, not inputs.
    if (!entry.is_regular_file() || entry.path().extension() == ".txt") continue;
    ++files;
    const std::string name = fs::relative(entry.path(), midi).string();
    SCOPED_TRACE(name);

    LyricTimeline timeline(entry.path().string(), "FIRST");
    ASSERT_FALSE(timeline.Syllables().empty());
    EXPECT_EQ(timeline.Syllables().front().text, "FIRST");
    // Files directly under midi must load whole; files in a not-midi folder must be refused. Files
    // in other subfolders only have to keep the general rules below.
    const bool plain = entry.path().parent_path() == midi;
    const bool notMidi = entry.path().parent_path().filename() == "not-midi";
    if (notMidi) {
      // Even a refused file yields a syllable list that opens with "FIRST", as checked above.
      EXPECT_EQ(timeline.isLoaded, 0);
    }
    if (plain) {
      EXPECT_EQ(timeline.isLoaded, 1);
      EXPECT_FALSE(timeline.IsTruncated());
    }
    for (const LyricSyllable& s : timeline.Syllables()) {
      EXPECT_GE(s.time, 0);
      EXPECT_LE(s.tick, timeline.endTick);
    }
    if (timeline.isLoaded) {
      // The tempo map of a loaded song ends with an entry one tick past the end.
      EXPECT_EQ(timeline.Tempos().back().tick, timeline.endTick + 1);
    }

    host::Result<std::vector<std::uint8_t>> image = ReadSongImage(entry.path().string());
    ASSERT_TRUE(image);
    std::optional<std::u16string> info = ScanSongInfo(*image);
    if (info) {
      // Song info, when found, is at most 1023 UTF-16 units long.
      EXPECT_LE(info->size(), 1023u);
    }
  }
  // More than ten files must be seen, so a wrong or empty corpus path cannot pass with nothing
  // checked.
  EXPECT_GT(files, 10);
}

TEST(CorpusTest, EveryFileLoadsOrFailsCleanly) {
  for (const support::Corpus& corpus : support::Corpora())
    ExpectEveryFileLoadsOrFailsCleanly(corpus.root / "midi");
}

// Expected listings derived from the same files with another MIDI parser
// (tests/data/song/make_expected.py), first text "FIRST".
TEST(CorpusTest, KaraokeFilesMatchAnIndependentParser) {
  const fs::path expectedDir = fs::path(MELODECK_SOURCE_DIR) / "tests" / "data" / "song";
  for (const support::Corpus& corpus : support::Corpora()) {
    for (const char* name :
         {"jazz-test-karaoke-kar.mid", "mma-twinkle-kar.kar", "mma-twinkle3.mid"}) {
      SCOPED_TRACE((corpus.root / "midi" / name).string());
      LyricTimeline timeline((corpus.root / "midi" / name).string(), "FIRST");
      ASSERT_EQ(timeline.isLoaded, 1);
      std::string listing = ListLyricTimeline(timeline);
      // Drops the "# loaded=…" summary, which the expected listings do not hold, leaving one line
      // per syllable.
      listing.erase(0, listing.find('\n') + 1);  // the summary line
      EXPECT_EQ(listing, ReadText(expectedDir / (std::string(name) + ".txt")));
    }
  }
}

}  // namespace
}  // namespace song
