/*
 * Tests ScanSongInfo, which walks a MIDI image, bare or inside a RIFF RMID, and returns its info
 * texts as UTF-16 lines each ending in a line feed, or nothing when the image is not taken for
 * MIDI at all. Cases are built with Smf and Track so each reads as its events, and the limits
 * checked are per-line length, line count, total capacity and cut-off images. ReadSongImage is
 * tested for loading a file into the fixed-size image the scan takes.
 */
#include "song/song_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/code_page.h"
#include "tests/support/smf_builder.h"

namespace song {
namespace {

using smf::Bytes;
using smf::Smf;
using smf::Track;

// The scan's result as UTF-8, for readable comparisons.
std::string Scan(const Bytes& image) {
  // An empty optional becomes "<nothing>", kept apart from an empty string, which means a MIDI
  // image that held no texts.
  std::optional<std::u16string> result = ScanSongInfo(image);
  return result ? host::Utf16ToUtf8(*result) : std::string("<nothing>");
}

TEST(SongInfoTest, TrackNameAndTitleTextsInFileOrder) {
  Bytes file = Smf({Track()
                        .Meta(0, 0x03, "Song track")
                        .Text(0, "@TMy Song")
                        .Text(0, "@TA Singer")
                        .Text(0, "@LENGL")
                        .Event(0, 0x90, 60, 1)
                        .End()});
  // The track name and the two @T texts come through in file order with the tag removed; the @L
  // text and the note add nothing.
  EXPECT_EQ(Scan(file), "Song track\nMy Song\nA Singer\n");
}

TEST(SongInfoTest, LimitsOfOneLine) {
  struct Case {
    const char* name;
    Track track;
    std::string expected;
  };
  const std::string hundred(100, 'n');
  const std::string longTitle(300, 't');
  const Case cases[] = {
      {"NameCutTo79", Track().Meta(0, 0x03, hundred).End(), std::string(79, 'n') + "\n"},
      {"MarkerCounts", Track().Meta(0, 0x06, "Verse").End(), "Verse\n"},
      {"TitleCutTo256", Track().Text(0, "@T" + longTitle).End(), std::string(256, 't') + "\n"},
      {"OtherTagsNothing",
       Track().Text(0, "@KMIDI KARAOKE FILE").Text(0, "@X").Text(0, "@").Text(0, "T@").End(), ""},
      {"LyricAndCopyrightNothing",
       Track().Lyric(0, "@Tnot text").Meta(0, 0x02, "(c)").Meta(0, 0x01, "plain").End(), ""},
      {"TextEndsAtNul", Track().Meta(0, 0x03, std::string("ab\0cd", 5)).End(), "ab\n"},
      {"Windows1252", Track().Text(0, "@TFr\xe8re Jacques").End(), "Frère Jacques\n"},
      // A text is one line, whatever line breaks it holds.
      {"LineBreaksBecomeSpaces", Track().Meta(0, 0x03, "Verse\n1\r\n2").Text(0, "@T\n\n").End(),
       "Verse 1  2\n  \n"},
      // 600 bytes are stepped over whole; the next event is still seen.
      {"LongMetaSkipped", Track().Meta(0, 0x03, std::string(600, 'x')).Meta(0, 0x03, "After").End(),
       "After\n"},
      {"SkipLimitIs511", Track().Meta(0, 0x03, std::string(511, 'x')).Meta(0, 0x06, "Kept").End(),
       "Kept\n"},
  };
  // Each case is the only track of a format-1 file at division 480.
  for (const Case& c : cases) {
    EXPECT_EQ(Scan(Smf({c.track})), c.expected) << c.name;
  }
}

TEST(SongInfoTest, AtMostNineLines) {
  Track track;
  // Odd i gives a name and even i a marker, so both kinds count toward the nine lines; L10 to L12
  // are dropped.
  for (int i = 1; i <= 12; ++i) track.Meta(0, i % 2 ? 0x03 : 0x06, "L" + std::to_string(i));
  EXPECT_EQ(Scan(Smf({track.End()})), "L1\nL2\nL3\nL4\nL5\nL6\nL7\nL8\nL9\n");
}

TEST(SongInfoTest, OnlyTracksOpeningWithAMetaEventAtDeltaZero) {
  Track note = Track().Event(0, 0x90, 60, 1).Meta(0, 0x03, "after note").End();
  Track late = Track().Meta(10, 0x03, "late").End();
  Track stops = Track().Meta(0, 0x03, "first").Event(0, 0xC0, 1, 0).Meta(0, 0x03, "no").End();
  Track good = Track().Meta(0, 0x03, "Last track").End();
  // The note track and the delta-10 track give nothing; the third gives "first" and then stops at
  // the program change, so "no" is never read.
  EXPECT_EQ(Scan(Smf({note, late, stops, good})), "first\nLast track\n");
}

TEST(SongInfoTest, ResultNeverExceedsItsCapacity) {
  // Four 255-character titles fill 1024 characters with their line feeds: the
  // fourth does not fit in 1023 and is dropped whole; a short one still fits.
  Track track;
  // Each title takes 255 characters plus a line feed, 256, so four take 1024, one more than the
  // 1023 allowed.
  for (char c : {'a', 'b', 'c', 'd'}) track.Text(0, "@T" + std::string(255, c));
  track.Text(0, "@Tshort").End();
  std::optional<std::u16string> result = ScanSongInfo(Smf({track}));
  ASSERT_TRUE(result);
  EXPECT_LE(result->size(), 1023u);
  std::string text = host::Utf16ToUtf8(*result);
  EXPECT_EQ(text, std::string(255, 'a') + "\n" + std::string(255, 'b') + "\n" +
                      std::string(255, 'c') + "\nshort\n");
}

TEST(SongInfoTest, ImageCutInsideATextAddsNothingOfIt) {
  Bytes file = Smf({Track().Meta(0, 0x03, "Whole").Meta(0, 0x03, "Cut off here").End()});
  // Find the second name and cut the image in its middle, and right after it.
  const std::string needle = "Cut off here";
  auto at = std::search(file.begin(), file.end(), needle.begin(), needle.end());
  ASSERT_NE(at, file.end());
  // Cutting five bytes into the text leaves "Cut o" under a meta length of 12, so that event is
  // dropped whole.
  Bytes middle(file.begin(), at + 5);
  EXPECT_EQ(Scan(middle), "Whole\n");
  Bytes whole(file.begin(), at + static_cast<std::ptrdiff_t>(needle.size()));
  EXPECT_EQ(Scan(whole), "Whole\nCut off here\n");
  // Every shorter image is scanned without reading past it (ASan watches).
  for (std::size_t n = 0; n <= file.size(); ++n) {
    std::vector<std::uint8_t> exact(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
    std::optional<std::u16string> result = ScanSongInfo(exact);
    EXPECT_EQ(result.has_value(), n >= 4) << n;
  }
}

TEST(SongInfoTest, WhatCountsAsAMidiImage) {
  struct Case {
    const char* name;
    Bytes image;
    std::string expected;
  };
  // A track chunk with no header: length 8, then a name "OK" at delta 0, then a lone delta and a
  // 0xFF that the chunk cuts off.
  Bytes bareTrack = {'M', 'T', 'r', 'k', 0, 0, 0, 8, 0, 0xFF, 0x03, 2, 'O', 'K', 0, 0xFF};
  Bytes hugeChunk = Smf({Track().Meta(0, 0x03, "First").End(), Track().Meta(0, 0x03, "x")});
  // Bytes 18 to 21 follow the 14-byte header and the "MTrk" identifier; all 0xFF make a length of
  // 0xFFFFFFFF, yet "First" is still read.
  hugeChunk[21] = 0xFF;  // the first track's length byte: 0x000000FF -> beyond the image
  hugeChunk[18] = hugeChunk[19] = hugeChunk[20] = 0xFF;
  // Twenty bytes of this RMID end after the "LIST" length, before any "data" chunk, giving
  // nothing.
  const Bytes riffCut = smf::Rmid(Smf({Track().End()}));
  const Case cases[] = {
      {"Empty", {}, "<nothing>"},
      {"ThreeBytes", {'M', 'T', 'h'}, "<nothing>"},
      {"Riff", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, "<nothing>"},
      {"HeaderOnly", {'M', 'T', 'h', 'd'}, ""},
      {"BareTrackChunk", bareTrack, "OK\n"},
      {"RiffRmid", smf::Rmid(Smf({Track().Meta(0, 0x03, "Inside").End()})), "Inside\n"},
      {"RiffRmidCutBeforeData", Bytes(riffCut.begin(), riffCut.begin() + 20), "<nothing>"},
      {"ChunkLengthBeyondImage", hugeChunk, "First\n"},
      {"WrongChunkIdEndsWalk",
       [] {
         Bytes b = Smf({Track().Meta(0, 0x03, "One").End(), Track().Meta(0, 0x03, "Two").End()});
         // The second track's body is 7 bytes of name plus 4 of end, so its identifier starts 11 +
         // 8 = 19 bytes from the end.
         b[b.size() - 4 - 8 - 3 - 4] = 'X';  // "MTrk" of the second track -> "XTrk"
         return b;
       }(),
       "One\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scan(c.image), c.expected) << c.name;
  }
}

TEST(SongInfoTest, DemoSongs) {
  const std::string songs = std::string(MELODECK_SOURCE_DIR) + "/resources/songs/";
  struct Case {
    const char* file;
    std::string expected;
  };
  const Case cases[] = {
      {"twinkle.kar",
       "Twinkle, Twinkle, Little Star\nWords\nTwinkle, Twinkle, Little Star\nTraditional\n"
       "Melody\nBass\nChords\nDrums\n"},
      {"frere-jacques.kar",
       "Frère Jacques\nWords\nFrère Jacques\nChanson traditionnelle française\n"
       "Melody\nBass\nChords\nDrums\n"},
      {"oh-susanna.kar",
       "Oh! Susanna\nWords\nOh! Susanna\nStephen Foster, 1848\nMelody\nBass\nChords\nDrums\n"},
  };
  for (const Case& c : cases) {
    // The demo files are read through ReadSongImage as well, so the expected lines are those found
    // within the image it loads.
    host::Result<std::vector<std::uint8_t>> image = ReadSongImage(songs + c.file);
    ASSERT_TRUE(image) << c.file;
    EXPECT_EQ(Scan(*image), c.expected) << c.file;
  }
}

TEST(SongInfoTest, ReadSongImageTakesAtMost32K) {
  // A missing file gives an error result rather than an empty image.
  EXPECT_FALSE(ReadSongImage("/nonexistent/song.kar").ok());

  const std::string path = std::string(MELODECK_BINARY_DIR) + "/song_info_test_large.mid";
  {
    std::ofstream out(path, std::ios::binary);
    // 40000 bytes, more than the image holds, opening with "MThd".
    std::string data(40000, 'z');
    data.replace(0, 4, "MThd");
    out << data;
  }
  host::Result<std::vector<std::uint8_t>> image = ReadSongImage(path);
  // Removed before the assertions, so a failing check does not leave the file behind.
  std::remove(path.c_str());
  ASSERT_TRUE(image);
  // A larger file is cut to exactly kSongInfoImageSize bytes rather than refused, and keeps its
  // opening bytes.
  EXPECT_EQ(image->size(), kSongInfoImageSize);
  EXPECT_EQ((*image)[0], 'M');
}

}  // namespace
}  // namespace song
