/*
 * Stores per-song settings as a header plus one tab-separated line per song, newest first. Load
 * parses the whole file, skipping damaged, duplicate and excess lines. Update takes a process-wide
 * mutex and then an exclusive flock on a sibling .lock file, reloads, lets the caller edit the
 * entries, and has Store replace the file atomically. Songs are keyed by the 16-digit hex text
 * from SongHash.
 */
#include "platform/song_memory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "host/atomic_file.h"
#include "host/module.h"
#include "host/printable_text.h"

namespace platform {
namespace {

constexpr std::string_view kHeader = "# melodeck songs 1";
// 10,000 songs of a few dozen bytes, with room for long mixer settings.
constexpr std::uint64_t kMaxFileBytes = 16 << 20;
// Songs larger than this are not MIDI files anyone sings; they get no memory.
constexpr std::uint64_t kMaxSongBytes = 64 << 20;

// Serialises this process's threads; flock serialises the processes.
std::mutex gSongsMutex;

// Holds an exclusive flock on a separate lock file for its lifetime; Held is false when the open
// or the lock failed.
class LockFile {
 public:
  explicit LockFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    // A signal interrupting the blocking wait gives EINTR, and the wait is retried; any other
    // error leaves the object unlocked.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~LockFile() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

bool IsHash(std::string_view text) {
  return text.size() == 16 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Keeps empty fields: "a", tab, tab, "b" gives three fields, and a trailing tab adds an empty last
// one.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

bool ParseNumber(std::string_view text, std::int32_t& value) {
  // The end check rejects trailing text, and from_chars rejects leading spaces, so "12x" and an
  // empty field both fail.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The mixer's text as it may be stored: printable ASCII, no tab.
std::string StorableText(std::string_view text) {
  std::string kept;
  for (char c : text) {
    // This also strips a carriage return, so a mixer field read as "vol=3" plus CR from a CRLF
    // file loads as "vol=3".
    if (c >= 0x20 && c < 0x7F) kept += c;
  }
  return kept;
}

void Say(const std::string& path, const char* what) {
  std::fprintf(stderr, "melodeck: cannot %s %s; the song's settings are not kept\n", what,
               host::EscapeControlCharacters(path).c_str());
}

}  // namespace

std::string SongHash(std::span<const std::uint8_t> bytes) {
  // Each byte is XORed in and the hash is then multiplied by the prime; the length's eight bytes
  // follow, low byte first.
  std::uint64_t hash = 14695981039346656037ull;
  for (std::uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  std::uint64_t length = bytes.size();
  for (int i = 0; i < 8; ++i, length >>= 8) {
    hash ^= length & 0xFF;
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::optional<std::string> SongFileHash(const std::string& path) {
  const host::Result<std::string> bytes = host::ReadWholeFile(path, kMaxSongBytes);
  if (!bytes) return std::nullopt;
  return SongHash({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
}

SongMemory::SongMemory() {
  const std::string config = host::ConfigHome();
  // With no config folder, path_ stays empty: Load returns nothing and Update fails.
  if (!config.empty()) path_ = config + "/melodeck/songs.txt";
}

SongMemory::SongMemory(std::string path) : path_(std::move(path)) {}

std::vector<SongMemory::Entry> SongMemory::Load() const {
  std::vector<Entry> entries;
  if (path_.empty()) return entries;
  const host::Result<std::string> text = host::ReadWholeFile(path_, kMaxFileBytes);
  if (!text) return entries;
  std::unordered_set<std::string> seen;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const std::vector<std::string_view> fields = Fields(line);
    Entry entry;
    if (fields.size() != 6 || !IsHash(fields[0]) || !ParseNumber(fields[1], entry.settings.key) ||
        !ParseNumber(fields[2], entry.settings.tempo) ||
        !ParseNumber(fields[3], entry.settings.guide) ||
        !ParseNumber(fields[4], entry.settings.characterSet)) {
      continue;  // the header, or a damaged line
    }
    entry.hash = fields[0];
    entry.settings.mixer = StorableText(fields[5]);
    // The first line for a hash wins, being the most recent, and lines beyond kMaxSongs are
    // dropped.
    if (entries.size() < kMaxSongs && seen.insert(entry.hash).second) {
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

bool SongMemory::Store(const std::vector<Entry>& entries) const {
  std::string text(kHeader);
  text += '\n';
  for (const Entry& e : entries) {
    const SongSettings& s = e.settings;
    // StorableText runs again here, so a tab or newline in the caller's mixer text cannot split
    // the line.
    text += e.hash + '\t' + std::to_string(s.key) + '\t' + std::to_string(s.tempo) + '\t' +
            std::to_string(s.guide) + '\t' + std::to_string(s.characterSet) + '\t' +
            StorableText(s.mixer) + '\n';
  }
  if (!host::WriteFileAtomically(path_, text, 0600)) {
    Say(path_, "write");
    return false;
  }
  return true;
}

template <typename Change>
bool SongMemory::Update(Change change) {
  if (path_.empty()) return false;
  const std::lock_guard guard(gSongsMutex);
  const std::size_t slash = path_.rfind('/');
  // The lock file sits beside the songs file, so its folder must exist before LockFile opens it.
  if (slash != std::string::npos && slash != 0) host::MakeFolders(path_.substr(0, slash));
  LockFile lock(path_ + ".lock");
  if (!lock.Held()) {
    Say(path_ + ".lock", "lock");
    return false;
  }
  std::vector<Entry> entries = Load();
  // A change that reports nothing changed writes nothing and still succeeds, as Forget does for an
  // unknown hash.
  if (!change(entries)) return true;
  return Store(entries);
}

std::optional<SongSettings> SongMemory::Recall(std::string_view hash) const {
  // Reads without the lock; the file is replaced whole, so this sees either the old contents or
  // the new ones.
  for (Entry& e : Load()) {
    if (e.hash == hash) return std::move(e.settings);
  }
  return std::nullopt;
}

bool SongMemory::Remember(std::string_view hash, const SongSettings& settings) {
  // A hash failing IsHash would be skipped by the next Load, so it is refused here.
  if (!IsHash(hash)) return false;
  return Update([&](std::vector<Entry>& entries) {
    std::erase_if(entries, [&](const Entry& e) { return e.hash == hash; });
    entries.insert(entries.begin(), Entry{std::string(hash), settings});
    if (entries.size() > kMaxSongs) entries.resize(kMaxSongs);  // the least recently played go
    return true;
  });
}

bool SongMemory::Forget(std::string_view hash) {
  return Update([&](std::vector<Entry>& entries) {
    return std::erase_if(entries, [&](const Entry& e) { return e.hash == hash; }) > 0;
  });
}

std::vector<std::string> SongMemory::Songs() const {
  std::vector<std::string> hashes;
  for (const Entry& e : Load()) hashes.push_back(e.hash);
  return hashes;
}

}  // namespace platform
