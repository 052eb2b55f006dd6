/*
 * Checks the registry text layer three ways: string escaping on its own, a hive built in memory
 * that is formatted to text and parsed back in every value form, and hand-written files, including
 * lines the reader skips and damage it must reject. Values are held as a type plus raw bytes, so
 * the helper below builds the UTF-16LE bytes a string value carries, and each round trip compares
 * type and bytes exactly. Key lookups on the parsed hive are made with mixed case to show that key
 * paths match regardless of case.
 */
#include "host/registry_file.h"

#include <gtest/gtest.h>

namespace host {
namespace {

// Writes each UTF-16 unit low byte first, then adds a two-byte zero terminator, giving the bytes a
// REG_SZ value stores: u"-5" becomes 2D 00 35 00 00 00.
std::vector<std::uint8_t> Utf16z(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// Quote and backslash get a backslash, and common controls get letter escapes. Other low units
// become octal with as few digits as possible, but three when an octal digit follows. Units above
// ASCII become \x hex, padded to four digits when a hex digit follows, so a reader cannot take
// that digit into the escape.
TEST(RegistryEscape, FollowsWineRules) {
  struct Case {
    std::u16string text;
    std::string escaped;
  };
  const Case cases[] = {
      {u"plain text", "plain text"},
      {u"a\"b\\c", "a\\\"b\\\\c"},
      {u"line\nbreak\ttab\rcr", "line\\nbreak\\ttab\\rcr"},
      {u"\x1b", "\\e"},
      {std::u16string(u"a\0b", 3), "a\\0b"},
      {std::u16string(u"\0"
                      u"7",
                      2),
       "\\0007"},  // an octal digit follows: three digits
      {u"\x01", "\\1"},
      {u"\u00e9", "\\xe9"},
      {u"\u00e9"
       u"1",
       "\\x00e91"},  // a hex digit follows: four digits
      {u"\u00e9z", "\\xe9z"},
      {u"\u266b", "\\x266b"},
      {u"[x]", "[x]"},  // brackets are escaped only in key names
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeRegistryString(c.text), c.escaped);
}

// Every value form must come back byte for byte, including data that fits no plain form: an odd
// byte count, a string without its terminator and a two-byte DWORD. The text is also checked for
// the exact lines of the plain forms.
TEST(RegistryText, RoundTripsEveryValueForm) {
  RegistryHive hive;
  auto& key = hive.CreateKey(u"Software\\Brindle\\Melodeck", 1700000000);
  // Packs in each character that needs an escape: quote, backslash, newline, tab, an embedded NUL,
  // é followed by a hex digit, a character outside the basic plane (a surrogate pair), ESC, and
  // \x01 followed by an octal digit.
  const std::u16string awkward = std::u16string(u"q\"uote \\ back\nnew\ttab ") + u'\0' +
                                 u"nul \u00e9"
                                 u"9 \U0001F3A4 \x1b" +
                                 u'\x01' + u"7";
  std::vector<std::uint8_t> longBinary;
  // i * 7 is cut to a byte, so values wrap past 255: i = 37 gives 259, stored as 3.
  for (int i = 0; i < 200; ++i) longBinary.push_back(static_cast<std::uint8_t>(i * 7));
  // The empty name is the default value, written as @. The last three entries are malformed for
  // their type and must still survive the trip; "unterminated" is expected in the text as hex(1):.
  const std::vector<std::pair<std::u16string, RegistryValue>> values = {
      {u"", RegistryValue{REG_SZ, Utf16z(u"default")}},
      {u"tune", RegistryValue{REG_SZ, Utf16z(u"-5")}},
      {u"empty", RegistryValue{REG_SZ, Utf16z(u"")}},
      {u"awkward", RegistryValue{REG_SZ, Utf16z(awkward)}},
      {u"name \"with\" quotes", RegistryValue{REG_SZ, Utf16z(u"x")}},
      {u"count", RegistryValue{REG_DWORD, {0x0a, 0, 0, 0}}},
      {u"big", RegistryValue{REG_DWORD, {0xff, 0xff, 0xff, 0xef}}},
      {u"blob", RegistryValue{REG_BINARY, longBinary}},
      {u"noBytes", RegistryValue{REG_BINARY, {}}},
      {u"expand", RegistryValue{REG_EXPAND_SZ, Utf16z(u"%HOME%")}},
      {u"multi", RegistryValue{REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}}},
      {u"unterminated", RegistryValue{REG_SZ, {'a', 0, 'b', 0}}},
      {u"oddLength", RegistryValue{REG_SZ, {'a', 0, 0}}},
      {u"shortDword", RegistryValue{REG_DWORD, {1, 2}}},
  };
  for (const auto& [name, value] : values) RegistryHive::SetValue(key, name, value, 1700000000);
  hive.CreateKey(u"Weird [key] \\ name \u00e9", 5);

  // The root path appears in the header comment with its backslashes doubled.
  const std::string text = FormatRegistryText(hive, u"\\User\\1000");
  auto parsed = ParseRegistryText(text);
  ASSERT_TRUE(parsed) << text;
  // With two keys, index 1 is the one created second.
  ASSERT_EQ(parsed->keys.size(), 2u);
  EXPECT_EQ(parsed->keys[1].path, u"Weird [key] \\ name \u00e9");
  EXPECT_EQ(parsed->keys[1].modified, 5);
  // Found although the case differs from the path the key was created with.
  const auto* read = parsed->FindKey(u"software\\BRINDLE\\melodeck");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->modified, 1700000000);
  for (const auto& [name, value] : values) {
    const auto* found = RegistryHive::FindValue(*read, name);
    ASSERT_NE(found, nullptr) << std::string(name.begin(), name.end());
    EXPECT_EQ(found->value.type, value.type) << std::string(name.begin(), name.end());
    EXPECT_EQ(found->value.data, value.data) << std::string(name.begin(), name.end());
  }
  // The text is what Wine writes for the plain forms.
  EXPECT_EQ(text.rfind("WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\1000\n", 0),
            0u);
  EXPECT_NE(text.find("\n[Software\\\\Brindle\\\\Melodeck] 1700000000\n"), std::string::npos);
  EXPECT_NE(text.find("\n@=\"default\"\n"), std::string::npos);
  EXPECT_NE(text.find("\n\"tune\"=\"-5\"\n"), std::string::npos);
  EXPECT_NE(text.find("\n\"count\"=dword:0000000a\n"), std::string::npos);
  EXPECT_NE(text.find("\n\"unterminated\"=hex(1):61,00,62,00\n"), std::string::npos);
  EXPECT_NE(text.find("\n\"expand\"=str(2):\"%HOME%\"\n"), std::string::npos);
  EXPECT_NE(text.find("\n[Weird \\[key\\] \\\\ name \\xe9] 5\n"), std::string::npos);
}

// A file in the form Wine writes, with CRLF line ends, #arch and #time lines, a value of an
// unknown form, a stray line, and a hex value continued onto the next line after a trailing
// backslash.
TEST(RegistryText, ReadsWineFileAndSkipsWhatItDoesNotKnow) {
  const std::string text =
      "WINE REGISTRY Version 2\r\n"
      ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\r\n"
      "\r\n"
      "#arch=win64\r\n"
      "\r\n"
      "[Software\\\\Brindle\\\\Melodeck] 1600000000\r\n"
      "#time=1d6d5c8a1b2c3d4\r\n"
      "\"background\"=\"/home/u/pic.gif\"\r\n"
      "\"odd\"=something:new\r\n"
      "\"blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n"
      "  17,18\r\n"
      "value line the reader does not know\r\n"
      "\"esc\"=\"\\x41\\102\\x263aZ\"\r\n";
  auto hive = ParseRegistryText(text);
  ASSERT_TRUE(hive);
  const auto* key = hive->FindKey(u"Software\\Brindle\\Melodeck");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->modified, 1600000000);
  // The value of unknown form is dropped, not kept as anything, and the parse still succeeds.
  EXPECT_EQ(RegistryHive::FindValue(*key, u"odd"), nullptr);
  const auto* background = RegistryHive::FindValue(*key, u"background");
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->value.data, Utf16z(u"/home/u/pic.gif"));
  const auto* blob = RegistryHive::FindValue(*key, u"blob");
  ASSERT_NE(blob, nullptr);
  // The continued blob joins both lines: 23 bytes (00 to 16) before the backslash plus 17 and 18
  // after it, 25 in all, ending with 0x18.
  ASSERT_EQ(blob->value.data.size(), 25u);
  EXPECT_EQ(blob->value.data[24], 0x18);
  const auto* esc = RegistryHive::FindValue(*key, u"esc");
  ASSERT_NE(esc, nullptr);
  // \x41 gives A, octal \102 gives B, \x263a gives one UTF-16 unit, and Z stays as it is.
  EXPECT_EQ(esc->value.data, Utf16z(u"AB\u263aZ"));
  // A parent path counts as a key, compared without case, but a cut component does not.
  EXPECT_TRUE(hive->HasKey(u"software\\brindle"));
  EXPECT_FALSE(hive->HasKey(u"Software\\Brind"));
}

