/*
 * Checks that ReadMidiFile turns Standard MIDI File bytes, raw or inside a RIFF RMID wrapper, into
 * one merged list of MidiEvents that keeps ticks as read and derives sample times from the tempo
 * map. Each test builds a file in memory with the smf helpers and reads it through Read, at 1000
 * Hz unless a test says otherwise, so sample counts read as milliseconds. Of and Keys then pick
 * out events by type. The cases cover running status, channel decoding, tempo and division
 * handling, lead-in removal, format 2 sequencing, cut-short and hostile input, capped long gaps,
 * refusal of songs over 4 hours, and a corpus on disk.
 */
#include "synth/midi_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "synth/synthesizer.h"
#include "tests/support/corpus.h"
#include "tests/support/smf_builder.h"

namespace synth {
namespace {

using namespace smf;

// Wraps the bytes in an in-memory source. The default rate of 1000 makes one sample one
// millisecond, so the expected times below are plain millisecond counts.
host::Result<MidiSong> Read(const Bytes& bytes, std::int32_t rate = 1000) {
  song::ByteSource source = song::ByteSource::FromMemory(bytes);
  return ReadMidiFile(source, rate);
}

// Copies the events of one type, keeping song order, so indexes in the tests count only that type.
std::vector<MidiEvent> Of(const MidiSong& song, MidiEventType type) {
  std::vector<MidiEvent> out;
  for (const MidiEvent& e : song.events) {
    if (e.type == type) {
      out.push_back(e);
    }
  }
  return out;
}

// Keys of the note-ons that sound (velocity above 0).
std::vector<int> Keys(const MidiSong& song) {
  std::vector<int> keys;
  for (const MidiEvent& e : Of(song, MidiEventType::NoteOn)) {
    if (e.b > 0) {
      keys.push_back(e.a);
    }
  }
  return keys;
}

// Running status set by the first note-on must carry over a text meta event, a sysex and an
// escaped sysex. Of the five note-ons, the velocity-0 one on key 65 stays a NoteOn and only Keys
// drops it. The last note lands at tick 10 + 5 = 15.
TEST(MidiFile, RunningStatusSurvivesMetaAndSysex) {
  host::Result<MidiSong> song = Read(Smf(0, 96,
                                         {Events({
                                             At(0, {0x90, 60, 100}),
                                             At(10, {62, 100}),                 // running status
                                             At(0, {0xFF, 0x01, 2, 'h', 'i'}),  // text meta
                                             At(0, {64, 100}),                  // still running
                                             At(0, {0xF0, 3, 0x7E, 0x09, 0xF7}),
                                             At(0, {65, 0}),          // after sysex: velocity 0
                                             At(0, {0xF7, 1, 0x00}),  // escaped sysex
                                             At(5, {67, 90}),
                                         })}));
  ASSERT_TRUE(song.ok()) << song.error();
  auto notes = Of(*song, MidiEventType::NoteOn);
  ASSERT_EQ(notes.size(), 5u);
  EXPECT_EQ(Keys(*song), (std::vector<int>{60, 62, 64, 67}));
  EXPECT_EQ(notes[3].a, 65);
  EXPECT_EQ(notes[1].tick, 10);
  EXPECT_EQ(notes[3].b, 0);
  EXPECT_EQ(notes[4].tick, 15);
}

// Every status byte names channel 3, so each decoded event must report channel 3. The bytes F1, F2
// and F8 produce no events, and the list ends with the EndOfSong marker.
TEST(MidiFile, DecodesEveryChannelMessageAndSkipsSystemCommonBytes) {
  host::Result<MidiSong> song =
      Read(Smf(0, 96,
               {Events({
                   At(0, {0xC3, 0x85}),        // program: one data byte, top bit dropped
                   At(0, {0xF1, 0x10}),        // system common bytes that do not belong
                   At(0, {0xF2, 0x01, 0x02}),  // in a file: skipped with their data
                   At(0, {0xF8}),
                   At(0, {0xD3, 0x22}),  // channel pressure
                   At(0, {0xE3, 0x01, 0x40}),
                   At(0, {0xB3, 0x07, 0x64}),
                   At(0, {0xA3, 0x3C, 0x11}),
                   At(0, {0x93, 0x3C, 0x50}),
                   At(1, {0x83, 0x3C, 0x00}),
               })}));
  ASSERT_TRUE(song.ok()) << song.error();
  struct Want {
    MidiEventType type;
    int a, b;
  };
  // Pitch bend keeps its two data bytes as read, the first in a and the second in b. One-byte
  // messages leave b at 0.
  const Want want[] = {
      {MidiEventType::Program, 0x05, 0},        {MidiEventType::ChannelPressure, 0x22, 0},
      {MidiEventType::PitchBend, 0x01, 0x40},   {MidiEventType::Control, 0x07, 0x64},
      {MidiEventType::KeyPressure, 0x3C, 0x11}, {MidiEventType::NoteOn, 0x3C, 0x50},
      {MidiEventType::NoteOff, 0x3C, 0x00},     {MidiEventType::EndOfSong, 0, 0}};
  ASSERT_EQ(song->events.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(song->events[i].type, want[i].type);
    EXPECT_EQ(song->events[i].a, want[i].a);
    EXPECT_EQ(song->events[i].b, want[i].b);
    if (want[i].type != MidiEventType::EndOfSong) {
      EXPECT_EQ(song->events[i].channel, 3);
    }
  }
}

TEST(MidiFile, SampleTimesFollowTheTempoMapOfAllTracks) {
  // 100 ticks per quarter at 1000 Hz: 500 samples per quarter at 120 bpm.
  // The tempo change lives in the first track and applies to the second.
  // A zero tempo at 300 is ignored.
  host::Result<MidiSong> song =
      Read(Smf(1, 100,
               {Events({At(0, Tempo(500000)), At(100, Tempo(250000)), At(200, Tempo(1000000)),
                        At(100, Tempo(0))}),
                Events({At(0, {0x90, 60, 1}), At(100, {61, 1}), At(100, {62, 1}), At(100, {63, 1}),
                        At(100, {64, 1})})}));
  ASSERT_TRUE(song.ok()) << song.error();
  auto notes = Of(*song, MidiEventType::NoteOn);
  ASSERT_EQ(notes.size(), 5u);
  // Ticks 0→100 at 0.5 s a quarter give 500. The spans 100→200 and 200→300 at 0.25 s add 250 each,
  // reaching 750 and 1000. Then 1 s a quarter up to tick 400 gives 2000.
  const int want[] = {0, 500, 750, 1000, 2000};  // 300 → 400 at 1 s a quarter
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(notes[i].time, want[i]) << "note " << i;
    EXPECT_EQ(notes[i].tick, 100 * i);
  }
  // The tempo event at tick 100 sorts before the note at the same tick: the
  // first track's events come first among equal ticks.
  EXPECT_EQ(song->events[2].type, MidiEventType::Tempo);
  // Index 2 follows the tempo and the note at tick 0, so the note for key 61 is at index 3.
  EXPECT_EQ(song->events[3].a, 61);
}

TEST(MidiFile, TimeIsAccumulatedExactlyNotRoundedPerEvent) {
  // 1000 notes one tick apart at 96 ppq, 22050 Hz: 76.5625 samples a tick.
  // Rounding each step would lose 560 samples by the end.
  Bytes body = At(0, Tempo(333333));
  Append(body, At(0, {0x90, 60, 1}));
  for (int i = 0; i < 1000; ++i) {
    Append(body, At(1, {60, 1}));
  }
  Append(body, kEndOfTrack);
  host::Result<MidiSong> song = Read(Smf(0, 96, {body}), 22050);
  ASSERT_TRUE(song.ok());
  // The last element is the EndOfSong marker, so the final note sits one before it.
  const MidiEvent& last = song->events[song->events.size() - 2];
  EXPECT_EQ(last.tick, 1000);
  // Exact accumulation gives floor(1000 × 333333 × 22050 / 96e6) = floor(76562.4) = 76562 samples.
  EXPECT_EQ(last.time, static_cast<std::int32_t>(std::floor(1000.0 * 333333 * 22050 / 96e6)));
}

TEST(MidiFile, LeadInSilenceIsDroppedButTicksStayAsRead) {
  // 480 ppq at 1000 Hz: a quarter (480 ticks) is 500 samples.
  host::Result<MidiSong> song =
      Read(Smf(1, 480,
               {Events({At(0, Tempo(500000)), At(1200, {0xFF, 0x01, 1, 'x'})}),
                Events({At(50, {0xC0, 5}), At(910, {0x90, 60, 100}), At(480, {0x80, 60, 0}),
                        At(240, {0x90, 62, 100}), At(10, {0x80, 62, 0})})}));
  ASSERT_TRUE(song.ok());
  const auto& ev = song->events;
  ASSERT_EQ(ev.size(), 7u);  // tempo, program, 2 × (on, off), end
  EXPECT_EQ(ev[1].type, MidiEventType::Program);
  EXPECT_EQ(ev[1].tick, 50);
  // The program change at tick 50 comes before the first note at 960, so it is pulled to time 0
  // along with that note.
  EXPECT_EQ(ev[1].time, 0);
  EXPECT_EQ(ev[2].tick, 960);  // first note
  EXPECT_EQ(ev[2].time, 0);
  // The note-off at 1440 is 480 ticks after the first note, which is 500 samples. The next note-on
  // at 1680 is 720 ticks after it, which is 750.
  EXPECT_EQ(ev[3].time, 500);
  EXPECT_EQ(ev[4].time, 750);
  // This note-off at 1690 is 730 ticks after the first note, about 760 samples.
  EXPECT_EQ(ev[5].tick, 1690);
  // The end marker carries the last event's tick and time; the text meta
  // event at 1200 and the end-of-track are not events of the list.
  EXPECT_EQ(ev[6].type, MidiEventType::EndOfSong);
  EXPECT_EQ(ev[6].tick, 1690);
  EXPECT_EQ(ev[6].time, ev[5].time);
}

TEST(MidiFile, SongWithoutNotesHasOnlyTheEndMarkerAtZero) {
  host::Result<MidiSong> song =
      Read(Smf(0, 96, {Events({At(0, {0xB0, 7, 100}), At(500, {0xB0, 10, 64})})}));
  ASSERT_TRUE(song.ok());
  ASSERT_EQ(song->events.size(), 3u);
  // With no note-on in the song, the end marker lands at time 0 while keeping tick 500 as read.
  EXPECT_EQ(song->events[2].time, 0);
  EXPECT_EQ(song->events[2].tick, 500);
}

TEST(MidiFile, FormatTwoSequencesPlayOneAfterAnother) {
  // Each sequence is two quarters long (end-of-track at 192); at 96 ppq,
  // 120 bpm and 1000 Hz a quarter is 500 samples.
  host::Result<MidiSong> song = Read(
      Smf(2, 96,
          {Events({At(0, {0x90, 60, 1}), At(96, {0x80, 60, 0}), At(96, {0xFF, 0x2F, 0})}, false),
           Events({At(0, {0x90, 72, 1}), At(96, {0x80, 72, 0})})}));
  ASSERT_TRUE(song.ok());
  auto notes = Of(*song, MidiEventType::NoteOn);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1].a, 72);
  // The second sequence starts at the first one's end-of-track, tick 192. Its note-on therefore
  // gets tick 192 and time 2 × 500 = 1000.
  EXPECT_EQ(notes[1].tick, 192);
  EXPECT_EQ(notes[1].time, 1000);
}

