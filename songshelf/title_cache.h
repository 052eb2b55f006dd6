#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "songshelf/song_list.h"

// The title lines the player found, kept between runs so that a song is asked
// about once: one entry per path, valid while the file keeps the size and
// modification time it had. Stored as a text file written atomically. UI
// thread.
namespace songshelf {

class TitleCache {
 public:
  // A cache stored in file; an empty name keeps it in memory only.
  explicit TitleCache(std::string file);

  // $XDG_CACHE_HOME/melodeck/songshelf-titles (~/.cache when the variable is
  // unset or relative); empty when no home is known.
  static std::string DefaultFile();

  // Reads the file. A missing file is an empty cache; lines that cannot be
  // read are dropped, and a file of another format is ignored as a whole.
  // A file that cannot be read — not a regular file (a FIFO, a device), larger
  // than kMaxFileBytes, unreadable — is refused at once and leaves the cache
  // empty; the result then says so in one line naming the file (empty
  // otherwise), and the next save replaces the file.
  std::string Load();

  // Room for the titles of a few hundred thousand songs.
  static constexpr std::uint64_t kMaxFileBytes = 64 << 20;

  // The titles stored for this version of the file, if any.
  std::optional<std::string> Find(const std::string& path, const FileStamp& stamp) const;

  void Store(const std::string& path, const FileStamp& stamp, std::string titles);

  // Writes the file when something changed since the last save, leaving out
  // entries whose file is gone. True when the file holds the cache afterwards.
  bool Save();

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    FileStamp stamp;
    std::string titles;
  };
  std::string file_;
  std::unordered_map<std::string, Entry> entries_;
  bool changed_ = false;
};

}  // namespace songshelf
