#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text from outside (file names, titles, lines of a configuration) in a line
// meant for people or scripts: on a terminal a control character would act on
// it (retitle it, clear it, move the cursor), and in any output a line feed in
// a file name would forge a line of its own. Every such line goes through one
// rule, so what it shows is always one line of valid UTF-8 that a script can
// turn back into the original bytes. Any thread.
namespace host {

// The text with
//   - a backslash written as "\\",
//   - every byte of a C0 control (0x00..0x1F), DEL (0x7F), a C1 control
//     (U+0080..U+009F), a line or paragraph separator (U+2028, U+2029) or a
//     character that reorders the text around it (U+061C, U+200E, U+200F,
//     U+202A..U+202E, U+2066..U+2069), and every byte that is not part of
//     valid UTF-8, written as "\xHH" (two lower-case hexadecimal digits);
// everything else, UTF-8 letters included, as it is. Reading "\\" as a
// backslash and "\xHH" as the byte HH gives the original bytes back.
std::string EscapeControlCharacters(std::string_view text);

// The length of the valid UTF-8 sequence at text[i] (i < text.size()), with
// its code point in `code`; 0 when the byte there does not start one (RFC
// 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t Utf8Sequence(std::string_view text, std::size_t i, char32_t& code);

}  // namespace host
