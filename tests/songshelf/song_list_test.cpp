// The list as shown: folding for the filter, the filter itself, and next and
// previous at the ends and around hidden songs.

#include "songshelf/song_list.h"

#include <gtest/gtest.h>

#include "songshelf/text_fold.h"

namespace songshelf {
namespace {

TEST(TextFold, FoldsCaseAndAccentsAcrossScripts) {
  const struct {
    const char* text;
    const char* folded;
  } cases[] = {
      {"Für Elise", "fur elise"},
      {"FRÈRE JACQUES", "frere jacques"},
      {"Frère Jacques", "frere jacques"},
      {"Fre\xCC\x80re", "frere"},  // decomposed: e and a combining grave
      {"Straße", "strasse"},
      {"Œuvre Æther", "oeuvre aether"},
      {"Łódź Škoda Ĳssel", "lodz skoda ijssel"},
      {"Ştefan Țară", "stefan tara"},
      {"ΚΑΛΗΜΈΡΑ", "καλημερα"},
      {"ЁЛКА Йошкар", "елка иошкар"},
      {"Катюша", "катюша"},
      {"a×b÷c", "a×b÷c"},
      {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // malformed bytes: U+FFFD each
  };
  for (const auto& c : cases) EXPECT_EQ(FoldForSearch(c.text), c.folded) << c.text;
}

std::vector<Song> Songs(std::initializer_list<std::pair<const char*, const char*>> files) {
  std::vector<Song> songs;
  for (const auto& [name, titles] : files) {
    Song song;
    song.path = std::string("/music/") + name;
    song.fileName = name;
    song.titles = titles;
    song.titlesKnown = true;
    songs.push_back(song);
  }
  return songs;
}

SongList Sample() {
  SongList list;
  list.Assign(Songs({{"a.kar", "Frère Jacques\nTraditional"},
                     {"b.kar", "Oh! Susanna\nStephen Foster"},
                     {"c.mid", ""},
                     {"d.kar", "Twinkle, Twinkle\nTraditional"},
                     {"Katyusha.kar", "Катюша\nБлантер"}}));
  return list;
}

TEST(SongList, FilterMatchesTitlesAndFileNamesWithoutCaseOrAccents) {
  const struct {
    const char* filter;
    std::vector<std::size_t> shown;
  } cases[] = {
      {"", {0, 1, 2, 3, 4}},
      {"   ", {0, 1, 2, 3, 4}},
      {"frere", {0}},
      {"FRÈRE", {0}},
      {"traditional", {0, 3}},
      {"trad twinkle", {3}},  // every word must match
      {"twinkle foster", {}},
      {"c.mid", {2}},  // a file name
      {".kar", {0, 1, 3, 4}},
      {"катюша", {4}},
      {"КАТЮША", {4}},
      {"katyusha", {4}},
      {"jacques\ntraditional", {0}},  // the lines are words, not one text
      {"jacques traditional a.kar", {0}},
  };
  for (const auto& c : cases) {
    SongList list = Sample();
    list.SetFilter(c.filter);
    EXPECT_EQ(list.shown(), c.shown) << "filter \"" << c.filter << "\"";
  }
}

TEST(SongList, SetFilterSaysWhetherTheShownListChanged) {
  SongList list = Sample();
  EXPECT_FALSE(list.SetFilter(""));
  EXPECT_TRUE(list.SetFilter("trad"));
  EXPECT_FALSE(list.SetFilter("TRAD"));   // the same words
  EXPECT_FALSE(list.SetFilter("tradi"));  // other words, the same songs
  EXPECT_EQ(list.filter(), "tradi");
}

TEST(SongList, NextAndPreviousFollowTheListAsShown) {
  const struct {
    const char* filter;
    std::optional<std::size_t> from;
    std::optional<std::size_t> next;
    std::optional<std::size_t> previous;
  } cases[] = {
      {"", 0, 1, std::nullopt},  // the first song has no previous
      {"", 2, 3, 1},
      {"", 4, std::nullopt, 3},      // the last song has no next
      {"trad", 0, 3, std::nullopt},  // hidden songs are passed over
      {"trad", 3, std::nullopt, 0},
      {"trad", 1, 3, 0},  // from a hidden song: its shown neighbours
      {"trad", 4, std::nullopt, 3},
      {"", std::nullopt, 0, 4},  // no song yet: the first, or the last
      {"", 99, 0, 4},            // a song no longer in the list likewise
      {"nothing matches", 2, std::nullopt, std::nullopt},
      {"katyusha", 4, std::nullopt, std::nullopt},  // the only song shown
  };
  for (const auto& c : cases) {
    SongList list = Sample();
    list.SetFilter(c.filter);
    const std::string where = std::string("filter \"") + c.filter + "\" from " +
                              (c.from ? std::to_string(*c.from) : "none");
    EXPECT_EQ(list.Next(c.from), c.next) << where;
    EXPECT_EQ(list.Previous(c.from), c.previous) << where;
  }
}

TEST(SongList, TitlesThatArriveLaterAreFilteredToo) {
  SongList list;
  list.Assign(Songs({{"01.kar", ""}, {"02.kar", ""}}));
  EXPECT_TRUE(list.SetFilter("susanna"));
  EXPECT_TRUE(list.shown().empty());
  EXPECT_TRUE(list.SetTitles(1, "Oh! Susanna"));  // now shown
  EXPECT_EQ(list.shown(), std::vector<std::size_t>{1});
  EXPECT_FALSE(list.SetTitles(0, "Frère Jacques"));  // still hidden
  EXPECT_TRUE(list.at(0).titlesKnown);
  EXPECT_FALSE(list.SetTitles(5, "out of range"));
}

TEST(SongList, TitleLinesDropBlankLinesAndEdges) {
  EXPECT_EQ(TitleLines("Title\n\n  Singer \r\n\n"), (std::vector<std::string>{"Title", "Singer"}));
  EXPECT_TRUE(TitleLines("").empty());
  EXPECT_TRUE(TitleLines("\n \n").empty());
}

}  // namespace
}  // namespace songshelf
