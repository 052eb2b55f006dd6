/*
 * Tests how a song path, and perhaps a singer name, are read from a byte payload and written into
 * one. CopyDataPath reads little-endian UTF-16 up to the first zero character within the bytes it
 * is given and returns UTF-8, or no value when nothing is left. DecodeCatalogueAnswer chooses by a
 * numeric kind between no song, a UTF-16 path, raw path bytes, and a length-prefixed raw path
 * followed by a singer, and checks each against kMaxPathBytes and kMaxSingerBytes.
 * EncodeCatalogueAnswer picks the kind for a path and singer, and the round-trip test requires the
 * decoder to return both unchanged.
 */
#include "host/copy_data_path.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Writes each UTF-16 code unit as two bytes, low byte first, and adds no terminator; for example
// u"A" gives {0x41, 0x00}. Callers that want an embedded zero build the string with an explicit
// length.
std::vector<std::uint8_t> Le(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return bytes;
}

// Empty, terminator-only and one-byte payloads give no value at all rather than an empty string,
// and any text after the first zero character is ignored.
TEST(CopyDataPath, PayloadsAsCataloguesSendThem) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> payload;
    std::optional<std::string> expected;
  } cases[] = {
      {"terminated", Le(std::u16string(u"/home/ann/Songs/a.kar\0", 22)), "/home/ann/Songs/a.kar"},
      {"no terminator", Le(u"/tmp/b.kar"), "/tmp/b.kar"},
      {"text after the terminator", Le(std::u16string(u"/a.kar\0/b.kar", 13)), "/a.kar"},
      {"accents", Le(std::u16string(u"/m/Fr\u00E8re.kar\0", 13)), "/m/Fr\xC3\xA8re.kar"},
      {"surrogate pair", Le(u"/\U0001F3A4.kar"), "/\xF0\x9F\x8E\xA4.kar"},
      {"unpaired surrogate", Le(u"/x\xD800y"), "/x\xEF\xBF\xBDy"},
      {"empty", {}, std::nullopt},
      {"terminator only", {0, 0}, std::nullopt},
      {"one byte", {'a'}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::CopyDataPath(c.payload), c.expected) << c.what;
  }
}

// Le gives 12 bytes for the six characters; the extra 'x' makes 13, and the half character it
// starts is dropped.
TEST(CopyDataPath, OddByteCountDropsTheHalfCharacter) {
  std::vector<std::uint8_t> payload = Le(u"/a.kar");
  payload.push_back('x');
  EXPECT_EQ(host::CopyDataPath(payload), "/a.kar");
}

TEST(CopyDataPath, ReadsNothingBeyondTheByteCount) {
  // The bytes after the count hold more text; only the counted part is the path.
  const std::vector<std::uint8_t> buffer = Le(u"/songs/a.kar-and-more");
  // The 12 characters of "/songs/a.kar" take 24 bytes; one byte more is half a character, which is
  // dropped, so both calls give the same path.
  EXPECT_EQ(host::CopyDataPath(std::span(buffer).first(2 * 12)), "/songs/a.kar");
  EXPECT_EQ(host::CopyDataPath(std::span(buffer).first(2 * 12 + 1)), "/songs/a.kar");
}

}  // namespace