// A zero division, or an SMPTE division with no ticks per frame, must fall back to 96 ticks a
// quarter at the default tempo. Tick 96 then plays at 500 samples.
TEST(MidiFile, DivisionWithoutTimingNeverDividesByZero) {
  struct Case {
    int division;
    int wantTimeAtTick96;
  };
  // The SMPTE cases put the negative frame rate in the high byte and ticks per frame in the low
  // byte. At 25 fps × 40 ticks, tick 96 is 96 ms. The 29.97 case expects 96096000 / 299700, which
  // integer division makes 320.
  const Case cases[] = {
      {0x0000, 500},                                        // zero: played at 96 ppq
      {0xE700, 500},                                        // SMPTE with 0 ticks per frame: same
      {(0x100 - 25) << 8 | 40, 96},                         // 25 fps × 40 = 1000 ticks a second
      {(0x100 - 29) << 8 | 10, 96 * 1000 * 1001 / 299700},  // 29.97 fps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.division);
    host::Result<MidiSong> song =
        Read(Smf(0, c.division, {Events({At(0, {0x90, 60, 1}), At(96, {0x80, 60, 0})})}));
    ASSERT_TRUE(song.ok());
    EXPECT_EQ(song->events[1].time, c.wantTimeAtTick96);
  }
}

