/*
 * Converts between registry text in Wine's file layout and an in-memory RegistryHive.
 * ParseRegistryText splits the text into logical lines and checks the header. Each "[path] time"
 * line then becomes a key through CreateKey, and each value line becomes a value through
 * ParseValueLine and SetValue. Unescape, ParseTypeSuffix and ParseHexBytes decode the pieces of a
 * line. FormatRegistryText walks the hive in key order and writes the same forms back, with Escape
 * producing the escapes that Unescape reads. Name lookups are linear scans through SameName, which
 * folds only ASCII letters.
 */
#include "host/registry_file.h"

#include <cstdio>

#include "host/code_page.h"
#include "host/little_endian.h"

namespace host {
namespace {

// Only A–Z fold; every other UTF-16 unit compares exactly, so accented capitals and their small
// letters stay different names.
char16_t FoldCase(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
bool IsOctalDigit(char16_t c) {
  return c >= u'0' && c <= u'7';
}
// Takes a byte rather than a char16_t because it reads the UTF-8 file text; -1 marks a non-digit,
// which every caller uses as its stop test.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Wine's dump_strW: C escapes where C has one, octal for other controls, \x for
// anything beyond ASCII, and a backslash before '\' and the delimiters given.
std::string Escape(std::u16string_view text, std::string_view delimiters) {
  // Indexed by control code 0–31: a letter is written after a backslash as the C escape, and '.'
  // means the code has none and is written in octal instead.
  static constexpr char kCEscapes[] = ".......abtnvfr.............e....";
  std::string out;
  out.reserve(text.size());
  char number[16];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // The next unit matters because the reader is greedy: Unescape takes up to four hexadecimal
    // digits after \x and up to three octal digits after a backslash.
    const bool nextIsHex = i + 1 < text.size() && IsHexDigit(text[i + 1]);
    const bool nextIsOctal = i + 1 < text.size() && IsOctalDigit(text[i + 1]);
    // Example: U+00E9 followed by 'a' is written "\x00e9a"; written as "\xe9a", it would read back
    // as the single character 0xE9A.
    if (c > 127) {
      // A fixed width keeps a following hexadecimal digit out of the number.
      std::snprintf(number, sizeof number, nextIsHex ? "\\x%04x" : "\\x%x",
                    static_cast<unsigned>(c));
      out += number;
    } else if (c < 32) {
      if (kCEscapes[c] != '.') {
        out += '\\';
        out += kCEscapes[c];
      } else {
        // Example: code 1 followed by '5' is written "\0015", because "\15" would read back as one
        // character, code 13, and lose the digit.
        std::snprintf(number, sizeof number, nextIsOctal ? "\\%03o" : "\\%o",
                      static_cast<unsigned>(c));
        out += number;
      }
    } else {
      const char ascii = static_cast<char>(c);
      // A backslash is always escaped; the delimiters depend on the context: '"' for names and
      // strings, '[' and ']' for key paths, none for the header path.
      if (ascii == '\\' || delimiters.find(ascii) != std::string_view::npos) out += '\\';
      out += ascii;
    }
  }
  return out;
}

// Reads an escaped string from text[pos] up to the closing delimiter, which is
// consumed. Nullopt when the delimiter never comes.
std::optional<std::u16string> Unescape(std::string_view text, std::size_t& pos, char closing) {
  std::u16string out;
  // Plain bytes collect in run and are converted together, so a multi-byte UTF-8 character is
  // never split; flush runs before every escape and at the closing delimiter, which keeps the
  // characters in order.
  std::string run;  // plain bytes, UTF-8
  auto flush = [&] {
    if (!run.empty()) {
      out += Utf8ToUtf16(run);
      run.clear();
    }
  };
  while (pos < text.size()) {
    const char c = text[pos++];
    if (c == closing) {
      flush();
      return out;
    }
    if (c != '\\') {
      run += c;
      continue;
    }
    // A backslash as the very last byte leaves the escape cut, which counts as an unterminated
    // string.
    if (pos >= text.size()) return std::nullopt;
    flush();
    const char e = text[pos++];
    switch (e) {
      case 'a':
        out += u'\a';
        break;
      case 'b':
        out += u'\b';
        break;
      case 't':
        out += u'\t';
        break;
      case 'n':
        out += u'\n';
        break;
      case 'v':
        out += u'\v';
        break;
      case 'f':
        out += u'\f';
        break;
      case 'r':
        out += u'\r';
        break;
      case 'e':
        out += u'\x1b';
        break;
      case 'x': {
        unsigned value = 0;
        int digits = 0;
        // At most four digits, matching the "\x%04x" form that Escape writes; "\x" with no digit
        // after it yields a literal 'x'.
        while (digits < 4 && pos < text.size() && HexValue(text[pos]) >= 0) {
          value = value * 16 + static_cast<unsigned>(HexValue(text[pos++]));
          ++digits;
        }
        out += digits == 0 ? u'x' : static_cast<char16_t>(value);
        break;
      }
      default:
        // Up to three octal digits; the largest, \777, is 511 and fits a char16_t.
        if (e >= '0' && e <= '7') {
          unsigned value = static_cast<unsigned>(e - '0');
          for (int digits = 1;
               digits < 3 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7'; ++digits) {
            value = value * 8 + static_cast<unsigned>(text[pos++] - '0');
          }
          out += static_cast<char16_t>(value);
        } else {
          run += e;
        }
        break;
    }
  }
  return std::nullopt;
}

void SkipBlanks(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
}

bool StartsWith(std::string_view text, std::size_t pos, std::string_view prefix) {
  return text.substr(pos, prefix.size()) == prefix;
}

void AppendUtf16(std::vector<std::uint8_t>& data, std::u16string_view text, bool terminate) {
  const std::vector<std::uint8_t> bytes = Utf16ToLeBytes(text, terminate);
  data.insert(data.end(), bytes.begin(), bytes.end());
}

// Parses "hex:01,02" data after the colon. Nullopt on a bad digit.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text, std::size_t pos) {
  // Blanks may surround each byte. A byte may be a single digit: "1,02" gives 01 02. A blank
  // remainder or a trailing comma ends the list, so "01," gives just 01.
  std::vector<std::uint8_t> bytes;
  for (;;) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    if (pos >= text.size()) return bytes;
    const int high = HexValue(text[pos]);
    const int low = pos + 1 < text.size() ? HexValue(text[pos + 1]) : -1;
    if (high < 0) return std::nullopt;
    if (low < 0) {
      bytes.push_back(static_cast<std::uint8_t>(high));
      pos += 1;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
      pos += 2;
    }
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    if (pos >= text.size()) return bytes;
    // A missing comma between bytes is damage; "010203" reads 01 and then fails on the '0'.
    if (text[pos] != ',') return std::nullopt;
    ++pos;
  }
}

