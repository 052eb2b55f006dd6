/*
 * Gathers the songs named on the command line, each with its size and modification time, together
 * with the problems met on the way. CollectSongs sends each argument one of three ways: a folder
 * goes to Walker, which sorts each folder's entries with NaturalLess and recurses; a playlist goes
 * to AddPlaylist, which keeps the existing song files among ParsePlaylist's entries; any other
 * regular file goes straight to MakeSong. All of them append to one Collected, so songs keep the
 * order of the arguments.
 */
#include "songshelf/song_sources.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "host/atomic_file.h"
#include "host/code_page.h"

namespace songshelf {
namespace {

// A folder deeper than this below the argument is not walked: no music
// collection nests so far, and a pathological tree ends here.
constexpr int kMaxDepth = 64;

// A playlist of a hundred thousand songs with a comment line each fits.
constexpr std::uint64_t kMaxPlaylistBytes = 32 << 20;

// Nanoseconds are the seconds times 10^9 plus the sub-second part: 5 s and 250 ns give 5000000250.
FileStamp StampFromStat(const struct stat& info) {
  return FileStamp{static_cast<std::uint64_t>(info.st_size),
                   info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Only the name's tail is lower-cased, so suffix must be given in lower case: "SONG.MID" matches
// ".mid".
bool EndsWithNoCase(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const auto tail = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (AsciiLower(tail[i]) != suffix[i]) return false;
  }
  return true;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string FileNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/a/list.m3u" gives "/a", "/list.m3u" gives "/" and "list.m3u" gives ".", so a relative playlist
// entry can be joined to it with a slash and then normalized by AbsolutePath.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file name is taken before path is moved into the song; in the other order it would be read
// from a moved-from string.
Song MakeSong(std::string path, std::optional<FileStamp> stamp) {
  Song song;
  song.fileName = FileNameOf(path);
  song.path = std::move(path);
  song.stamp = stamp;
  return song;
}

// Text counts as UTF-8 when converting it to UTF-16 and back returns the same bytes.
bool IsValidUtf8(std::string_view text) {
  return host::Utf16ToUtf8(host::Utf8ToUtf16(text)) == text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = AsciiLower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "%20" becomes a blank; a '%' without two hexadecimal digits after it, as in "100%", is kept.
// "%00" yields a NUL, which ParsePlaylist then rejects.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

class Walker {
 public:
  Walker(Collected& out, const std::atomic<bool>* cancel) : out_(out), cancel_(cancel) {}

  void Walk(const std::string& folder, int depth) {
    if (Cancelled()) return;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return;
    // A folder met again (a link to a parent, or two links to one place) is
    // not walked twice: that is how symbolic-link loops end.
    if (!visited_.insert({info.st_dev, info.st_ino}).second) return;
    // The folder is marked visited before this check, so a too-deep folder is reported once even
    // when several links reach it.
    if (depth > kMaxDepth) {
      out_.problems.push_back("folder nested too deep, not walked: " + folder);
      return;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      if (depth > 0) return;  // an unreadable subfolder is simply passed over
      out_.problems.push_back("cannot read folder " + folder);
      return;
    }
    std::vector<std::pair<std::string, FileStamp>> files;
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      // Names starting with '.' include "." and "..", which would lead the walk back into itself
      // or up to a parent.
      if (name.empty() || name[0] == '.') continue;
      // At the root the folder is "/", so it is left out here to give "/name" rather than
      // "//name".
      const std::string path = (folder == "/" ? std::string() : folder) + "/" + name;
      struct stat child {};
      // stat follows symbolic links, so a link to a folder is walked and a link to a song is
      // listed under the link's own path.
      if (::stat(path.c_str(), &child) != 0) continue;  // a dangling link
      if (S_ISDIR(child.st_mode)) {
        folders.push_back(name);
      } else if (S_ISREG(child.st_mode) && IsSongFileName(name)) {
        files.push_back({name, StampFromStat(child)});
      }
    }
    ::closedir(dir);
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return NaturalLess(a.first, b.first); });
    std::sort(folders.begin(), folders.end(), NaturalLess);
    const std::string prefix = folder == "/" ? std::string() : folder;
    for (auto& [name, stamp] : files) out_.songs.push_back(MakeSong(prefix + "/" + name, stamp));
    for (const std::string& name : folders) Walk(prefix + "/" + name, depth + 1);
  }

 private:
  bool Cancelled() const { return cancel_ != nullptr && cancel_->load(); }

  Collected& out_;
  const std::atomic<bool>* cancel_;
  // A folder is known by its device and inode number, whatever path reached it.
  std::set<std::pair<dev_t, ino_t>> visited_;
};

// "1 song", "3 songs".
std::string Count(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void AddPlaylist(const std::string& path, Collected& out) {
  // When the read fails, including when the file passes the size cap, that becomes one problem
  // line and the playlist adds no songs.
  const auto text = host::ReadWholeFile(path, kMaxPlaylistBytes);
  if (!text) {
    out.problems.push_back("cannot read playlist " + path + ": " + text.error());
    return;
  }
  int missing = 0;
  int notSongs = 0;
  for (const std::string& entry : ParsePlaylist(*text, FolderOf(path))) {
    // Only song files: a playlist may name anything (itself, another
    // playlist, /etc/passwd), and the player is handed songs only.
    if (!IsSongFileName(FileNameOf(entry))) {
      ++notSongs;
      continue;
    }
    struct stat info {};
    if (::stat(entry.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      ++missing;
      continue;
    }
    out.songs.push_back(MakeSong(entry, StampFromStat(info)));
  }
  // Bad entries are counted rather than listed, so even a large playlist adds at most two problem
  // lines.
  if (missing > 0)
    out.problems.push_back(Count(missing, "song", "songs") + " of playlist " + path + " not found");
  if (notSongs > 0) {
    out.problems.push_back(Count(notSongs, "entry", "entries") + " of playlist " + path +
                           " passed over: not a song (.kar, .mid, .midi, .rmi)");
  }
}

}  // namespace

bool IsSongFileName(std::string_view name) {
  return EndsWithNoCase(name, ".kar") || EndsWithNoCase(name, ".mid") ||
         EndsWithNoCase(name, ".midi") || EndsWithNoCase(name, ".rmi");
}

bool IsPlaylistName(std::string_view name) {
  return EndsWithNoCase(name, ".m3u") || EndsWithNoCase(name, ".m3u8");
}

// Example: "Song 2" against "Song 10": the letters match, then the digit runs "2" and "10" are
// compared as numbers, so the result is true. Other characters compare lower-cased, as unsigned
// bytes.
bool NaturalLess(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && IsDigit(a[ie])) ++ie;
      while (je < b.size() && IsDigit(b[je])) ++je;
      // Compare the numbers by value: leading zeros aside, the longer is larger.
      std::size_t is = i, js = j;
      while (is + 1 < ie && a[is] == '0') ++is;
      while (js + 1 < je && b[js] == '0') ++js;
      // Leading zeros are skipped, but one digit is always kept, so "000" counts as "0". A run
      // with more significant digits is the larger number: "007" is less than "12".
      if (ie - is != je - js) return ie - is < je - js;
      // When the lengths are equal, the digit strings compare as the numbers do. Equal values,
      // such as "7" and "007", go on to the rest of the names.
      const int order = a.substr(is, ie - is).compare(b.substr(js, je - js));
      if (order != 0) return order < 0;
      i = ie;
      j = je;
      continue;
    }
    const char ca = AsciiLower(a[i]), cb = AsciiLower(b[j]);
    if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
    ++i;
    ++j;
  }
  // One name is used up here, and the one with less left comes first: "Song" before "Song 2". When
  // the remainders are equal, the names differ only in case or leading zeros, and the bytes
  // decide: "Song" before "song", "a01" before "a1".
  if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
  return a < b;
}

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return StampFromStat(info);
}