namespace {

// Copies the text bytes as they are, with no terminator, for the raw-byte kind.
std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// Builds a kind 3 payload: the path length as four little-endian bytes, then the path, then the
// singer, which runs to the end with no length of its own. For example WithSinger(6, "/a.kar",
// "Ana") gives {6, 0, 0, 0} then 9 text bytes. The length is written as given, so a case can make
// it disagree with the path.
std::vector<std::uint8_t> WithSinger(std::uint32_t length, std::string_view path,
                                     std::string_view singer) {
  std::vector<std::uint8_t> payload = {
      static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
      static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
  payload.insert(payload.end(), path.begin(), path.end());
  payload.insert(payload.end(), singer.begin(), singer.end());
  return payload;
}

using Kind = host::CatalogueAnswer::Kind;

TEST(CatalogueAnswer, EveryKindDecodedWithinItsPayloadAndLimits) {
  const std::string latin1 = "/m/Fr\xE8re.kar";  // not UTF-8: a Latin-1 name
  // 'a' takes one byte in UTF-8 and one character in UTF-16, so the same count tests the path
  // limit of both the UTF-16 and the raw kinds.
  const std::string longest(host::kMaxPathBytes, 'a');
  const std::string longestSinger(host::kMaxSingerBytes, 's');
  struct Case {
    const char* what;
    std::uint64_t kind;
    std::vector<std::uint8_t> payload;
    Kind expected;     // when decoded
    std::string path;  // empty: an error expected
    std::string singer;
  } cases[] = {
      {"no song", 0, {}, Kind::NoSong, "-", ""},
      {"no song, with bytes", 0, {1, 2}, Kind::NoSong, "-", ""},
      {"another kind", 7, {1, 2, 3}, Kind::NotAnAnswer, "-", ""},
      {"utf-16 path", 1, Le(std::u16string(u"/m/\u00e9t\u00e9.kar\0", 12)), Kind::Song,
       "/m/\xC3\xA9t\xC3\xA9.kar", ""},
      {"utf-16 path at the limit", 1, Le(std::u16string(host::kMaxPathBytes, u'a')), Kind::Song,
       longest, ""},
      {"utf-16 path past the limit", 1, Le(std::u16string(host::kMaxPathBytes + 1, u'a')),
       Kind::Song, "", ""},
      {"utf-16 empty", 1, {0, 0, 'x', 0}, Kind::Song, "", ""},
      {"raw bytes", 2, Bytes(latin1), Kind::Song, latin1, ""},
      {"raw bytes at the limit", 2, Bytes(longest), Kind::Song, longest, ""},
      {"raw bytes past the limit", 2, Bytes(longest + "a"), Kind::Song, "", ""},
      {"raw bytes with a NUL", 2, Bytes(std::string("/a\0b", 4)), Kind::Song, "", ""},
      {"raw bytes empty", 2, {}, Kind::Song, "", ""},
      {"with singer", 3, WithSinger(6, "/a.kar", "Ana"), Kind::Song, "/a.kar", "Ana"},
      {"with singer, Latin-1 path", 3, WithSinger(12, latin1, "Zo\xC3\xAB"), Kind::Song, latin1,
       "Zo\xC3\xAB"},
      {"singer at the limit", 3, WithSinger(6, "/a.kar", longestSinger), Kind::Song, "/a.kar",
       longestSinger},
      {"singer past the limit", 3, WithSinger(6, "/a.kar", longestSinger + "s"), Kind::Song, "",
       ""},
      {"no singer", 3, WithSinger(6, "/a.kar", ""), Kind::Song, "", ""},
      {"singer not UTF-8", 3, WithSinger(6, "/a.kar", "Zo\xEB"), Kind::Song, "", ""},
      {"singer with a line feed", 3, WithSinger(6, "/a.kar", "A\nB"), Kind::Song, "", ""},
      {"length past the end", 3, WithSinger(60, "/a.kar", "Ana"), Kind::Song, "", ""},
      {"length of 4 GiB - 1", 3, WithSinger(0xFFFFFFFF, "/a.kar", "Ana"), Kind::Song, "", ""},
      {"shorter than the length", 3, {6, 0}, Kind::Song, "", ""},
      {"empty path with singer", 3, WithSinger(0, "", "Ana"), Kind::Song, "", ""},
  };
  // Kind 3 shows the rules on the singer: it must be present, valid UTF-8 and without line feeds,
  // while the path may be any bytes. A zero length, a length past the payload's end (60 or 4 GiB -
  // 1), and a payload too short for the four length bytes all fail.
  for (const Case& c : cases) {
    const auto answer = host::DecodeCatalogueAnswer(c.kind, c.payload);
    // An empty expected path means the decode must fail; the "-" of the pathless kinds only keeps
    // them out of this branch.
    if (c.path.empty()) {
      EXPECT_FALSE(answer.ok()) << c.what;
      continue;
    }
    ASSERT_TRUE(answer.ok()) << c.what << ": " << answer.error();
    EXPECT_EQ(answer->kind, c.expected) << c.what;
    // For NoSong and NotAnAnswer only the kind is compared.
    if (c.expected != Kind::Song) continue;
    EXPECT_EQ(answer->path, c.path) << c.what;
    EXPECT_EQ(answer->singer, c.singer) << c.what;
  }
}

// Shows how EncodeCatalogueAnswer chooses: valid UTF-8 paths go as UTF-16, paths that are not
// valid UTF-8 go as raw bytes so that they come back byte for byte, and any singer forces the kind
// with a singer.
TEST(CatalogueAnswer, WhatTheCatalogueSendsTheDecoderReadsBackByteForByte) {
  struct Case {
    std::string path;
    std::string singer;
    std::uint64_t kind;
  } cases[] = {
      {"/home/ann/Songs/a.kar", "", host::kCopyDataSongPath},
      {"/m/\xD0\x9A\xD0\xB0.kar", "", host::kCopyDataSongPath},
      {"/m/Fr\xE8re.kar", "", host::kCopyDataSongBytes},          // Latin-1 name
      {"/m/\xED\xA0\x80.kar", "", host::kCopyDataSongBytes},      // an encoded surrogate
      {"/m/\xC0\xAF.kar", "", host::kCopyDataSongBytes},          // an overlong '/'
      {"/m/Fr\xE8re.kar", "Ana", host::kCopyDataSongWithSinger},  // a singer: always raw bytes
  };
  for (const Case& c : cases) {
    const host::CopyDataAnswer sent = host::EncodeCatalogueAnswer(c.path, c.singer);
    EXPECT_EQ(sent.kind, c.kind) << c.path;
    const auto read = host::DecodeCatalogueAnswer(sent.kind, sent.payload);
    ASSERT_TRUE(read.ok()) << c.path << ": " << read.error();
    EXPECT_EQ(read->path, c.path);
    EXPECT_EQ(read->singer, c.singer);
  }
}

TEST(IsValidUtf8, AcceptsUtf8AndRefusesWhatIsNot) {
  const struct {
    std::string_view text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9", true},
      {"\xF0\x9F\x8E\xA4", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xE9", false},              // Latin-1
      {"\xC3", false},              // cut short
      {"\xE2\x82", false},          // cut short
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},              // a lone continuation byte
  };
  // The highest code point U+10FFFF is accepted and the first value above it refused, as are
  // surrogates, overlong forms, lone continuation bytes and sequences cut short.
  for (const auto& c : cases) EXPECT_EQ(host::IsValidUtf8(c.text), c.valid) << c.text;
}

}  // namespace