// Reads "(N):" after "hex" or "str". Nullopt when the form does not match.
std::optional<std::uint32_t> ParseTypeSuffix(std::string_view text, std::size_t& pos) {
  // The type is hexadecimal, at most eight digits so it fits 32 bits; "(2):" gives REG_EXPAND_SZ
  // and "(7):" gives REG_MULTI_SZ.
  if (pos >= text.size() || text[pos] != '(') return std::nullopt;
  ++pos;
  std::uint32_t type = 0;
  int digits = 0;
  while (pos < text.size() && HexValue(text[pos]) >= 0 && digits < 8) {
    type = type * 16 + static_cast<std::uint32_t>(HexValue(text[pos++]));
    ++digits;
  }
  if (digits == 0 || !StartsWith(text, pos, "):")) return std::nullopt;
  pos += 2;
  return type;
}

enum class LineResult { Ok, Skipped, Damaged };

// One "name"=data line. Unknown data forms are skipped; cut strings and bad
// digits are damage.
LineResult ParseValueLine(std::string_view line, RegistryHive::Key* key) {
  // Callers pass only lines that start with '"' or '@', so line[0] exists; for a quoted name,
  // reading starts just past the opening quote.
  std::size_t pos = 0;
  std::u16string name;
  if (line[0] == '@') {
    pos = 1;
  } else {
    pos = 1;
    auto parsed = Unescape(line, pos, '"');
    if (!parsed) return LineResult::Damaged;
    name = std::move(*parsed);
  }
  SkipBlanks(line, pos);
  if (pos >= line.size() || line[pos] != '=') return LineResult::Damaged;
  ++pos;
  SkipBlanks(line, pos);

  RegistryValue value;
  // A bare quoted string is REG_SZ, and "str(N):" carries type N; either way the text is stored as
  // UTF-16LE with a terminating NUL.
  if (StartsWith(line, pos, "\"") || StartsWith(line, pos, "str")) {
    value.type = REG_SZ;
    if (line[pos] == 's') {
      pos += 3;
      auto type = ParseTypeSuffix(line, pos);
      // A "str" prefix without a readable suffix is an unknown form, so the line is skipped rather
      // than treated as damage.
      if (!type) return LineResult::Skipped;
      value.type = *type;
      if (pos >= line.size() || line[pos] != '"') return LineResult::Damaged;
    }
    ++pos;
    auto text = Unescape(line, pos, '"');
    if (!text) return LineResult::Damaged;
    AppendUtf16(value.data, *text, true);
  } else if (StartsWith(line, pos, "dword:")) {
    pos += 6;
    std::uint32_t number = 0;
    int digits = 0;
    // A ninth digit would overflow 32 bits and is damage; so is anything other than blanks after
    // the digits, such as "dword:1x" or "dword:".
    while (pos < line.size() && HexValue(line[pos]) >= 0) {
      if (++digits > 8) return LineResult::Damaged;
      number = number * 16 + static_cast<std::uint32_t>(HexValue(line[pos++]));
    }
    SkipBlanks(line, pos);
    if (digits == 0 || pos != line.size()) return LineResult::Damaged;
    value.type = REG_DWORD;
    for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
  } else if (StartsWith(line, pos, "hex")) {
    pos += 3;
    value.type = REG_BINARY;
    // "hex:" is REG_BINARY and "hex(N):" names the type. A malformed suffix there is damage, while
    // "hex" followed by any other character is an unknown form and is skipped.
    if (pos < line.size() && line[pos] == '(') {
      auto type = ParseTypeSuffix(line, pos);
      if (!type) return LineResult::Damaged;
      value.type = *type;
    } else if (pos < line.size() && line[pos] == ':') {
      ++pos;
    } else {
      return LineResult::Skipped;
    }
    auto bytes = ParseHexBytes(line, pos);
    if (!bytes) return LineResult::Damaged;
    value.data = std::move(*bytes);
  } else {
    return LineResult::Skipped;
  }
  // A value line that comes before any key header is parsed and checked for damage, but it is then
  // dropped.
  if (key != nullptr) {
    // The file's own time stamp stands; loading is not a modification.
    const std::int64_t modified = key->modified;
    RegistryHive::SetValue(*key, name, std::move(value), modified);
  }
  return LineResult::Ok;
}

