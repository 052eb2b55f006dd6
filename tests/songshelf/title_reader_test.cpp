// Reading one song's title lines as the catalogue shows them.
#include "songshelf/title_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/smf_builder.h"

namespace songshelf {
namespace {

std::string WriteSong(const std::string& name, const smf::Bytes& bytes) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Most karaoke files have plain ASCII lyrics, which read as UTF-8 and say
// nothing of the title's accented letters: the title, in Windows-1252 or in
// UTF-8, still reads as written.
TEST(TitleReader, AnAccentedTitleReadsAsWrittenBesideAsciiLyrics) {
  const struct {
    const char* name;
    std::string title;  // the bytes in the file
  } cases[] = {
      {"title-1252.kar", "Fr\xE8re Jacques"},
      {"title-utf8.kar", "Fr\xC3\xA8re Jacques"},
  };
  for (const auto& c : cases) {
    smf::Track words;
    words.Meta(0, 0x03, c.title).Lyric(0, "Are").Lyric(480, " you").Lyric(480, " sleeping").End();
    const std::string path = WriteSong(c.name, smf::Smf({words}));
    const TitleReader::Result result = TitleReader::Read({1, path});
    ASSERT_TRUE(result.ok) << c.name << ": " << result.problem;
    EXPECT_NE(result.titles.find("Frère Jacques"), std::string::npos) << c.name << ": " << result.titles;
  }
}

}  // namespace
}  // namespace songshelf
