#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Conversions between the program's narrow text (Windows-1252, the Western code
// page whose upper half the first lyric character set draws), UTF-16 (what a
// peer expects on the wire) and UTF-8 (paths and console text). Any thread.
namespace host {

// The Unicode character of a Windows-1252 byte. The five bytes that code page
// leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the
// same value, as the system conversion does.
char16_t Cp1252ToUnicode(std::uint8_t byte);

// Narrow text to UTF-16, byte by byte.
std::u16string Cp1252ToUtf16(std::string_view bytes);

// UTF-16 to narrow text; characters without a Windows-1252 byte become '?'.
std::string Utf16ToCp1252(std::u16string_view text);

// UTF-8 <-> UTF-16. Malformed input becomes U+FFFD (or '?' where the target
// cannot hold it); unpaired surrogates are replaced likewise.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-16 text as little-endian bytes, the form copy-data payloads and registry
// strings carry, with a two-byte terminator when asked.
std::vector<std::uint8_t> Utf16ToLeBytes(std::u16string_view text, bool terminate = true);

// Little-endian UTF-16 bytes back to text, up to the first zero character
// (or every character, zeros included, when toFirstNul is false); an odd
// last byte is ignored.
std::u16string Utf16FromLeBytes(std::span<const std::uint8_t> bytes, bool toFirstNul = true);

}  // namespace host
