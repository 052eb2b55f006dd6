// What guests may ask: search with the list's folding, the queue as JSON that
// cannot be read as markup, and songs queued by id under the guest rules.

#include "songshelf/guest_desk.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/smf_builder.h"
#include "tests/support/temporary_folder.h"

namespace songshelf {
namespace {

class GuestDeskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<Song> songs;
    // Each titles string holds a title and, after a newline, a detail line. Search is expected to
    // split it into "title" and "detail", and a string with no newline ("Für Elise") gives an
    // empty detail.
    const char* titles[] = {"Frère Jacques\nTraditional", "Für Elise", "Yesterday\nThe Beatles"};
    for (int i = 0; i < 3; ++i) {
      const std::string path = folder_.path() + "/song" + std::to_string(i) + ".kar";
      smf::Track track;
      // A note starts at tick 0 and stops at tick 960, at a tempo of 500000 µs per quarter. The
      // queue test below relies on each song lasting one second.
      track.Meta(0, 0x03, "Song").Tempo(0, 500000).Event(0, 0x90, 60, 90);
      track.Event(960, 0x80, 60, 0).End();
      const smf::Bytes bytes = smf::Smf({track});
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
      Song song;
      song.path = path;
      song.fileName = "song" + std::to_string(i) + ".kar";
      song.titles = titles[i];
      song.titlesKnown = true;
      songs.push_back(song);
    }
    // Ids in the desk's answers follow the order given to Assign: "0", "1" and "2" for the three
    // songs, as the expected Search answers show.
    list_.Assign(std::move(songs));
  }

  // Members are built in declaration order, so list_ and party_ already exist when desk_ is built
  // from them; desk_ must stay declared after both.
  support::TemporaryFolder folder_{"guest-desk"};
  SongList list_;
  Party party_{std::string()};
  GuestDesk desk_{list_, party_};
};

