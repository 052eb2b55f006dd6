#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "songshelf/song_list.h"

// Where the songs of the list come from: folders walked recursively, M3U
// playlists and songs named one by one. Any thread; the walk is meant for a
// background thread and can be cancelled.
namespace songshelf {

// True for the file names of songs: .kar, .mid, .midi and .rmi, in any case.
bool IsSongFileName(std::string_view name);

// True for .m3u and .m3u8 playlists, in any case.
bool IsPlaylistName(std::string_view name);

// Orders file names as a person reads them: without regard to case, and runs
// of digits by their value ("Song 2" before "Song 10"). Ties are broken bytewise.
bool NaturalLess(std::string_view a, std::string_view b);

// The size and modification time of a file (following symbolic links).
std::optional<FileStamp> StampOf(const std::string& path);

// The paths of a playlist's text: one entry a line; blank lines and lines
// starting with '#' (comments, #EXTINF) skipped; a byte-order mark, line-end
// blanks and carriage returns dropped; file:// URIs decoded; backslashes read
// as folder separators; relative paths taken from the playlist's folder; an
// entry holding a NUL (raw or as %00) dropped. Text that is not UTF-8 is read
// as Windows-1252, as older playlists are written. Every path returned is
// absolute, without "." or ".." parts.
std::vector<std::string> ParsePlaylist(std::string_view text, const std::string& playlistFolder);

struct Collected {
  std::vector<Song> songs;            // with their stamps; titles not yet known
  std::vector<std::string> problems;  // one line each: what could not be used, and why
};

// The songs of the arguments, in order: a folder gives every song file below
// it (files of a folder before its subfolders, each in natural order; names
// starting with '.' skipped; a folder reached twice through symbolic links
// walked once); a playlist (a regular file of at most 32 MiB) gives its
// entries that are song files by name (IsSongFileName) and exist as regular
// files; any other file is taken as a song. Relative arguments are taken from the current folder.
// Stops early, with what it has, when cancel becomes true.
Collected CollectSongs(const std::vector<std::string>& arguments,
                       const std::atomic<bool>* cancel = nullptr);

// The absolute form of a path: relative ones from the current folder, "." and
// ".." parts folded, without resolving symbolic links.
std::string AbsolutePath(const std::string& path);

}  // namespace songshelf
