#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the singer chose for each song, kept between runs: the key, the
// tempo, the guide melody's level, the channel mixer and the character set.
// A song is known by a hash of its bytes, so a renamed or moved file keeps
// its settings and an edited one starts afresh.
//
// The songs live in one text file beside the settings (songs.txt in the
// settings folder), most recently played first, at most kMaxSongs of them:
// remembering one more drops the least recently played. Every change is a
// read-modify-write under an exclusive lock on songs.txt.lock (other
// processes and threads wait for it), and the file is replaced atomically:
// a program killed while it writes leaves the old file or the new one,
// never a mix. A damaged line is skipped; the others are kept.
//
// Any thread; the object keeps nothing but the file's path.
namespace platform {

struct SongSettings {
  std::int32_t key = 0;      // transposition in semitones
  std::int32_t tempo = 100;  // percent of the song's own tempo
  std::int32_t guide = 0;    // the guide melody: 0 on, 1 quiet, 2 off
  // Which of the two character sets draws the lyrics' upper bytes (0 or 1),
  // for whichever presentation of the screen reads it.
  std::int32_t characterSet = 0;
  // The channel mixer's settings as the mixer writes them: printable ASCII
  // without tabs; empty when the mixer was never touched.
  std::string mixer;
  bool operator==(const SongSettings&) const = default;
};

// The hash a song is known by: 16 lowercase hex digits (64-bit FNV-1a of the
// bytes, then the length mixed in).
std::string SongHash(std::span<const std::uint8_t> bytes);
// The hash of a file's bytes; nothing when it cannot be read.
std::optional<std::string> SongFileHash(const std::string& path);

class SongMemory {
 public:
  static constexpr std::size_t kMaxSongs = 10000;

  // The store in the settings folder ($XDG_CONFIG_HOME/melodeck/songs.txt).
  SongMemory();
  // A store at a path of its own (tests).
  explicit SongMemory(std::string path);

  // The song's settings; nothing when none are kept (or the file cannot be
  // read).
  std::optional<SongSettings> Recall(std::string_view hash) const;
  // Keeps the settings as the song's, making it the most recently played;
  // false (with one line on standard error) when the file cannot be written,
  // in which case it is as it was.
  bool Remember(std::string_view hash, const SongSettings& settings);
  // Drops the song's settings; false when the file cannot be written.
  bool Forget(std::string_view hash);
  // Songs kept, most recently played first (hashes).
  std::vector<std::string> Songs() const;

  const std::string& path() const { return path_; }

 private:
  struct Entry {
    std::string hash;
    SongSettings settings;
  };
  std::vector<Entry> Load() const;
  bool Store(const std::vector<Entry>& entries) const;
  // Runs change on the entries under the lock and stores them.
  template <typename Change>
  bool Update(Change change);

  std::string path_;
};

}  // namespace platform