// Wraps the file in RIFF/RMID with an odd-length, padded LIST chunk before the data chunk and a
// DISP chunk after it that claims 1000 bytes it lacks. The note must come through, and the short
// trailing chunk must not mark the song truncated.
TEST(MidiFile, RmidWrapperIsUnpacked) {
  Bytes smf = Smf(0, 96, {Events({At(0, {0x90, 60, 1}), At(96, {0x80, 60, 0})})});
  // Builds a RIFF chunk: four-byte id, then the length little-endian with the low byte first, then
  // the body.
  auto le = [](Bytes id, std::uint32_t n, const Bytes& body) {
    for (int i = 0; i < 4; ++i) {
      id.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    }
    Append(id, body);
    return id;
  };
  Bytes riffBody = {'R', 'M', 'I', 'D'};
  Append(riffBody, le({'L', 'I', 'S', 'T'}, 3, {1, 2, 3, 0}));  // odd length, padded
  Append(riffBody, le({'d', 'a', 't', 'a'}, static_cast<std::uint32_t>(smf.size()), smf));
  Append(riffBody, le({'D', 'I', 'S', 'P'}, 1000, {}));  // cut-short chunk after the data
  host::Result<MidiSong> song =
      Read(le({'R', 'I', 'F', 'F'}, static_cast<std::uint32_t>(riffBody.size()), riffBody));
  ASSERT_TRUE(song.ok()) << song.error();
  EXPECT_EQ(Keys(*song), std::vector<int>{60});
  EXPECT_FALSE(song->truncated);
}

