/*
 * Tests the host's text conversions: single CP1252 bytes to Unicode, CP1252 strings to UTF-16 and
 * back, UTF-8 to UTF-16 and back with U+FFFD for malformed input, and UTF-16 to and from
 * little-endian byte vectors that end at a zero character. Each test compares fixed inputs with
 * fixed outputs, and the functions share no state, so the tests may run in any order.
 */
#include "host/code_page.h"

#include <gtest/gtest.h>

namespace {

// Byte 0x81 expects its own code point, so a byte with no CP1252 character passes through
// unchanged instead of becoming a replacement.
TEST(CodePage, Cp1252UpperHalfMapsToUnicode) {
  struct Case {
    std::uint8_t byte;
    char16_t expected;
  } cases[] = {
      {0x41, u'A'},     {0x80, u'\u20AC'}, {0x8A, u'\u0160'}, {0x81, u'\u0081'},
      {0x9F, u'\u0178'}, {0xA0, u'\u00A0'}, {0xE9, u'\u00E9'}, {0xFF, u'\u00FF'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::Cp1252ToUnicode(c.byte), c.expected) << std::hex << int(c.byte);
  }
}

TEST(CodePage, Cp1252RoundTripsEveryByte) {
  std::string all;
  // Builds the 255 non-zero bytes in order; the round trip must give back each one, including
  // those in 0x80 to 0x9F that map outside Latin-1.
  for (int b = 1; b < 256; ++b) {
    all += static_cast<char>(b);
  }
  EXPECT_EQ(host::Utf16ToCp1252(host::Cp1252ToUtf16(all)), all);
}

TEST(CodePage, CharactersOutsideCp1252BecomeQuestionMarks) {
  // U+0416 has no CP1252 byte and becomes '?', while U+20AC maps back to 0x80; the literal is
  // split so that 'c' is not read as another hex digit of \x80.
  EXPECT_EQ(host::Utf16ToCp1252(u"a\u0416b\u20ACc"), std::string("a?b\x80" "c"));
}

TEST(CodePage, Utf8RoundTripsThroughUtf16) {
  const std::string text = "Fr\xC3\xA8re \xE2\x82\xAC \xF0\x9F\x8E\xA4 /home/x/song.kar";
  std::u16string wide = host::Utf8ToUtf16(text);
  EXPECT_EQ(wide.substr(0, 5), u"Fr\u00E8re");
  EXPECT_EQ(host::Utf16ToUtf8(wide), text);
}

TEST(CodePage, MalformedUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string input;
    std::u16string expected;
  } cases[] = {
      {"a\xC3", u"a\uFFFD"},                  // cut off inside a sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong form of '/'
      {"\xED\xA0\x80x", u"\uFFFD\uFFFD\uFFFDx"},  // encoded surrogate
      {"\xFFz", u"\uFFFDz"},
  };
  // Each bad byte gets its own replacement, so the three bytes of an encoded surrogate give three
  // U+FFFD, not one.
  for (const Case& c : cases) {
    EXPECT_EQ(host::Utf8ToUtf16(c.input), c.expected);
  }
}

TEST(CodePage, UnpairedSurrogateBecomesReplacementInUtf8) {
  // A lone high surrogate cannot form a pair, so it is written as the three UTF-8 bytes of U+FFFD,
  // and the 'a' after it is kept.
  EXPECT_EQ(host::Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"a"), "\xEF\xBF\xBD" "a");
}

}  // namespace

namespace {

TEST(CodePage, LittleEndianBytesRoundTripUpToTheTerminator) {
  const std::u16string text = u"A\u00E9\u20AC";
  const std::vector<std::uint8_t> expected = {0x41, 0x00, 0xE9, 0x00, 0xAC, 0x20, 0x00, 0x00};
  EXPECT_EQ(host::Utf16ToLeBytes(text), expected);
  // With false no zero terminator is appended, so three characters give six bytes instead of
  // eight.
  EXPECT_EQ(host::Utf16ToLeBytes(text, false).size(), 6u);
  EXPECT_EQ(host::Utf16FromLeBytes(expected), text);
  // Text ends at the first zero character; an odd trailing byte is dropped.
  const std::vector<std::uint8_t> odd = {0x41, 0x00, 0x42};
  EXPECT_EQ(host::Utf16FromLeBytes(odd), u"A");
  // Reading stops at the first zero character, so the 'B' after it is never read.
  const std::vector<std::uint8_t> stops = {0x41, 0x00, 0x00, 0x00, 0x42, 0x00};
  EXPECT_EQ(host::Utf16FromLeBytes(stops), u"A");
}

}  // namespace
