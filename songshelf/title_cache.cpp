/*
 * Keeps title text per song path, valid only while the file's size and modification time match,
 * and persists it as a header line followed by one line per entry. Each line holds four
 * tab-separated fields, escaped by Escape. Load rebuilds the map from the file, Find and Store
 * work in memory, and Save writes everything back only after a change.
 */
#include "songshelf/title_cache.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "host/atomic_file.h"
#include "host/module.h"
#include "host/printable_text.h"
#include "host/regular_file.h"
#include "songshelf/song_sources.h"

namespace songshelf {
namespace {

// The first line of the file; a file without it is not ours to read.
constexpr std::string_view kHeader = "songshelf titles 1";

// Fields are separated by tabs and entries by line feeds, so both (and the
// backslash) are escaped inside a field.
std::string Escape(std::string_view text) {
  // A line feed becomes backslash and n, and a backslash is doubled, so a path holding a real
  // backslash followed by n reads back unchanged.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

// A lone trailing backslash or an unknown escape such as "\x" makes the field unreadable, and Load
// drops the line.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i >= text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

// Splits at every tab: "a\tb\t\tc" gives four fields with the third empty; a line without a tab
// gives one field.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
  // Accepts an optional leading '-' and then digits only, so "+5", " 5" and "" are refused and
  // "-12" gives -12.
  if (text.empty() || text.size() > 20) return std::nullopt;
  bool negative = false;
  if (text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
  }
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return negative ? static_cast<Number>(-static_cast<long long>(value))
                  : static_cast<Number>(value);
}

}  // namespace

TitleCache::TitleCache(std::string file) : file_(std::move(file)) {}

std::string TitleCache::DefaultFile() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string folder;
  // Only an absolute XDG_CACHE_HOME is used; without a home folder the result is empty, which
  // keeps the cache in memory.
  if (cache != nullptr && cache[0] == '/') {
    folder = cache;
  } else {
    const std::string home = host::HomeFolder();
    if (home.empty()) return {};
    folder = home + "/.cache";
  }
  return folder + "/melodeck/songshelf-titles";
}

std::string TitleCache::Load() {
  entries_.clear();
  changed_ = false;
  if (file_.empty()) return {};
  const auto text = host::ReadWholeFile(file_, kMaxFileBytes);
  if (!text) {
    // When the file does not exist (ENOENT), there is nothing to report.
    if (!host::IdentityOf(file_) && errno == ENOENT) return {};  // none yet
    return "cannot read the title cache " + host::EscapeControlCharacters(file_) + ": " +
           text.error() + "; titles are read again";
  }
  std::string_view rest = *text;
  const auto firstEnd = rest.find('\n');
  // A file whose first line is not exactly the header leaves the cache empty and reports no
  // problem.
  if (rest.substr(0, firstEnd) != kHeader) return {};
  rest = firstEnd == std::string_view::npos ? std::string_view() : rest.substr(firstEnd + 1);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // path, size, modification time (ns), titles
    const auto fields = Fields(line);
    if (fields.size() != 4) continue;
    auto path = Unescape(fields[0]);
    const auto size = ParseNumber<std::uint64_t>(fields[1]);
    const auto modified = ParseNumber<std::int64_t>(fields[2]);
    auto titles = Unescape(fields[3]);
    if (!path || path->empty() || !size || !modified || !titles) continue;
    // A later line for the same path replaces an earlier one.
    entries_[*path] = Entry{FileStamp{*size, *modified}, std::move(*titles)};
  }
  return {};
}

std::optional<std::string> TitleCache::Find(const std::string& path, const FileStamp& stamp) const {
  const auto it = entries_.find(path);
  // Size and modification time must both match exactly: a file rewritten with the same size but a
  // new time gets no titles.
  if (it == entries_.end() || !(it->second.stamp == stamp)) return std::nullopt;
  return it->second.titles;
}

void TitleCache::Store(const std::string& path, const FileStamp& stamp, std::string titles) {
  const auto it = entries_.find(path);
  // Storing what is already there leaves changed_ alone, so a run that only confirms titles does
  // not rewrite the file.
  if (it != entries_.end() && it->second.stamp == stamp && it->second.titles == titles) return;
  entries_[path] = Entry{stamp, std::move(titles)};
  changed_ = true;
}

bool TitleCache::Save() {
  if (file_.empty()) return false;
  if (!changed_) return true;
  std::string text(kHeader);
  text += '\n';
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Entries whose path no longer stats are erased from the map as well, not only left out of the
    // file.
    if (!StampOf(it->first)) {
      it = entries_.erase(it);
      continue;
    }
    const Entry& entry = it->second;
    text += Escape(it->first) + "\t" + std::to_string(entry.stamp.size) + "\t" +
            std::to_string(entry.stamp.modifiedNs) + "\t" + Escape(entry.titles) + "\n";
    ++it;
  }
  const auto slash = file_.rfind('/');
  // No folder is made for a file directly under "/". The folder is created with mode 0700 and the
  // file written with 0600.
  if (slash != std::string::npos && slash > 0 && !host::MakeFolders(file_.substr(0, slash), 0700))
    return false;
  if (!host::WriteFileAtomically(file_, text, 0600)) return false;
  // changed_ is cleared only after a successful write, so a failed save is retried by the next
  // Save.
  changed_ = false;
  return true;
}

}  // namespace songshelf