// Every word of a query must match one song's titles or file name, after folding case and accents.
// So "beatles elise" matches nothing, because its two words match different songs. Empty or blank
// queries return an empty list rather than every song.
TEST_F(GuestDeskTest, SearchFoldsCaseAndAccentsAndNamesSongsByIdOnly) {
  const struct {
    const char* query;
    std::string answer;
  } cases[] = {
      {"frere", R"({"songs":[{"id":"0","title":"Frère Jacques","detail":"Traditional"}]})"},
      {"FRÈRE  jac", R"({"songs":[{"id":"0","title":"Frère Jacques","detail":"Traditional"}]})"},
      {"fur", R"({"songs":[{"id":"1","title":"Für Elise","detail":""}]})"},
      {"beatles yesterday", R"({"songs":[{"id":"2","title":"Yesterday","detail":"The Beatles"}]})"},
      {"song1", R"({"songs":[{"id":"1","title":"Für Elise","detail":""}]})"},  // the file name
      {"beatles elise", R"({"songs":[]})"},
      {"", R"({"songs":[]})"},    // no listing of everything
      {"   ", R"({"songs":[]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(desk_.Search(c.query), c.answer) << c.query;
  // "kar" matches every file name, so all three songs come back. Even then the answer must not
  // hold the folder path, because songs are named only by id.
  EXPECT_EQ(desk_.Search("kar").find(folder_.path()), std::string::npos) << "a path is given out";
}

TEST_F(GuestDeskTest, JsonTextCannotBeReadAsMarkupOrBreakTheString) {
  const struct {
    std::string text;
    const char* json;
  } cases[] = {
      {"<img src=x onerror=alert(1)>", R"("\u003cimg src=x onerror=alert(1)\u003e")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nfeed\x01", R"("line\u000afeed\u0001")"},
      {"Tom & Jerry", R"("Tom \u0026 Jerry")"},
      {"\xE2\x80\xA8", R"("\u2028")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"bad \xC3 byte \xFF", R"("bad \ufffd byte \ufffd")"},
      {"\xC0\xAF overlong", R"("\ufffd\ufffd overlong")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},  // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

TEST_F(GuestDeskTest, GuestsQueueByIdWithinTheirLimit) {
  const struct {
    const char* id;
    const char* name;
    int status;
    const char* says;
  } cases[] = {
      {"0", "Ana", 200, R"({"id":1})"},
      {"1", " ana ", 200, R"({"id":2})"},  // the same singer
      {"2", "ANA", 200, R"({"id":3})"},
      {"0", "Ana", 409, "already has 3 songs waiting"},
      {"3", "Bo", 404, "no such song"},
      {"-1", "Bo", 404, "no such song"},
      {"0x1", "Bo", 404, "no such song"},
      {"99999999999999999999", "Bo", 404, "no such song"},
      {"", "Bo", 404, "no such song"},
      {"../etc/passwd", "Bo", 404, "no such song"},
      {"0", "", 400, "cannot be empty"},
      {"0", "123456789012345678901234567890123", 400, "at most 32"},
      {"0", "bell\x07here", 400, "control characters"},
  };
  // Singer names are compared after trimming and folding case, so " ana " and "ANA" are the same
  // singer as "Ana", and the fourth song for that singer gets 409 at the default limit of 3. Ids
  // must be plain decimal indexes into the list; hex, negative, overflowing or path-like ids give
  // 404.
  for (const auto& c : cases) {
    const GuestDesk::Answer answer = desk_.Add(c.id, c.name);
    EXPECT_EQ(answer.status, c.status) << c.id << " " << c.name;
    EXPECT_NE(answer.json.find(c.says), std::string::npos) << answer.json;
  }
  // Only the first three cases succeed.
  EXPECT_EQ(party_.queue().size(), 3u);

  // Blocking also ignores case: blocking "Bo" refuses "bo" with 409, the same status as a singer
  // over the limit.
  party_.queue().Block("Bo");
  EXPECT_EQ(desk_.Add("0", "bo").status, 409);
  // Raising the limit to 4 lets a fourth song from the same singer in.
  party_.queue().SetPerSingerLimit(4);
  EXPECT_EQ(desk_.Add("0", "Ana").status, 200);
  EXPECT_EQ(party_.queue().size(), 4u);
}

TEST_F(GuestDeskTest, TheQueueShowsSingersTitlesAndStartsEscaped) {
  ASSERT_EQ(desk_.Add("0", "<img src=x onerror=alert(1)>").status, 200);
  ASSERT_EQ(desk_.Add("2", "Bo").status, 200);
  // Start times: the first song starts at now, 1000, and the second at 1000 + 1 s of song + 15 s
  // gap = 1016.
  desk_.SetGapSeconds(15);
  const std::string first = desk_.Queue(1000);
  EXPECT_NE(first.find(R"("now":1000,"limit":3,"singing":null,"queue":[{"id":1,)"
                       R"("singer":"\u003cimg src=x onerror=alert(1)\u003e","title":"Song",)"
                       R"("startsAt":1000},{"id":2,"singer":"Bo","title":"Song","startsAt":1016})"),
            std::string::npos)
      << first;
  // No raw '<' may appear anywhere in the answer, not only in the singer's name.
  EXPECT_EQ(first.find('<'), std::string::npos);

  // The song now singing (1 s long, started at 1000) comes first; the rest wait for it.
  ASSERT_TRUE(party_.queue().TakeNext(1000));
  // TakeNext(1000) moves the first entry into "singing", which lists a singer and title but no
  // startsAt. The waiting entry keeps 1016 because the song being sung started at 1000.
  const std::string second = desk_.Queue(1000);
  EXPECT_NE(second.find(R"("singing":{"singer":"\u003cimg src=x onerror=alert(1)\u003e",)"
                        R"("title":"Song"},"queue":[{"id":2,"singer":"Bo","title":"Song",)"
                        R"("startsAt":1016}]})"),
            std::string::npos)
      << second;
}

}  // namespace
}  // namespace songshelf