std::string TrimLineEnd(std::string_view line) {
  std::size_t end = line.size();
  while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  return std::string(line.substr(0, end));
}

}  // namespace

// Returns the first key whose whole path matches. Because keys is a vector, a pointer from FindKey
// or CreateKey stays valid only until the next key is added.
RegistryHive::Key* RegistryHive::FindKey(std::u16string_view path) {
  for (Key& key : keys) {
    if (SameName(key.path, path)) return &key;
  }
  return nullptr;
}

const RegistryHive::Key* RegistryHive::FindKey(std::u16string_view path) const {
  return const_cast<RegistryHive*>(this)->FindKey(path);
}

// An existing key is returned untouched and keeps its time, so a path that repeats in the file
// merges into its first occurrence.
RegistryHive::Key& RegistryHive::CreateKey(std::u16string_view path, std::int64_t now) {
  if (Key* key = FindKey(path)) return *key;
  keys.push_back(Key{std::u16string(path), now, {}});
  return keys.back();
}

// Example: for "Software", a key "software\Brindle" matches because the character after the prefix
// is '\'; "SoftwareX" does not match.
bool RegistryHive::HasKey(std::u16string_view path) const {
  for (const Key& key : keys) {
    if (SameName(key.path, path)) return true;
    if (key.path.size() > path.size() && key.path[path.size()] == u'\\' &&
        SameName(std::u16string_view(key.path).substr(0, path.size()), path)) {
      return true;
    }
  }
  return false;
}

const RegistryHive::Value* RegistryHive::FindValue(const Key& key, std::u16string_view name) {
  for (const Value& value : key.values) {
    if (SameName(value.name, name)) return &value;
  }
  return nullptr;
}

// The key's time changes on every call, even when the new value equals the old one; a replaced
// value keeps its position and its stored name spelling.
void RegistryHive::SetValue(Key& key, std::u16string_view name, RegistryValue value,
                            std::int64_t now) {
  key.modified = now;
  for (Value& existing : key.values) {
    if (SameName(existing.name, name)) {
      existing.value = std::move(value);
      return;
    }
  }
  key.values.push_back(Value{std::u16string(name), std::move(value)});
}

// Removes only the first matching value and leaves the key's time unchanged.
bool RegistryHive::DeleteValue(Key& key, std::u16string_view name) {
  for (auto it = key.values.begin(); it != key.values.end(); ++it) {
    if (SameName(it->name, name)) {
      key.values.erase(it);
      return true;
    }
  }
  return false;
}

std::string EscapeRegistryString(std::u16string_view text) {
  return Escape(text, "\"");
}

