#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text form of one registry root, in the layout Wine uses for its registry
// files (user.reg, system.reg):
//
//   WINE REGISTRY Version 2
//   ;; All keys relative to \\User\\1000
//
//   [Software\\Brindle\\Melodeck] 1765600000
//   "tune"="-5"
//   "Count"=dword:0000000a
//   "Blob"=hex:01,02,03
//   @="default value"
//
// Strings are escaped as Wine does: \\ \" \a \b \t \n \v \f \r \e, \0 (octal) for
// other control characters, \x with hexadecimal digits for characters above
// U+007F. Reading is tolerant: comment and option lines (";", "#time=", "#arch=")
// and value lines of unknown form are skipped. Only what cannot be the work of
// a registry writer — no header, a cut key or string, bad digits — makes the
// text damaged. Pure data: no I/O, any thread.
namespace host {

inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;

struct RegistryValue {
  std::uint32_t type = REG_NONE;
  // The value's bytes as stored. A string type holds UTF-16LE with its
  // terminating NUL when it was written with one.
  std::vector<std::uint8_t> data;
};

struct RegistryHive {
  struct Value {
    std::u16string name;  // empty: the key's default value ("@")
    RegistryValue value;
  };
  struct Key {
    std::u16string path;        // names separated by '\', e.g. u"Software\\Brindle"
    std::int64_t modified = 0;  // seconds since 1970
    std::vector<Value> values;
  };
  std::vector<Key> keys;  // in file order

  // Key and value names compare without regard to ASCII case, as the registry does.
  Key* FindKey(std::u16string_view path);
  const Key* FindKey(std::u16string_view path) const;
  Key& CreateKey(std::u16string_view path, std::int64_t now);
  // True when the key or any key below it exists.
  bool HasKey(std::u16string_view path) const;
  static const Value* FindValue(const Key& key, std::u16string_view name);
  // Sets (adds or replaces) a value; refreshes the key's time.
  static void SetValue(Key& key, std::u16string_view name, RegistryValue value, std::int64_t now);
  static bool DeleteValue(Key& key, std::u16string_view name);
};

// Nullopt when the text is damaged (see above). An empty text is an empty hive.
std::optional<RegistryHive> ParseRegistryText(std::string_view text);

// The file text; relativeTo is the header's ";; All keys relative to" path,
// written with its backslashes escaped.
std::string FormatRegistryText(const RegistryHive& hive, std::u16string_view relativeTo);

// Wine's string escaping, exposed for tests and tools.
std::string EscapeRegistryString(std::u16string_view text);

}  // namespace host
