#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The program's persistent settings: string values (REG_SZ, stored with their
// terminating NUL) under HKEY_CURRENT_USER\Software\Brindle\<appKey>. Numbers
// are stored as signed decimal text. Both operations are safe from any thread
// and keep no state between calls.
namespace platform {

// A setting holds at most 255 characters; reading fills a caller's buffer of
// kSettingCapacity characters, the last one being the terminator.
inline constexpr std::size_t kSettingCapacity = 256;

// Writes the text as the named value, creating the key. Returns 0 when it is
// stored, 1 when it could not be (the settings folder or file cannot be
// written, or a file there cannot be used: the registry says why, once, on
// standard error); the stored setting is then as it was.
int WriteSetting(std::u16string_view name, std::u16string_view text, std::u16string_view appKey);

// Reads the named value into text (replacing its contents). Returns 0 when it
// was read, 1 when it was not: key or value missing, or a value of more than
// kSettingCapacity characters' worth of bytes (512), terminator included. On 1
// the text is left untouched.
//
// A REG_SZ value gives its characters up to the terminator. A value stored with
// another type gives its raw bytes read as UTF-16LE units (an odd last byte
// padded with zero), up to the first zero unit — what a caller reading them
// through a zero-filled wide buffer would see.
int ReadSetting(std::u16string_view name, std::u16string& text, std::u16string_view appKey);

// The same with UTF-8 names and text, for callers that keep paths in UTF-8.
int WriteSetting(std::string_view name, std::string_view text, std::string_view appKey);
int ReadSetting(std::string_view name, std::string& text, std::string_view appKey);

// Reads a setting as a signed decimal number the way "%d" scans it (leading
// blanks, optional sign, digits; the rest ignored). Returns fallback when the
// setting is absent or does not begin with a number.
int ReadNumberSetting(std::string_view name, int fallback, std::string_view appKey);

}  // namespace platform