std::optional<RegistryHive> ParseRegistryText(std::string_view text) {
  RegistryHive hive;
  // Blank text is a valid empty hive and needs no header, so a file that was never written reads
  // as empty.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return hive;
  // A writer never puts a NUL byte in the text; a torn or zero-filled file does.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;

  std::size_t pos = 0;
  // Yields one logical line per call and advances pos. A part ending in a single backslash is
  // joined with the next line, whose leading blanks are dropped; this undoes the hex wrapping that
  // FormatRegistryText writes. A part ending in two backslashes ends with an escaped backslash and
  // is not continued.
  auto nextLine = [&](std::string& line) {
    line.clear();
    while (pos < text.size()) {
      const std::size_t end = text.find('\n', pos);
      const std::size_t stop = end == std::string_view::npos ? text.size() : end;
      std::string part = TrimLineEnd(text.substr(pos, stop - pos));
      pos = end == std::string_view::npos ? text.size() : end + 1;
      // A line that ends in a backslash goes on on the next line (long hex data).
      if (!part.empty() && part.back() == '\\' &&
          (part.size() < 2 || part[part.size() - 2] != '\\')) {
        part.pop_back();
        line += part;
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
        continue;
      }
      line += part;
      return true;
    }
    // At the end of the text, a pending joined part still counts as a line.
    return !line.empty();
  };

  std::string line;
  // The first logical line must begin with the header; anything else, including a blank first
  // line, is damage.
  if (!nextLine(line) || line.rfind("WINE REGISTRY Version 2", 0) != 0) return std::nullopt;

  RegistryHive::Key* current = nullptr;
  while (nextLine(line)) {
    if (line.empty()) continue;
    if (line[0] == '[') {
      std::size_t at = 1;
      auto path = Unescape(line, at, ']');
      if (!path) return std::nullopt;
      SkipBlanks(line, at);
      std::int64_t modified = 0;
      // Digits stop being read once the value reaches 2^40, which keeps the multiplication from
      // overflowing; any remaining digits and the rest of the line are ignored. A missing time
      // gives 0.
      while (at < line.size() && line[at] >= '0' && line[at] <= '9' &&
             modified < (std::int64_t{1} << 40)) {
        modified = modified * 10 + (line[at++] - '0');
      }
      // current is fetched again on every key line, because adding a key may move the keys added
      // before it.
      current = &hive.CreateKey(*path, modified);
    } else if (line[0] == '"' || line[0] == '@') {
      // Skipped lines pass silently; only damage rejects the whole text.
      if (ParseValueLine(line, current) == LineResult::Damaged) return std::nullopt;
    }
    // Anything else — ";;" comments, "#time=", "#arch=" — carries nothing we keep.
  }
  return hive;
}

std::string FormatRegistryText(const RegistryHive& hive, std::u16string_view relativeTo) {
  std::string out =
      "WINE REGISTRY Version 2\n;; All keys relative to " + Escape(relativeTo, "") + "\n";
  char number[32];
  for (const RegistryHive::Key& key : hive.keys) {
    std::snprintf(number, sizeof number, "] %lld\n", static_cast<long long>(key.modified));
    out += "\n[" + Escape(key.path, "[]") + number;
    for (const RegistryHive::Value& entry : key.values) {
      // The empty name is written as @, which ParseValueLine reads back as the default value.
      out += entry.name.empty() ? std::string("@=") : "\"" + Escape(entry.name, "\"") + "\"=";
      const RegistryValue& value = entry.value;
      const auto& data = value.data;
      const bool stringType =
          value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ;
      // Only a properly terminated string is written as text, as Wine does;
      // anything else keeps its exact bytes in hex.
      if (stringType && data.size() >= 2 && data.size() % 2 == 0 && data[data.size() - 1] == 0 &&
          data[data.size() - 2] == 0) {
        // The terminating NUL is dropped here and added back by the reader. Embedded NULs stay,
        // since toFirstNul is false, and Escape writes them in octal, so REG_MULTI_SZ lists keep
        // their exact bytes.
        const std::u16string chars =
            Utf16FromLeBytes(std::span(data).first(data.size() - 2), /*toFirstNul=*/false);
        if (value.type != REG_SZ) {
          std::snprintf(number, sizeof number, "str(%x):", static_cast<unsigned>(value.type));
          out += number;
        }
        out += "\"" + Escape(chars, "\"") + "\"\n";
        continue;
      }
      // A REG_DWORD of any other length falls through to "hex(4):" and keeps its exact bytes.
      if (value.type == REG_DWORD && data.size() == 4) {
        const auto dword = static_cast<unsigned>(ReadLittleEndian(data, 0, 4));
        std::snprintf(number, sizeof number, "dword:%08x\n", dword);
        out += number;
        continue;
      }
      if (value.type == REG_BINARY) {
        out += "hex:";
      } else {
        std::snprintf(number, sizeof number, "hex(%x):", static_cast<unsigned>(value.type));
        out += number;
      }
      // column is the current line's length plus one, measured from the last newline. Once a comma
      // takes it past 76, the line breaks with a backslash and a two-space indent, and the
      // reader's continuation joining removes both.
      std::size_t column = out.size() - out.rfind('\n');
      for (std::size_t i = 0; i < data.size(); ++i) {
        std::snprintf(number, sizeof number, "%02x", data[i]);
        out += number;
        column += 2;
        if (i + 1 < data.size()) {
          out += ',';
          if (++column > 76) {
            out += "\\\n  ";
            column = 2;
          }
        }
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace host