TEST(MidiFile, CutShortFilesKeepWhatWasRead) {
  Bytes whole =
      Smf(1, 96, {Events({At(0, {0x90, 60, 1}), At(96, {0x90, 62, 1}), At(96, {0x90, 64, 1})})});
  // Cut inside the third note-on: the first two remain.
  Bytes cut(whole.begin(), whole.end() - 5);
  host::Result<MidiSong> song = Read(cut);
  ASSERT_TRUE(song.ok()) << song.error();
  EXPECT_TRUE(song->truncated);
  EXPECT_EQ(Keys(*song), (std::vector<int>{60, 62}));
  // The end marker takes the tick of the last intact event, the note-on for key 62 at tick 96.
  EXPECT_EQ(song->events.back().tick, 96);
}

// Each file declares lengths or counts its data cannot back: a track length near 4 GiB, sysex and
// meta lengths of 2^28 - 1, a five-byte delta, a data byte before any status, an unknown chunk
// full of 0x90 bytes, and 65535 tracks. Every case must still read and yield exactly the listed
// keys. For the five-byte delta, the running-status bytes after it therefore give no note.
TEST(MidiFile, HostileLengthsAreBoundedByTheData) {
  struct Case {
    const char* name;
    Bytes file;
    std::vector<int> keys;
  };
  // Format 0, one track, 96 ticks a quarter.
  Bytes header = Chunk("MThd", {0, 0, 0, 1, 0, 96});
  auto with = [&](Bytes tail) {
    Bytes out = header;
    Append(out, tail);
    return out;
  };
  Case cases[] = {
      {"track longer than the file", with(Chunk("MTrk", At(0, {0x90, 60, 1}), 0xFFFFFFF0u)), {60}},
      {"sysex longer than the file",
       with(Chunk("MTrk", Events({At(0, {0x90, 60, 1}), At(0, {0xF0, 0xFF, 0xFF, 0xFF, 0x7F})}))),
       {60}},
      {"meta longer than the file",
       with(Chunk("MTrk", Events({At(0, {0x90, 60, 1}), At(0, {0xFF, 0x05, 0xFF, 0xFF, 0x7F})}))),
       {60}},
      {"five-byte delta",
       with(Chunk("MTrk", Events({At(0, {0x90, 60, 1}), {0x81, 0x81, 0x81, 0x81, 0x01, 0x40, 1}}))),
       {60}},
      {"data byte before any status",
       with(Chunk("MTrk", Events({At(0, {0x40}), At(0, {0x90, 61, 1})}))),
       {61}},
      {"unknown chunk skipped",
       with(Append2(Chunk("XFIH", Bytes(10, 0x90)), Chunk("MTrk", Events({At(0, {0x90, 62, 1})})))),
       {62}},
      {"more tracks declared than present",
       Append2(Chunk("MThd", {0, 1, 0xFF, 0xFF, 0, 96}),
               Chunk("MTrk", Events({At(0, {0x90, 63, 1})}))),
       {63}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::Result<MidiSong> song = Read(c.file);
    ASSERT_TRUE(song.ok()) << song.error();
    EXPECT_EQ(Keys(*song), c.keys);
  }
}

TEST(MidiFile, LongWaitsAreShortenedAndEndlessSongsRefused) {
  // The slowest tempo (16.7 s a quarter) and the longest delta (2^28 - 1
  // ticks at 1 tick a quarter): a stray note 140 years after the music.
  host::Result<MidiSong> stray =
      Read(Smf(0, 1,
               {Events({At(0, Tempo(0xFFFFFF)), At(0, {0x90, 60, 100}), At(3, {0x80, 60, 0}),
                        At(0x0FFFFFFF, {0x90, 62, 100})})}));
  ASSERT_TRUE(stray.ok()) << stray.error();
  ASSERT_EQ(stray->events.size(), 5u);
  // Three quarters at 16777215 µs are 50.331645 s, floored to 50331 samples.
  EXPECT_EQ(stray->events[2].time, 50331);              // 3 quarters of 16.777215 s
  EXPECT_EQ(stray->events[3].time, 50331 + 60 * 1000);  // then 60 s, not 140 years
  EXPECT_EQ(stray->events[3].tick, 0x0FFFFFFF + 3);     // ticks stay as read
  EXPECT_EQ(stray->shortenedGaps, 1);
  // The recorded gap is the unshortened one in whole seconds: 268435455 quarters × 16.777215 s,
  // with integer division.
  EXPECT_EQ(stray->longestGapSeconds, std::int64_t{0x0FFFFFFF} * 0xFFFFFF / 1000000);
  EXPECT_EQ(DescribeShortenedGaps(*stray).rfind("a stretch of 1250", 0), 0u)
      << DescribeShortenedGaps(*stray);

  // Waits of 59 s play as written; 250 of them make a song of over 4 hours.
  Bytes body = At(0, Tempo(1000000));
  for (int i = 0; i < 250; ++i) Append(body, At(59, {0x90, 60, 100}));
  // 250 waits of 59 s total 14750 s, past the 14400 s of 4 hours. None of them exceeds the 60 s
  // cap, so the song is refused rather than shortened.
  host::Result<MidiSong> endless = Read(Smf(0, 1, {Events({body})}));
  EXPECT_FALSE(endless.ok());
  EXPECT_NE(endless.error().find("longer than 4 hours"), std::string::npos) << endless.error();
  // Each note adds four bytes: the one-byte delta 59 plus three bytes of note-on. Cutting 400
  // bytes therefore leaves 150 notes, 8850 s in all.
  body.resize(body.size() - 100 * 4);
  host::Result<MidiSong> long_ = Read(Smf(0, 1, {Events({body})}));
  ASSERT_TRUE(long_.ok()) << long_.error();
  EXPECT_EQ(long_->shortenedGaps, 0);
  // Lead-in removal makes the first note, at tick 59, time 0. The last of 150 notes sits 149 waits
  // later, and the end marker copies its time.
  EXPECT_EQ(long_->events.back().time, 149 * 59 * 1000);
}

// Each input lacks a usable header, a track or an RMID data chunk. Each must fail with a non-empty
// message.
TEST(MidiFile, FilesThatAreNotMidiFailWithAReason) {
  // The declared RIFF size of 4 covers only the form type.
  Bytes riffWave = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  Bytes rmidNoData = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'R', 'M', 'I', 'D'};
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
      {"short header", Chunk("MThd", {0, 0, 0})},
      {"header only", Chunk("MThd", {0, 0, 0, 1, 0, 96})},
      {"no MTrk among the chunks",
       Append2(Chunk("MThd", {0, 0, 0, 1, 0, 96}), Chunk("JUNK", {1, 2}))},
      {"RIFF of another form", riffWave},
      {"RMID without data", rmidNoData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::Result<MidiSong> song = Read(c.file);
    EXPECT_FALSE(song.ok());
    EXPECT_FALSE(song.error().empty());
  }
}

