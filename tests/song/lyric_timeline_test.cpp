/*
 * Builds Standard MIDI File bytes with the smf builder and checks what LyricTimeline makes of
 * them. It checks the syllable list: the given first text, a "/" line break, then one entry per
 * kept text or lyric event. It also checks each syllable's tick and time in hundredths of a
 * second, the end tick, the tempo map, and whether reading stopped short. Entries and Indices
 * reduce the list to values that EXPECT_EQ can compare and print. Parameterised tables cover which
 * texts are kept and how times add up over tempo changes. The remaining tests feed damaged,
 * cut-off, oddly chunked and format 2 files, and one real file from disk.
 */
#include "song/lyric_timeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/smf_builder.h"

namespace song {
namespace {

using smf::Bytes;
using smf::Smf;
using smf::Track;

// Text and tick of one syllable. The defaulted == lets whole vectors be compared, and operator<<
// below prints them when a comparison fails.
struct Entry {
  std::string text;
  std::int32_t tick;
  bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << "{\"" << e.text << "\", " << e.tick << "}";
}

std::vector<Entry> Entries(const LyricTimeline& timeline) {
  std::vector<Entry> out;
  for (const LyricSyllable& s : timeline.Syllables()) out.push_back({s.text, s.tick});
  return out;
}

// Indices show where the numbering restarts: a restart sets index back to 0.
std::vector<std::int32_t> Indices(const LyricTimeline& timeline) {
  std::vector<std::int32_t> out;
  for (const LyricSyllable& s : timeline.Syllables()) out.push_back(s.index);
  return out;
}

TEST(LyricTimelineTest, FileWithoutTextsHoldsFirstTextAndLineBreak) {
  // Only a note-on and a note-off, with no text events. The note-off at tick 480 sets the end
  // tick.
  Bytes file = Smf({Track().Event(0, 0x90, 60, 100).Event(480, 0x80, 60, 0).End()});
  LyricTimeline timeline(file, "Melodeck 0.1");

  EXPECT_EQ(timeline.isLoaded, 1);
  EXPECT_FALSE(timeline.IsTruncated());
  EXPECT_EQ(timeline.syllableCount, 2u);
  EXPECT_EQ(Entries(timeline), (std::vector<Entry>{{"Melodeck 0.1", 0}, {"/", 0}}));
  EXPECT_EQ(timeline.Syllables()[1].time, 0);
  EXPECT_EQ(timeline.endTick, 480);
  // Smf called without a division writes 480.
  EXPECT_EQ(timeline.division, 480);

  // The display walks the list both ways and writes screenY.
  LyricSyllable* first = timeline.FirstSyllable();
  ASSERT_NE(first, nullptr);
  LyricSyllable* second = timeline.Next(first);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(timeline.Next(second), nullptr);
  EXPECT_EQ(timeline.Prev(second), first);
  EXPECT_EQ(timeline.Prev(first), nullptr);
  // screenY written through the pointer shows up in Syllables(), so the pointers lead into the
  // timeline's own list.
  second->screenY = 120;
  EXPECT_EQ(timeline.Syllables()[1].screenY, 120);
}

TEST(LyricTimelineTest, UnreadableOrForeignFilesAreNotLoaded) {
  // An unreadable path gives no syllables at all, while a readable file that is not MIDI still
  // gets the first text and the line break.
  LyricTimeline missing(std::string("/nonexistent/song.kar"), "v");
  EXPECT_EQ(missing.isLoaded, 0);
  EXPECT_TRUE(missing.Syllables().empty());
  EXPECT_EQ(missing.FirstSyllable(), nullptr);

  const std::string riff = std::string("RIFF\x10\0\0\0WAVEdata", 16);
  Bytes notMidi(riff.begin(), riff.end());
  LyricTimeline foreign(notMidi, "v");
  EXPECT_EQ(foreign.isLoaded, 0);
  EXPECT_EQ(Entries(foreign), (std::vector<Entry>{{"v", 0}, {"/", 0}}));

  // "MThd" with the header cut short is not a song either.
  Bytes shortHeader = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 1};
  // Thirteen bytes, one short of the 14-byte header (4 for the name, 4 for the length, 6 of data);
  // the prefix test below shows 14 is enough to count as loaded.
  EXPECT_EQ(LyricTimeline(shortHeader, "v").isLoaded, 0);
}

struct TextCase {
  const char* name;
  Track track;
  std::vector<std::string> texts;  // after the first text and "/"
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class TextRulesTest : public testing::TestWithParam<TextCase> {};

TEST_P(TextRulesTest, KeepsTheRightTexts) {
  LyricTimeline timeline(Smf({GetParam().track}), "v");
  ASSERT_EQ(timeline.isLoaded, 1);
  std::vector<std::string> texts;
  // Entries from index 2 on, past the first text and the line break.
  for (std::size_t i = 2; i < timeline.Syllables().size(); ++i) {
    texts.push_back(timeline.Syllables()[i].text);
  }
  EXPECT_EQ(texts, GetParam().texts);
}

// Texts starting with "@" are dropped, while "@" inside a text is kept; leading backslash or slash
// marks stay in the text. Carriage returns become "/", a NUL ends the text, meta types other than
// text and lyric are ignored, an empty lyric still makes a syllable, and bytes above 0x7F pass
// through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextRulesTest,
    testing::Values(
        TextCase{"TagsDropped",
                 Track()
                     .Text(0, "@KMIDI KARAOKE FILE")
                     .Lyric(0, "@LENGL")
                     .Text(0, "\\Back")
                     .Text(0, "/Slash")
                     .Lyric(0, "a@b")
                     .End(),
                 {"\\Back", "/Slash", "a@b"}},
        TextCase{"CarriageReturnBecomesSlash", Track().Lyric(0, "one\rtwo\r").End(), {"one/two/"}},
        TextCase{"TextEndsAtNul", Track().Text(0, std::string_view("ab\0cd", 5)).End(), {"ab"}},
        TextCase{"OtherMetaTypesIgnored",
                 Track()
                     .Meta(0, 0x03, "Track name")
                     .Meta(0, 0x06, "Marker")
                     .Meta(0, 0x7F, "sequencer")
                     .Lyric(0, "la")
                     .End(),
                 {"la"}},
        TextCase{"EmptyTextIsAnEmptySyllable", Track().Lyric(0, "").End(), {""}},
        TextCase{"Windows1252BytesKept", Track().Lyric(0, "Fr\xe8re").End(), {"Fr\xe8re"}}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// Of the 300 bytes only the first 255 are kept, so 'A' at position 254 is the last one and 'B' is
// lost. The lyric that follows still sits at tick 10 + 20 = 30, so the other 45 bytes were skipped
// by the event's length. The note-on 5 ticks later puts the end at 35.
TEST(LyricTimelineTest, LongTextKeeps255BytesAndStaysInStep) {
  std::string longText(300, 'x');
  longText[254] = 'A';
  longText[255] = 'B';
  Bytes file = Smf({Track().Text(10, longText).Lyric(20, "next").Event(5, 0x90, 60, 1).End()});
  LyricTimeline timeline(file, "v");

  ASSERT_EQ(timeline.Syllables().size(), 4u);
  const std::string& kept = timeline.Syllables()[2].text;
  EXPECT_EQ(kept.size(), 255u);
  EXPECT_EQ(kept.back(), 'A');
  EXPECT_EQ(timeline.Syllables()[3].text, "next");
  EXPECT_EQ(timeline.Syllables()[3].tick, 30);
  EXPECT_EQ(timeline.endTick, 35);
}

TEST(LyricTimelineTest, RunningStatusCarriesIntoTheNextTrack) {
  // The second track's first event has no status byte: 0x40 0x7F is a note-on
  // only when the first track's 0x91 is still in force.
  Track first = Track().Event(0, 0x91, 60, 100).End();
  // After the running-status note-on, 0x83 0x60 is a delta of 3 * 128 + 96 = 480. Another
  // running-status note-on with velocity 0 follows, then the lyric at 480 + 10 = 490. If the
  // status were reset between tracks, these bytes would be misread and the lyric would not land at
  // tick 490.
  Track second = Track().Raw({0x00, 0x40, 0x7F, 0x83, 0x60, 0x40, 0x00}).Lyric(10, "after").End();
  LyricTimeline timeline(Smf({first, second}), "v");

  EXPECT_EQ(timeline.endTick, 490);
  ASSERT_EQ(timeline.Syllables().size(), 3u);
  EXPECT_EQ(timeline.Syllables()[2].text, "after");
  EXPECT_EQ(timeline.Syllables()[2].tick, 490);
}

TEST(LyricTimelineTest, SystemExclusiveAndEscapesAreSteppedOver) {
  // Both events are skipped by their length byte, 5 and 3, so the lyrics that follow land at ticks
  // 10 and 20.
  Track track = Track()
                    .Raw({0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7})  // GM on
                    .Lyric(10, "one")
                    .Raw({0x00, 0xF7, 0x03, 0x43, 0x12, 0x00})  // escape, 3 bytes
                    .Lyric(10, "two")
                    .End();
  LyricTimeline timeline(Smf({track}), "v");
  EXPECT_EQ(Entries(timeline), (std::vector<Entry>{{"v", 0}, {"/", 0}, {"one", 10}, {"two", 20}}));
}

TEST(LyricTimelineTest, ForeignChunksAreSteppedOverWithoutCountingAsTracks) {
  // One track announced; an unknown chunk whose bytes would read as a lyric
  // event comes first.
  Track junk = Track().Lyric(0, "junk");
  std::memcpy(junk.id, "Junk", 4);
  Track lyrics = Track().Lyric(10, "real").End();
  // Announcing one track means only the chunk after the "Junk" chunk is read as a track. Skipping
  // the foreign chunk by its length still counts as reading the file whole.
  LyricTimeline timeline(Smf({junk, lyrics}, 480, 1), "v");
  EXPECT_EQ(Entries(timeline), (std::vector<Entry>{{"v", 0}, {"/", 0}, {"real", 10}}));
  EXPECT_FALSE(timeline.IsTruncated());

  // Bytes that are no chunk name (a track read out of step) are taken for a
  // track identifier as they are.
  Track odd = Track().Lyric(0, "odd").End();
  std::memcpy(odd.id, "\x00\x01\x02\x03", 4);
  EXPECT_EQ(Entries(LyricTimeline(Smf({odd}), "v")),
            (std::vector<Entry>{{"v", 0}, {"/", 0}, {"odd", 0}}));
}

TEST(LyricTimelineTest, ReadsTheMidiFileInsideARiffFile) {
  Bytes smf = Smf({Track().Lyric(10, "la").End()});
  LyricTimeline timeline(smf::Rmid(smf), "v");
  EXPECT_EQ(timeline.isLoaded, 1);
  EXPECT_EQ(Entries(timeline), (std::vector<Entry>{{"v", 0}, {"/", 0}, {"la", 10}}));

  // Without a "data" chunk there is nothing to read.
  Bytes noData = smf::Rmid(smf);
  // A changed chunk name is no longer found, because the name is matched byte for byte.
  noData[26] = 'D';  // "data" -> "Data"
  EXPECT_EQ(LyricTimeline(noData, "v").isLoaded, 0);
}

TEST(LyricTimelineTest, LaterTrackStartingEarlierRestartsTheList) {
  // The texts sit at ticks 0, 100 and 200. The lyric track's first event at tick 50 comes before
  // the last text, so everything after the first text, the "/" included, is dropped and numbering
  // starts again.
  Track texts = Track().Text(0, "Title").Text(100, "Words by").Text(100, "Someone").End();
  Track lyrics = Track().Lyric(50, "Sing").Lyric(10, "ing").Lyric(10, "/on").End();
  LyricTimeline timeline(Smf({texts, lyrics}), "v");

  EXPECT_EQ(Entries(timeline),
            (std::vector<Entry>{{"v", 0}, {"Sing", 50}, {"ing", 60}, {"/on", 70}}));
  EXPECT_EQ(Indices(timeline), (std::vector<std::int32_t>{0, 0, 1, 2}));
  EXPECT_EQ(timeline.syllableCount, 3u);
}

TEST(LyricTimelineTest, FormatTwoSequencesFollowOneAnother) {
  // The sequences of a format 2 file play one after another, so the second
  // sequence's ticks go on from the end of the first (tick 300), as the
  // synthesizer reports them; format 1 tracks all start at tick 0.
  Track first = Track().Lyric(100, "One").End(200);
  Track second = Track().Lyric(50, "Two").End();
  LyricTimeline sequential(Smf({first, second}, 480, std::nullopt, 2), "v");
  EXPECT_EQ(Entries(sequential),
            (std::vector<Entry>{{"v", 0}, {"/", 0}, {"One", 100}, {"Two", 350}}));

  LyricTimeline parallel(Smf({first, second}, 480, std::nullopt, 1), "v");
  EXPECT_EQ(Entries(parallel), (std::vector<Entry>{{"v", 0}, {"/", 0}, {"One", 100}, {"Two", 50}}));
}

TEST(LyricTimelineTest, RestartOnlyBelowFiftyIndices) {
  // 47 texts leave the counter at 49 (restart); 48 leave it at 50 (kept).
  for (int earlier : {47, 48}) {
    Track texts;
    // The first text at tick 0, the rest 10 ticks apart. With the first text and "/", 47 texts
    // bring the counter to 49.
    for (int i = 0; i < earlier; ++i) texts.Text(i == 0 ? 0 : 10, "t");
    texts.End();
    Track lyrics = Track().Lyric(5, "la").End();
    LyricTimeline timeline(Smf({texts, lyrics}), "v");
    const auto& syllables = timeline.Syllables();
    SCOPED_TRACE(earlier);
    if (earlier == 47) {
      ASSERT_EQ(syllables.size(), 2u);
      EXPECT_EQ(syllables[1].index, 0);
      EXPECT_EQ(timeline.syllableCount, 1u);
    } else {
      // 1 first text + 1 "/" + 48 texts + "la" = 51 syllables, with "la" numbered 50.
      ASSERT_EQ(syllables.size(), 51u);
      EXPECT_EQ(syllables.back().text, "la");
      EXPECT_EQ(syllables.back().index, 50);
      EXPECT_EQ(timeline.syllableCount, 51u);
    }
  }
}

TEST(LyricTimelineTest, EndTickCoversNotesOnEveryChannelAndSyllables) {
  struct Case {
    const char* name;
    std::vector<Track> tracks;
    std::int32_t endTick;
  };
  // A note-on with velocity 0 on channel 16 and a note-off in another track both end a note; a
  // syllable after the last note stretches the end to 10 + 500 = 510. A controller 900 ticks later
  // does not move the end past 10.
  const Case cases[] = {
      {"VelocityZeroNoteOnOnChannel16",
       {Track().Event(0, 0x90, 60, 90).Event(100, 0x9F, 60, 0).End()},
       100},
      {"NoteOffInLaterTrack",
       {Track().Event(10, 0x90, 60, 90).End(), Track().Event(700, 0x85, 60, 0).End()},
       700},
      {"SyllableAfterLastNote", {Track().Event(10, 0x90, 60, 90).Lyric(500, "end").End()}, 510},
      {"ControllersDoNotCount",
       {Track().Event(10, 0x90, 60, 90).Event(900, 0xB0, 7, 100).End()},
       10},
  };
  for (const Case& c : cases) {
    LyricTimeline timeline(Smf(c.tracks), "v");
    EXPECT_EQ(timeline.endTick, c.endTick) << c.name;
    // The closing tempo entry sits right after the end.
    EXPECT_EQ(timeline.Tempos().back().tick, c.endTick + 1) << c.name;
  }
}

struct TimeCase {
  const char* name;
  std::uint16_t division;
  std::vector<Track> tracks;
  // Times are in hundredths of a second, truncated.
  std::vector<std::int32_t> times;  // of the syllables after the first two
};

void PrintTo(const TimeCase& c, std::ostream* os) {
  *os << c.name;
}

class TimesTest : public testing::TestWithParam<TimeCase> {};

TEST_P(TimesTest, AccumulateOverTheTempoMap) {
  // The division goes into the header as is, so the SMPTE cases below can pass it directly.
  LyricTimeline timeline(Smf(GetParam().tracks, GetParam().division), "v");
  ASSERT_EQ(timeline.isLoaded, 1);
  std::vector<std::int32_t> times;
  for (std::size_t i = 2; i < timeline.Syllables().size(); ++i) {
    times.push_back(timeline.Syllables()[i].time);
  }
  EXPECT_EQ(times, GetParam().times);
}

// At the default half second per quarter, division 480 gives 960 ticks a second. In
// ShortTempoIgnored, the text "\x01\x02\x03" is itself a syllable at time 0, which is why two
// times are expected. The one-byte tempo meta that follows it is too short and leaves the default
// tempo in place.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimesTest,
    testing::Values(
        // 960 ticks a second.
        TimeCase{"DefaultTempo", 480, {Track().Lyric(1920, "a").End()}, {200}},
        // 160 ticks a second; 156.25 truncated.
        TimeCase{
            "Division96Tempo600000", 96, {Track().Tempo(0, 600000).Lyric(250, "a").End()}, {156}},
        // 960 ticks at 0.5 s per quarter (1 s), then 960 at 0.4 s (0.8 s):
        // 180, where converting at the last tempo alone would give 160.
        TimeCase{"TempoIncreaseAccumulates",
                 480,
                 {Track().Tempo(960, 400000).End(),
                  Track().Lyric(900, "a").Lyric(60, "b").Lyric(960, "c").End()},
                 {93, 100, 180}},
        // Tempo events in a later track still count, sorted by tick.
        TimeCase{"TempoInLyricTrack",
                 480,
                 {Track().Lyric(960, "a").Tempo(0, 1000000).Lyric(480, "b").End()},
                 {100, 200}},
        // Of two tempos at one tick the later one holds.
        TimeCase{"LaterTempoAtSameTickWins",
                 480,
                 {Track().Tempo(0, 1000000).Tempo(0, 250000).Lyric(960, "a").End()},
                 {50}},
        // A tempo of 0 or with too few bytes leaves the tempo in force.
        TimeCase{"ZeroTempoIgnored", 480, {Track().Tempo(0, 0).Lyric(960, "a").End()}, {100}},
        TimeCase{"ShortTempoIgnored",
                 480,
                 {Track().Text(0, "\x01\x02\x03").Meta(0, 0x51, "\x07").Lyric(960, "a").End()},
                 {0, 100}},
        // Division 0: times as for 480 ticks per quarter.
        TimeCase{"DivisionZero", 0, {Track().Lyric(960, "a").End()}, {100}},
        // SMPTE: 25 frames x 40 ticks = 1000 ticks a second; tempo plays no part.
        TimeCase{"Smpte25", 0xE728, {Track().Tempo(0, 250000).Lyric(2500, "a").End()}, {250}},
        // 29.97 frames x 100 ticks = 2997 ticks a second.
        TimeCase{"Smpte2997", 0xE364, {Track().Lyric(2997, "a").End()}, {100}},
        TimeCase{"SmpteZeroTicksPerFrame", 0xE700, {Track().Lyric(960, "a").End()}, {100}}),
    [](const testing::TestParamInfo<TimeCase>& info) { return info.param.name; });

TEST(LyricTimelineTest, TimesNeverGoBackwardsOverTempoChanges) {
  // A song that speeds up and slows down, syllables every 120 ticks.
  Track tempos =
      Track().Tempo(0, 800000).Tempo(1000, 300000).Tempo(700, 1200000).Tempo(50, 200000).End();
  Track lyrics;
  for (int i = 0; i < 40; ++i) lyrics.Lyric(120, "la");
  lyrics.End();
  LyricTimeline timeline(Smf({tempos, lyrics}, 192), "v");
  const auto& syllables = timeline.Syllables();
  ASSERT_EQ(syllables.size(), 42u);
  // Each step of 120 ticks must add time or none, even where a tempo change falls between two
  // syllables.
  for (std::size_t i = 1; i < syllables.size(); ++i) {
    EXPECT_LE(syllables[i - 1].time, syllables[i].time) << "at syllable " << i;
  }
  // Checked by hand: 1000 ticks at 0.8 s, 700 at 0.3 s, 50 at 1.2 s, 3050 at
  // 0.2 s per 192 ticks = 4.1667 + 1.09375 + 0.3125 + 3.1771 s.
  EXPECT_EQ(syllables.back().tick, 4800);
  EXPECT_EQ(syllables.back().time, 875);
}

TEST(LyricTimelineTest, EveryPrefixOfAFileLoadsWhatItHolds) {
  Bytes file = Smf({Track()
                        .Tempo(0, 400000)
                        .Text(0, "@TTitle")
                        .Lyric(10, "one")
                        .Raw({0x00, 0xF0, 0x02, 0x01, 0xF7})
                        .Event(5, 0x90, 64, 80)
                        .Lyric(20, "two\rthree")
                        .End(),
                    Track().Lyric(40, "four").Event(4, 0xC0, 3, 0).End()});
  LyricTimeline whole(file, "v");
  ASSERT_EQ(whole.isLoaded, 1);
  ASSERT_FALSE(whole.IsTruncated());
  const std::vector<Entry> all = Entries(whole);
  // "@TTitle" is a dropped tag, so the five entries are the first text, "/", "one", "two/three"
  // and "four".
  ASSERT_EQ(all.size(), 5u);

  std::size_t previous = 0;
  // Every length short of the whole file. Below 14 bytes there is no full header and nothing
  // loads; from 14 on the song loads but reports that it was cut short.
  for (std::size_t length = 0; length < file.size(); ++length) {
    Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
    LyricTimeline timeline(prefix, "v");
    SCOPED_TRACE(length);
    EXPECT_EQ(timeline.isLoaded, length >= 14 ? 1 : 0);
    if (length >= 14) {
      EXPECT_TRUE(timeline.IsTruncated());
    }
    // What was read whole is kept, nothing else appears.
    std::vector<Entry> got = Entries(timeline);
    ASSERT_LE(got.size(), all.size());
    // Each prefix's list must be the start of the full list and must never shrink as the prefix
    // grows, so an event cut in half adds nothing.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin()));
    EXPECT_GE(got.size(), previous);
    previous = got.size();
  }
}

TEST(LyricTimelineTest, HostileLengthsEndAtTheEndOfTheStream) {
  Track hugeChunk = Track().Lyric(0, "kept").Lyric(0, "also");
  // No End event and a chunk length far past the file: both lyrics are read before the bytes run
  // out, and the load is cut short.
  hugeChunk.length = 0xFFFFFFFFu;
  // A five-byte length reaching far past the end of the file: only "kept" survives.
  Track hugeMeta = Track().Lyric(0, "kept").Raw({0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F});
  // A delta time of twelve continuation bytes: far beyond any MIDI quantity.
  Track hugeDelta = Track()
                        .Lyric(0, "kept")
                        .Raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0x7F, 0x90, 60, 1})
                        .Lyric(0, "late")
                        .End();
  struct Case {
    const char* name;
    Bytes file;
    std::size_t syllables;
    bool truncated;
  };
  // Only the huge delta leaves the file read to its end. The reader gets past the twelve-byte
  // delta and still finds "late" after it; every other case stops short. In all cases the ticks
  // and times stay non-negative, and the tempo map reaches past the end tick.
  const Case cases[] = {
      {"ChunkLength4G", Smf({hugeChunk}), 4, true},
      {"MetaLengthBeyondFile", Smf({hugeMeta}), 3, true},
      {"TrackCount65535", Smf({Track().Lyric(0, "kept").End()}, 480, 0xFFFF), 3, true},
      {"HugeDeltaTime", Smf({hugeDelta}), 4, false},
      {"SysexWithoutEnd", Smf({Track().Lyric(0, "kept").Raw({0x00, 0xF0, 1, 2, 3})}), 3, true},
  };
  for (const Case& c : cases) {
    LyricTimeline timeline(c.file, "v");
    EXPECT_EQ(timeline.isLoaded, 1) << c.name;
    EXPECT_EQ(timeline.IsTruncated(), c.truncated) << c.name;
    EXPECT_EQ(timeline.Syllables().size(), c.syllables) << c.name;
    EXPECT_EQ(timeline.Syllables()[2].text, "kept") << c.name;
    for (const LyricSyllable& s : timeline.Syllables()) {
      EXPECT_GE(s.tick, 0) << c.name;
      EXPECT_GE(s.time, 0) << c.name;
    }
    EXPECT_GT(timeline.Tempos().back().tick, timeline.endTick) << c.name;
  }
}

// Reads a song from the source tree's resources through the path constructor rather than from
// bytes.
TEST(LyricTimelineTest, ReadsFromAFile) {
  const std::string path = std::string(MELODECK_SOURCE_DIR) + "/resources/songs/twinkle.kar";
  LyricTimeline timeline(path, "Melodeck 0.1");
  ASSERT_EQ(timeline.isLoaded, 1);
  EXPECT_FALSE(timeline.IsTruncated());
  const auto& syllables = timeline.Syllables();
  ASSERT_EQ(syllables.size(), 44u);
  EXPECT_EQ(syllables[0].text, "Melodeck 0.1");
  EXPECT_EQ(syllables[2].text, "\\Twin");
  EXPECT_EQ(syllables.back().text, " are!");
  // The closing ritardando stretches the last syllables.
  std::int32_t firstStep = syllables[3].time - syllables[2].time;
  std::int32_t lastStep = syllables[43].time - syllables[42].time;
  EXPECT_GT(lastStep, firstStep);
}

}  // namespace
}  // namespace song
