#include "song/character_set.h"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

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
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    std::uint32_t min = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > n) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto t = static_cast<unsigned char>(bytes[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      code = (code << 6) | (t & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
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