// With the current folder "/music", "a/../b/./c" gives "/music/b/c". A ".." at the root stays at
// the root, and doubled or trailing slashes vanish, so "/x//y/" gives "/x/y". If getcwd fails, a
// relative path is taken from the root.
std::string AbsolutePath(const std::string& path) {
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    full = std::string(cwd != nullptr ? cwd : "") + "/" + path;
    std::free(cwd);
  }
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= full.size()) {
    const auto slash = full.find('/', i);
    const std::string part =
        full.substr(i, slash == std::string::npos ? std::string::npos : slash - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    i = slash + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

std::vector<std::string> ParsePlaylist(std::string_view text, const std::string& playlistFolder) {
  std::string converted;
  if (!IsValidUtf8(text)) {
    converted = host::Utf16ToUtf8(host::Cp1252ToUtf16(text));
    text = converted;
  }
  // The byte-order mark is looked for after the Windows-1252 fallback, so it is removed only from
  // text that passed as UTF-8.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string> paths;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // Leading blanks are trimmed first, so an indented "#EXTINF" still counts as a comment.
    if (line.empty() || line.front() == '#') continue;
    std::string entry;
    if (line.starts_with("file://")) {
      line.remove_prefix(7);
      // file://host/path: only the local host is ours.
      const auto slash = line.find('/');
      if (slash == std::string_view::npos) continue;
      const auto host = line.substr(0, slash);
      if (!host.empty() && host != "localhost") continue;
      entry = PercentDecoded(line.substr(slash));
    } else if (line.find("://") != std::string_view::npos) {
      continue;  // a stream on the network is not a song file here
    } else {
      entry = std::string(line);
      std::replace(entry.begin(), entry.end(), '\\', '/');
    }
    // A NUL would end the path where the system reads it ("/etc/passwd\0.kar"
    // names /etc/passwd): no file's name holds one.
    if (entry.empty() || entry.find('\0') != std::string::npos) continue;
    // The entry is joined to the playlist's folder, and AbsolutePath then folds it: "../b.kar" in
    // a playlist in "/music/list" gives "/music/b.kar".
    if (entry[0] != '/') entry = playlistFolder + "/" + entry;
    paths.push_back(AbsolutePath(entry));
  }
  return paths;
}

// Each argument is made absolute before stat, so song paths are absolute, while problems name the
// argument as typed. A playlist is recognised by its name only after the regular-file test, so a
// folder named "x.m3u" is walked as a folder.
Collected CollectSongs(const std::vector<std::string>& arguments, const std::atomic<bool>* cancel) {
  Collected out;
  Walker walker(out, cancel);
  for (const std::string& argument : arguments) {
    // The walker also checks cancel at each folder; whatever has been collected so far is
    // returned.
    if (cancel != nullptr && cancel->load()) break;
    const std::string path = AbsolutePath(argument);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      out.problems.push_back("no such file or folder: " + argument);
    } else if (S_ISDIR(info.st_mode)) {
      walker.Walk(path, 0);
    } else if (!S_ISREG(info.st_mode)) {
      out.problems.push_back("not a song, playlist or folder: " + argument);
    } else if (IsPlaylistName(path)) {
      AddPlaylist(path, out);
    } else {
      // The stamp comes from a second stat, so it is none if the file went away in between.
      out.songs.push_back(MakeSong(path, StampOf(path)));
    }
  }
  return out;
}

}  // namespace songshelf
