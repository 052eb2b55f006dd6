#include "host/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace host {
namespace {

// The inverse of the rule, as a script reading the lines would write it.
std::string Unescape(const std::string& shown) {
  std::string out;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '\\' && i + 1 < shown.size() && shown[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (shown[i] == '\\' && i + 3 < shown.size() && shown[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(shown.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += shown[i];
    }
  }
  return out;
}

TEST(PrintableText, ControlsBackslashesAndBrokenBytesAreEscapedLettersKept) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"Twinkle", "Twinkle"},
      {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {std::string("a\0b\nc\x7f", 6), "a\\x00b\\x0ac\\x7f"},
      {"/songs/a\nplay /etc/passwd.kar", "/songs/a\\x0aplay /etc/passwd.kar"},  // no forged line
      {"Fr\xc3\xa8re \xe2\x99\xab \xf0\x9f\x8e\xa4", "Fr\xc3\xa8re \xe2\x99\xab \xf0\x9f\x8e\xa4"},
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},        // C1 CSI in UTF-8
      {"a\\x41", "a\\\\x41"},  // a backslash cannot pass for an escape
      {"evil\xe2\x80\xaegpj.kar", "evil\\xe2\\x80\\xaegpj.kar"},  // right-to-left override
      {"one\xe2\x80\xa8two", "one\\xe2\\x80\\xa8two"},            // line separator
      {"\xc2", "\\xc2"},                                          // a cut sequence
      {"caf\xe9.kar", "caf\\xe9.kar"},                            // Latin-1, not UTF-8
      {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80",                  // overlong, surrogate, too high
       "\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"},
  };
  for (const Case& c : cases) {
    const std::string shown = EscapeControlCharacters(c.text);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(Unescape(shown), c.text) << c.shown;
  }
}

}  // namespace
}  // namespace host
