#include "song/character_set.h"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

#include "host/printable_text.h"

namespace song {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool IsAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// uchardet's names, where iconv spells them otherwise or where a wider set
// of the same family reads more songs.
std::string IconvName(std::string name) {
  // Karaoke files are mostly made on Windows: where uchardet names the ISO
  // set of a script, the Windows set that extends it reads the same letters
  // and the punctuation Windows adds (quotes, dashes, Hebrew points).
  if (name == "ASCII") return "WINDOWS-1252";
  if (name == "ISO-8859-1" || name == "ISO-8859-15") return "WINDOWS-1252";
  if (name == "ISO-8859-7") return "WINDOWS-1253";
  if (name == "ISO-8859-8") return "WINDOWS-1255";
  if (name == "GB18030" || name == "GB2312") return "GBK";
  if (name == "EUC-KR" || name == "UHC") return "EUC-KR";
  return name;
}

// Pointed Hebrew in Windows-1255 is taken for Greek or Arabic by the
// detector: its vowel points (0xC0-0xD2) fall where Greek has capitals and
// Arabic letters, and its letters (0xE0-0xFA) where Greek has small letters.
// Arabic text is mostly letters below 0xDB. Greek written in small letters
// carries accents on nearly every word (0xDC-0xDF, 0xFB-0xFC, which
// Windows-1255 leaves unused); Greek in capitals has few bytes above 0xDF.
// So: no Greek accent, at least half of the high bytes Hebrew letters, and
// nearly all of them letters or points.
bool LooksLikeHebrew(std::string_view bytes) {
  std::size_t high = 0, letters = 0, points = 0;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) continue;
    ++high;
    if ((b >= 0xDC && b <= 0xDF) || b == 0xFB || b == 0xFC) return false;
    if (b >= 0xE0 && b <= 0xFA) ++letters;
    if (b >= 0xC0 && b <= 0xD2) ++points;
  }
  return high > 0 && letters * 2 >= high && (letters + points) * 10 >= high * 9;
}

// One iconv pass; false when the set is unknown to iconv.
bool Convert(std::string_view bytes, const std::string& from, std::string& out) {
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  std::vector<char> buffer(bytes.size() * 4 + 16);
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* dst = buffer.data();
    std::size_t dstLeft = buffer.size();
    const std::size_t result = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    out.append(buffer.data(), static_cast<std::size_t>(dst - buffer.data()));
    if (result != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // An invalid or cut-off sequence: one byte becomes a replacement mark and
    // the conversion starts afresh after it.
    out += kReplacement;
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Sets with combining marks (Windows-1255, 1258) hold the last character
  // back until they know nothing combines with it.
  char* dst = buffer.data();
  std::size_t dstLeft = buffer.size();
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buffer.data(), static_cast<std::size_t>(dst - buffer.data()));
  iconv_close(cd);
  return true;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  char32_t code = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = host::Utf8Sequence(bytes, i, code);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string DetectCharacterSet(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(kUtf8);
  uchardet_t detector = uchardet_new();
  std::string guess;
  if (detector != nullptr) {
    if (uchardet_handle_data(detector, bytes.data(), bytes.size()) == 0) {
      uchardet_data_end(detector);
      const char* name = uchardet_get_charset(detector);
      if (name != nullptr) guess = Upper(name);
    }
    uchardet_delete(detector);
  }
  // A guess of UTF-8 for bytes that are not is no guess; neither is one
  // iconv does not know.
  if (guess.empty() || guess == kUtf8) return std::string(kFallbackCharacterSet);
  guess = IconvName(guess);
  if ((guess == "WINDOWS-1253" || guess == "WINDOWS-1256") && LooksLikeHebrew(bytes)) {
    guess = "WINDOWS-1255";
  }
  iconv_t cd = iconv_open("UTF-8", guess.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(kFallbackCharacterSet);
  iconv_close(cd);
  return guess;
}

std::string ToUtf8(std::string_view bytes, std::string_view characterSet) {
  if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
  if (IsAscii(bytes)) return std::string(bytes);
  const std::string set = Upper(characterSet);
  std::string out;
  if (set == kUtf8) {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    Convert(bytes, "UTF-8", out);
    return out;
  }
  if (!Convert(bytes, set, out)) Convert(bytes, std::string(kFallbackCharacterSet), out);
  return out;
}

std::string NextCharacterSet(std::string_view current, std::string_view detected) {
  const std::string now = Upper(current);
  const std::string found = Upper(detected);
  auto it = std::find(kCharacterSetCycle.begin(), kCharacterSetCycle.end(), now);
  // From the detected set (or one not in the cycle) the cycle begins.
  if (now == found || it == kCharacterSetCycle.end()) {
    it = kCharacterSetCycle.begin();
  } else {
    ++it;
  }
  while (it != kCharacterSetCycle.end() && *it == found) ++it;
  return it == kCharacterSetCycle.end() ? found : std::string(*it);
}

std::string CharacterSetLabel(std::string_view characterSet) {
  const std::string set = Upper(characterSet);
  if (set.rfind("WINDOWS-", 0) == 0) return "Windows-" + set.substr(8);
  if (set == "SHIFT_JIS") return "Shift_JIS";
  return set;
}

}  // namespace song
