/*
 * Checks the text dump of a lyric timeline. The dump opens with a summary line giving the load
 * state, syllable count, end tick and division. One tab-separated line follows for each syllable,
 * with its index, tick, time and text, and the text is escaped so that only printable ASCII
 * appears.
 */
#include "song/lyric_listing.h"

#include <gtest/gtest.h>

#include "tests/support/smf_builder.h"

namespace song {
namespace {

TEST(LyricListingTest, EscapesEverythingButPrintableAscii) {
  const std::pair<std::string, std::string> cases[] = {
      {" az~!", " az~!"},
      {"\\Back", "\\\\Back"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\t\n\x1f", "\\x09\\x0a\\x1f"},
      {"\x7f\x80\xe8\xff", "\\x7f\\x80\\xe8\\xff"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(EscapeLyricText(text), escaped);
}

TEST(LyricListingTest, SummaryThenOneLinePerSyllable) {
  // The lyric text begins with a backslash and ends in a byte above 0x7F, so both escapes show in
  // the listing.
  smf::Bytes file = smf::Smf({smf::Track().Lyric(960, "\\La\xe8").End()}, 480);
  LyricTimeline timeline(file, "Melodeck 0.1");
  // Division 480 at the default half second per quarter is 960 ticks a second, so tick 960 lists a
  // time of 100 hundredths of a second.
  EXPECT_EQ(ListLyricTimeline(timeline),
            "# loaded=1 count=3 endTick=960 division=480\n"
            "0\t0\t0\tMelodeck 0.1\n"
            "1\t0\t0\t/\n"
            "2\t960\t100\t\\\\La\\xe8\n");
}

}  // namespace
}  // namespace song
