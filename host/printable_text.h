#pragma once

#include <string>
#include <string_view>

// Text from files (names, lines of a configuration) shown to people on a
// terminal: control characters in it would act on the terminal (retitle it,
// clear it, move the cursor, end a line early), so they are shown escaped.
// Any thread.
namespace host {

// The text with every C0 control character (0x00..0x1F), DEL (0x7F) and C1
// control character (U+0080..U+009F, the UTF-8 pairs C2 80..C2 9F) written as
// "\xHH"; everything else, UTF-8 letters included, as it is.
std::string EscapeControlCharacters(std::string_view text);

}  // namespace host
