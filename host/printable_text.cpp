/*
 * Escapes text one UTF-8 sequence at a time: Utf8Sequence decodes and checks each sequence, and
 * each byte it rejects, each byte of a code point MustEscape lists, and each backslash are written
 * escaped, while other sequences are copied unchanged.
 */
#include "host/printable_text.h"

#include <cstdint>

namespace host {
namespace {

bool MustEscape(char32_t code) {
  return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) || code == 0x061C ||
         code == 0x200E || code == 0x200F || code == 0x2028 || code == 0x2029 ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

void AppendHex(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

std::size_t Utf8Sequence(std::string_view text, std::size_t i, char32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text is invalid, and this check keeps the reads inside
  // it.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(k) & 0x3F);
  }
  // Indexed by length: two bytes must reach U+0080, three U+0800, four U+10000, which refuses
  // overlong forms; E0 80 80 decodes to 0 and is rejected.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

std::string EscapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(text, i, code);
    // Only the bad lead byte is escaped; decoding resumes at the next byte, which may start a
    // valid sequence.
    if (length == 0) {
      AppendHex(out, static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (code == '\\') {
      out += "\\\\";
    } else if (MustEscape(code)) {
      for (std::size_t k = 0; k < length; ++k)
        AppendHex(out, static_cast<unsigned char>(text[i + k]));
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace host
