#include "songshelf/text_fold.h"

#include <cstdint>

namespace songshelf {
namespace {

// Base letters of U+0100..U+017F, one per code point; '*' marks the two-letter
// ligatures (ĳ, œ) handled apart.
constexpr std::string_view kLatinExtendedA =
    "aaaaaa"        // Ā ā Ă ă Ą ą
    "cccccccc"      // Ć ć Ĉ ĉ Ċ ċ Č č
    "dddd"          // Ď ď Đ đ
    "eeeeeeeeee"    // Ē ē Ĕ ĕ Ė ė Ę ę Ě ě
    "gggggggg"      // Ĝ ĝ Ğ ğ Ġ ġ Ģ ģ
    "hhhh"          // Ĥ ĥ Ħ ħ
    "iiiiiiiiii"    // Ĩ ĩ Ī ī Ĭ ĭ Į į İ ı
    "**"            // Ĳ ĳ
    "jj"            // Ĵ ĵ
    "kkk"           // Ķ ķ ĸ
    "llllllllll"    // Ĺ ĺ Ļ ļ Ľ ľ Ŀ ŀ Ł ł
    "nnnnnnnnn"     // Ń ń Ņ ņ Ň ň ŉ Ŋ ŋ
    "oooooo"        // Ō ō Ŏ ŏ Ő ő
    "**"            // Œ œ
    "rrrrrr"        // Ŕ ŕ Ŗ ŗ Ř ř
    "ssssssss"      // Ś ś Ŝ ŝ Ş ş Š š
    "tttttt"        // Ţ ţ Ť ť Ŧ ŧ
    "uuuuuuuuuuuu"  // Ũ ũ Ū ū Ŭ ŭ Ů ů Ű ű Ų ų
    "ww"            // Ŵ ŵ
    "yyy"           // Ŷ ŷ Ÿ
    "zzzzzz"        // Ź ź Ż ż Ž ž
    "s";            // ſ
static_assert(kLatinExtendedA.size() == 0x80);

// U+00C0..U+00FF; '*' marks characters kept as they are or spelled with two
// letters.
constexpr std::string_view kLatin1 =
    "aaaaaa*ceeeeiiiidnooooo*ouuuuy**"   // À..ß
    "aaaaaa*ceeeeiiiidnooooo*ouuuuy*y";  // à..ÿ
static_assert(kLatin1.size() == 0x40);

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one character at text[i] and moves i past it; U+FFFD for a
// malformed sequence (one byte consumed).
char32_t Decode(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
  const std::uint8_t first = byte(i);
  int length = 0;
  char32_t c = 0;
  if (first < 0x80) {
    ++i;
    return first;
  } else if ((first & 0xE0) == 0xC0) {
    length = 2;
    c = first & 0x1F;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3;
    c = first & 0x0F;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4;
    c = first & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + static_cast<std::size_t>(length) > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < length; ++k) {
    const std::uint8_t next = byte(i + static_cast<std::size_t>(k));
    if ((next & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (next & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<std::size_t>(length);
  return c;
}

char32_t FoldGreek(char32_t c) {
  switch (c) {
    case 0x0386:
    case 0x03AC:
      return 0x03B1;  // ά
    case 0x0388:
    case 0x03AD:
      return 0x03B5;  // έ
    case 0x0389:
    case 0x03AE:
      return 0x03B7;  // ή
    case 0x038A:
    case 0x03AF:
    case 0x0390:
    case 0x03AA:
    case 0x03CA:
      return 0x03B9;  // ί ΐ ϊ
    case 0x038C:
    case 0x03CC:
      return 0x03BF;  // ό
    case 0x038E:
    case 0x03CD:
    case 0x03B0:
    case 0x03AB:
    case 0x03CB:
      return 0x03C5;  // ύ ΰ ϋ
    case 0x038F:
    case 0x03CE:
      return 0x03C9;  // ώ
    case 0x03C2:
      return 0x03C3;  // final sigma
    default:
      break;
  }
  if (c >= 0x0391 && c <= 0x03A9) return c + 0x20;
  return c;
}

char32_t FoldCyrillic(char32_t c) {
  if (c >= 0x0410 && c <= 0x042F)
    c += 0x20;
  else if (c >= 0x0400 && c <= 0x040F)
    c += 0x50;
  switch (c) {
    case 0x0450:
    case 0x0451:
      return 0x0435;  // ѐ ё -> е
    case 0x0439:
      return 0x0438;  // й -> и
    case 0x0457:
      return 0x0456;  // ї -> і
    case 0x045E:
      return 0x0443;  // ў -> у
    case 0x0453:
      return 0x0433;  // ѓ -> г
    case 0x045C:
      return 0x043A;  // ќ -> к
    default:
      break;
  }
  // Ѡ..ҁ and Ҋ..ӿ come in capital/small pairs (even/odd).
  if ((c >= 0x0460 && c <= 0x0481) || (c >= 0x048A && c <= 0x04BF)) return c | 1;
  return c;
}

void AppendFolded(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  } else if (c >= 0x0300 && c <= 0x036F) {
    // combining marks: the accents of decomposed text
  } else if (c >= 0x00C0 && c <= 0x00FF) {
    const char base = kLatin1[c - 0x00C0];
    if (base != '*')
      out += base;
    else if (c == 0x00C6 || c == 0x00E6)
      out += "ae";
    else if (c == 0x00DF)
      out += "ss";
    else if (c == 0x00DE || c == 0x00FE)
      out += "th";
    else
      AppendUtf8(out, c);  // × ÷
  } else if (c >= 0x0100 && c <= 0x017F) {
    const char base = kLatinExtendedA[c - 0x0100];
    if (base != '*')
      out += base;
    else
      out += (c <= 0x0133) ? "ij" : "oe";
  } else if (c >= 0x0218 && c <= 0x021B) {
    out += c <= 0x0219 ? 's' : 't';  // Ș ș Ț ț
  } else if (c >= 0x0370 && c <= 0x03FF) {
    AppendUtf8(out, FoldGreek(c));
  } else if (c >= 0x0400 && c <= 0x04FF) {
    AppendUtf8(out, FoldCyrillic(c));
  } else {
    AppendUtf8(out, c);
  }
}

}  // namespace

std::string FoldForSearch(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) AppendFolded(out, Decode(text, i));
  return out;
}

}  // namespace songshelf
