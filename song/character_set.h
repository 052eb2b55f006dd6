#pragma once

#include <array>
#include <string>
#include <string_view>

// The character set of a song's text bytes, and their conversion to UTF-8.
//
// Text that is valid UTF-8 (with or without a byte-order mark) is UTF-8;
// anything else is guessed from its bytes (libuchardet) and converted with
// iconv. Plain ASCII counts as UTF-8. Any thread; no shared state.
namespace song {

inline constexpr std::string_view kUtf8 = "UTF-8";
// Used where no guess can be made.
inline constexpr std::string_view kFallbackCharacterSet = "WINDOWS-1252";

// The sets a singer can step through after the detected one, in order.
inline constexpr std::array<std::string_view, 7> kCharacterSetCycle = {
    "WINDOWS-1252", "WINDOWS-1251", "SHIFT_JIS", "GBK", "EUC-KR", "WINDOWS-1253", "WINDOWS-1255"};

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing past U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// The character set of the bytes: "UTF-8" for valid UTF-8, else libuchardet's
// guess in upper case (e.g. "WINDOWS-1251", "SHIFT_JIS"), else
// kFallbackCharacterSet.
std::string DetectCharacterSet(std::string_view bytes);

// The bytes as UTF-8, read in `characterSet` (a name iconv knows). A leading
// UTF-8 byte-order mark is dropped; bytes that cannot be converted become
// U+FFFD. An unknown set converts as kFallbackCharacterSet.
std::string ToUtf8(std::string_view bytes, std::string_view characterSet);

// The set after `current` when the singer steps on from `detected`:
// detected → 1252 → 1251 → Shift_JIS → GBK → EUC-KR → 1253 → 1255 → detected,
// where a set of the cycle equal to the detected one is passed over.
std::string NextCharacterSet(std::string_view current, std::string_view detected);

// A name to show: "UTF-8", "Windows-1251", "Shift_JIS", "GBK", "EUC-KR".
std::string CharacterSetLabel(std::string_view characterSet);

}  // namespace song