// Each text must be rejected outright: no header, an unclosed key bracket, an unclosed string, a
// non-hex or nine-digit DWORD, a bad hex byte, NUL bytes after valid lines, and a value with no
// equals sign.
TEST(RegistryText, DamageIsRecognised) {
  const char* header = "WINE REGISTRY Version 2\n";
  const std::string damaged[] = {
      "garbage at the top\n[Key] 1\n",
      std::string(header) + "[Key\\\\Cut\n",
      std::string(header) + "[Key] 1\n\"name\"=\"text without its end\n",
      std::string(header) + "[Key] 1\n\"name\"=dword:zz\n",
      std::string(header) + "[Key] 1\n\"name\"=dword:123456789\n",
      std::string(header) + "[Key] 1\n\"name\"=hex:01,0g\n",
      std::string(header) + "[Key] 1\n\"name\"=\"ok\"\n" + std::string(64, '\0'),
      std::string(header) + "[Key] 1\n\"name\" \"no equals sign\"\n",
  };
  for (const std::string& text : damaged) EXPECT_FALSE(ParseRegistryText(text)) << text;
  // Text that is empty or only blank lines parses, although text with content but no header fails.
  EXPECT_TRUE(ParseRegistryText(""));
  EXPECT_TRUE(ParseRegistryText("\n\n"));
}

}  // namespace
}  // namespace host