// Reads every non-.txt file under the midi corpus folder at 22050 Hz, and skips the test when the
// folder is absent. Files in a folder named not-midi must fail. All others must load with
// EndOfSong last and times never decreasing, named files get extra checks, and more than 20 must
// load.
TEST(MidiFile, CorpusFilesLoadOrFailCleanly) {
  const std::filesystem::path root = support::CorpusFolder("midi");
  if (!std::filesystem::is_directory(root)) {
    GTEST_SKIP() << "no MIDI corpus at " << root;
  }
  int loaded = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.ends_with(".txt")) {
      continue;
    }
    SCOPED_TRACE(name);
    song::ByteSource source = song::ByteSource::FromFile(entry.path().string());
    host::Result<MidiSong> song = ReadMidiFile(source, 22050);
    if (entry.path().parent_path().filename() == "not-midi") {
      EXPECT_FALSE(song.ok());
      continue;
    }
    ASSERT_TRUE(song.ok()) << song.error();
    ++loaded;
    ASSERT_FALSE(song->events.empty());
    EXPECT_EQ(song->events.back().type, MidiEventType::EndOfSong);
    for (std::size_t i = 1; i < song->events.size(); ++i) {
      ASSERT_LE(song->events[i - 1].time, song->events[i].time) << "event " << i;
    }
    if (name == "jazz-test-running-status-metaevent.mid" ||
        name == "jazz-test-running-status-sysex.mid" ||
        name == "jazz-test-illegal-message-all.mid") {
      // Each narrates "You must hear a C-Major scale."
      EXPECT_EQ(Keys(*song), (std::vector<int>{60, 62, 64, 65, 67, 69, 71, 72}));
    }
    if (name == "midly-PiDamaged.mid" || name == "jazz-test-corrupt-file-missing-byte.mid") {
      EXPECT_TRUE(song->truncated);
      EXPECT_GT(Keys(*song).size(), 0u);
    }
    if (name == "jazz-test-2-tracks-type-2.mid") {
      // "Two scales in two tracks must play sequentially."
      auto notes = Of(*song, MidiEventType::NoteOn);
      ASSERT_EQ(notes.size(), 16u);
      // The ninth note-on opens the second scale: it is on channel 1 and comes after the first
      // scale's last note.
      EXPECT_EQ(notes[8].channel, 1);
      EXPECT_GT(notes[8].time, notes[7].time);
    }
    if (name == "midly-Beethoven.rmi") {
      EXPECT_GT(Keys(*song).size(), 1000u);
    }
  }
  EXPECT_GT(loaded, 20);
}

}  // namespace
}  // namespace synth
