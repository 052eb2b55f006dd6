// The party queue's logic: fair turns as a table of cases, the host's moves,
// the guests' limits, "previous", and the estimated start times.

#include "songshelf/singer_queue.h"

#include <gtest/gtest.h>

#include <sstream>

namespace songshelf {
namespace {

// Runs a script of steps separated by blanks against a queue:
//   NAME+SONG   NAME adds SONG (a song's path is its label)
//   take        the player takes the first song
//   -NAME       the singer and their songs are removed
//   next:SONG   "Play next" on SONG
//   move:SONG:N SONG dragged to place N
//   rm:SONG     SONG removed
//   off / on    rotation off / on
// and returns the play order afterwards as the songs' labels.
std::string Script(SingerQueue& queue, const std::string& script) {
  // Scans the current play order for the first entry whose path equals the label. An unknown label
  // records a non-fatal failure and hands back 0, so the script goes on and the step's own check
  // reports too.
  auto idOf = [&](const std::string& label) -> std::uint64_t {
    for (const QueueEntry& e : queue.Order())
      if (e.path == label) return e.id;
    ADD_FAILURE() << "no song " << label;
    return 0;
  };
  std::istringstream steps(script);
  std::string step;
  // Steps are split on whitespace, so no name or label may hold a blank. A word from >> is never
  // empty, so step[0] always exists. Prefixes are tried in turn, and any word that matches none is
  // read as an add.
  while (steps >> step) {
    if (step == "take") {
      // The take is stamped at time 0, and only whether a song came back is checked, not which
      // one.
      EXPECT_TRUE(queue.TakeNext(0).has_value()) << script;
    } else if (step == "off" || step == "on") {
      queue.SetRotation(step == "on");
    } else if (step[0] == '-') {
      EXPECT_TRUE(queue.RemoveSinger(step.substr(1))) << step;
    } else if (step.rfind("next:", 0) == 0) {
      EXPECT_TRUE(queue.PlayNext(idOf(step.substr(5)))) << step;
    } else if (step.rfind("rm:", 0) == 0) {
      EXPECT_TRUE(queue.Remove(idOf(step.substr(3)))) << step;
    } else if (step.rfind("move:", 0) == 0) {
      // The last colon splits off the place, so for "move:c1:1" colon is 7, the label is substr(5,
      // 2) = "c1" and the place is "1".
      const auto colon = step.rfind(':');
      EXPECT_TRUE(
          queue.MoveTo(idOf(step.substr(5, colon - 5)), std::stoul(step.substr(colon + 1))));
    } else {
      // The singer is everything before the first '+' and the path everything after, with the
      // remaining Add arguments left empty or zero. A word without '+' gives npos, and npos + 1
      // wraps to 0, so the whole word becomes both singer and path.
      const auto plus = step.find('+');
      EXPECT_TRUE(queue.Add(step.substr(0, plus), step.substr(plus + 1), "", 0, 0).ok()) << step;
    }
  }
  std::string order;
  // Labels are joined by single spaces with none leading, so an empty queue gives an empty string.
  for (const QueueEntry& e : queue.Order()) order += (order.empty() ? "" : " ") + e.path;
  return order;
}

TEST(SingerQueue, FairTurns) {
  const struct {
    const char* what;
    const char* script;
    const char* order;
  } cases[] = {
      {"one song each per round, in joining order", "A+a1 A+a2 B+b1 B+b2 C+c1 C+c2",
       "a1 b1 c1 a2 b2 c2"},
      {"added in any order", "B+b1 A+a1 B+b2 B+b3 A+a2 C+c1", "b1 a1 c1 b2 a2 b3"},
      {"a singer's songs in the order added", "A+a1 A+a2 A+a3 B+b1", "a1 b1 a2 a3"},
      {"a new singer joins at the end of the current round", "A+a1 B+b1 A+a2 B+b2 take C+c1",
       "b1 c1 a2 b2"},
      {"a second song waits for the next round", "A+a1 B+b1 take A+a2", "b1 a2"},
      {"after the round's last singer, a newcomer before the next round",
       "A+a1 B+b1 A+a2 take take C+c1", "c1 a2"},
      {"a singer with no song at their turn waits for the next round",
       "A+a1 B+b1 C+c1 take take take A+a2 C+c2 take take A+a3 B+b2", "a3 b2"},
      {"a singer removed mid-round", "A+a1 B+b1 C+c1 A+a2 B+b2 C+c2 take -B", "c1 a2 c2"},
      {"a removed singer who comes back joins at the end", "A+a1 B+b1 C+c1 -A A+a2", "b1 c1 a2"},
      {"names compared without case or accents", "José+x1 jose+x2 B+b1 JOSE+x3", "x1 b1 x2 x3"},
      {"rotation off: first come, first served", "off A+a1 A+a2 B+b1 A+a3", "a1 a2 b1 a3"},
      {"rotation back on", "off A+a1 A+a2 B+b1 on", "a1 b1 a2"},
      {"play next", "A+a1 B+b1 C+c1 next:c1", "c1 a1 b1"},
      {"a song played next does not use its singer's turn", "A+a1 B+b1 A+a2 next:a2 take", "a1 b1"},
      {"dragged: it and those above keep their places", "A+a1 B+b1 C+c1 move:c1:1 D+d1",
       "a1 c1 b1 d1"},
      {"dragged past the end", "A+a1 B+b1 C+c1 move:a1:9", "b1 c1 a1"},
      {"removed", "A+a1 B+b1 A+a2 rm:b1", "a1 a2"},
  };
  // Each case gets a fresh queue, so nothing carries over. In "joins at the end of the current
  // round", taking a1 leaves B's turn in this round, so C lands after b1 and before the next
  // round's a2 b2.
  for (const auto& c : cases) {
    SingerQueue queue;
    EXPECT_EQ(Script(queue, c.script), c.order) << c.what;
  }
}

TEST(SingerQueue, TakeNextHandsOverInPlayOrderAndKeepsTheHistory) {
  SingerQueue queue;
  Script(queue, "A+a1 A+a2 B+b1");
  int changes = 0;
  // The handler is attached after the script, so the adds made there are not counted.
  queue.onChanged = [&] { ++changes; };
  const std::uint64_t before = queue.revision();
  std::vector<std::string> taken;
  // t starts at 100 and grows by 100 after each song taken. The fourth call, at 400, finds the
  // queue empty and ends the loop, and the 3 changes and revision + 3 show that this empty call
  // neither notifies nor bumps the revision.
  for (std::int64_t t = 100; auto entry = queue.TakeNext(t); t += 100) {
    taken.push_back(entry->path + "@" + std::to_string(queue.nowSinging()->startedAt));
  }
  EXPECT_EQ(taken, (std::vector<std::string>{"a1@100", "b1@200", "a2@300"}));
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(queue.revision(), before + 3);
  ASSERT_EQ(queue.history().size(), 3u);
  EXPECT_EQ(queue.history()[1].entry.singer, "B");
  // After clearing, nothing is singing, and the queue was emptied by the loop, so a further take
  // returns nothing.
  queue.ClearNowSinging();
  EXPECT_FALSE(queue.nowSinging().has_value());
  EXPECT_FALSE(queue.TakeNext(400).has_value());
}

TEST(SingerQueue, PreviousSingsTheSongBeforeAgainAndPutsTheCurrentOneBackOnTop) {
  SingerQueue queue;
  Script(queue, "A+a1 B+b1 C+c1");
  EXPECT_FALSE(queue.TakePrevious(1).has_value());   // nothing sung yet
  queue.TakeNext(10);                                // a1
  EXPECT_FALSE(queue.TakePrevious(11).has_value());  // a1 is the first
  queue.TakeNext(20);                                // b1
  // With b1 singing at 30, going back re-sings a1 and puts b1 back at the front of the order ahead
  // of c1. The history gains a record instead of losing b1's.
  const auto previous = queue.TakePrevious(30);
  ASSERT_TRUE(previous.has_value());
  EXPECT_EQ(previous->path, "a1");
  EXPECT_EQ(queue.nowSinging()->entry.path, "a1");
  std::string order;
  for (const QueueEntry& e : queue.Order()) order += e.path + " ";
  EXPECT_EQ(order, "b1 c1 ");
  EXPECT_EQ(queue.history().size(), 3u);  // a1, b1, a1 again
}

// The limit counts waiting songs per singer with names compared without case, so "Ana", "ana" and
// "ANA" share one count. The refusal names the singer as first given, and a host add goes past the
// limit.
TEST(SingerQueue, GuestsMeetTheLimitAndTheBlockedNamesTheHostDoesNot) {
  SingerQueue queue;
  queue.SetPerSingerLimit(2);
  EXPECT_TRUE(queue.Add("Ana", "s1", "", 0, 0, Requester::Guest).ok());
  EXPECT_TRUE(queue.Add("ana", "s2", "", 0, 0, Requester::Guest).ok());
  const auto third = queue.Add("ANA", "s3", "", 0, 0, Requester::Guest);
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error(), "Ana already has 2 songs waiting");
  EXPECT_TRUE(queue.Add("Ana", "s3", "", 0, 0, Requester::Host).ok());
  // A song taken for the player frees a place.
  queue.TakeNext(0);
  queue.TakeNext(0);
  EXPECT_TRUE(queue.Add("Ana", "s4", "", 0, 0, Requester::Guest).ok());

  // Blocking trims the blanks and ignores case, so "bob" is refused and "BOB" lifts the block; the
  // host is never stopped.
  queue.Block(" Bob ");
  EXPECT_FALSE(queue.Add("bob", "s5", "", 0, 0, Requester::Guest).ok());
  EXPECT_TRUE(queue.Add("Bob", "s5", "", 0, 0, Requester::Host).ok());
  queue.Unblock("BOB");
  EXPECT_TRUE(queue.Add("Bob", "s6", "", 0, 0, Requester::Guest).ok());
}

TEST(SingerQueue, NamesAreCleanedOrRefused) {
  const std::string longest(kMaxSingerCharacters, 'x');
  const struct {
    std::string given;
    std::string kept;  // empty: refused
  } cases[] = {
      {"Ana", "Ana"},
      {"  Ana   Lu  ", "Ana Lu"},
      {"Zoë", "Zoë"},
      {"Катя", "Катя"},
      {longest, longest},
      {longest + "x", ""},
      {std::string(20, '\0') + "a", ""},
      {"", ""},
      {"   ", ""},
      {"A\nB", ""},
      {"A\x1b[2JB", ""},
      {"A\xC2\x85"
       "B",
       ""},                                                              // a C1 control
      {"Zo\xEB", ""},                                                    // not UTF-8
      {"<img src=x onerror=alert(1)>", "<img src=x onerror=alert(1)>"},  // shown as text by views
  };
  for (const auto& c : cases) {
    const auto name = CleanSingerName(c.given);
    // An empty kept string marks a refusal, so no case can expect an empty name to be accepted.
    if (c.kept.empty()) {
      EXPECT_FALSE(name.ok()) << c.given;
    } else {
      // ASSERT stops here on a refusal, so the value is never read from an error.
      ASSERT_TRUE(name.ok()) << c.given << ": " << name.error();
      EXPECT_EQ(*name, c.kept);
    }
  }
}

TEST(SingerQueue, RenamingKeepsThePlaceAndRefusesAnotherSingersName) {
  SingerQueue queue;
  Script(queue, "A+a1 B+b1 A+a2");
  // "a" finds the singer added as "A". Both of that singer's songs take the new name, and their
  // places 0 and 2 stay as they were.
  EXPECT_TRUE(queue.RenameSinger("a", "Alice").ok());
  EXPECT_EQ(queue.Order()[0].singer, "Alice");
  EXPECT_EQ(queue.Order()[2].singer, "Alice");
  // "b" would name the existing singer B, so the rename is refused, as is renaming a singer who
  // does not exist.
  EXPECT_FALSE(queue.RenameSinger("Alice", "b").ok());
  EXPECT_FALSE(queue.RenameSinger("nobody", "C").ok());
  EXPECT_EQ(queue.SingerNames(), (std::vector<std::string>{"Alice", "B"}));
}

// Starts follow play order a1, b1, a2 with a 15 s gap. a1 starts at 1000 and lasts 90 s, so b1
// starts at 1105. b1's 61'500 ms counts as 62 s in the sums, so a2 starts at 1182. a2's assumed
// length never enters, since it is last.
TEST(SingerQueue, EstimatedStartsFollowThePlayOrder) {
  SingerQueue queue;
  ASSERT_TRUE(queue.Add("A", "a1", "", 90'000, 0).ok());
  ASSERT_TRUE(queue.Add("A", "a2", "", 0, 0).ok());  // unknown: kAssumedSongSeconds
  ASSERT_TRUE(queue.Add("B", "b1", "", 61'500, 0).ok());
  // Nothing sings: the first starts now.
  EXPECT_EQ(queue.EstimatedStarts(1000, 0, 15),
            (std::vector<std::int64_t>{1000, 1000 + 90 + 15, 1000 + 90 + 15 + 62 + 15}));
  queue.TakeNext(1000);  // a1 sings until 1090
  // The song singing ends at 1090, later than now (1010), so the first waiting song, b1, starts at
  // 1090 + 15.
  EXPECT_EQ(queue.EstimatedStarts(1010, 1090, 15),
            (std::vector<std::int64_t>{1105, 1105 + 62 + 15}));
}

}  // namespace
}  // namespace songshelf
