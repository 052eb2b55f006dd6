#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The catalogue's list of songs: every song in the order it was found, the
// filter the user typed, and the list as shown (the songs that pass the
// filter, in list order). Next and previous follow the list as shown. Owned
// by the UI thread.
namespace songshelf {

// What identifies a version of a file: a changed song gets new titles.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;  // modification time, nanoseconds since 1970
  bool operator==(const FileStamp&) const = default;
};

struct Song {
  std::string path;                // absolute, UTF-8 as the file system has it
  std::string fileName;            // the last part of path
  std::optional<FileStamp> stamp;  // none when the file could not be looked at
  // The title lines the player found, joined by line feeds; empty when the song
  // has none. titlesKnown is false until the player has been asked.
  std::string titles;
  bool titlesKnown = false;
};

// The title lines of a song's titles text, blank lines and trailing blanks
// dropped.
std::vector<std::string> TitleLines(std::string_view titles);

class SongList {
 public:
  // Replaces the list; the filter stays.
  void Assign(std::vector<Song> songs);

  std::size_t size() const { return songs_.size(); }
  // How many times Assign was called: a view that keeps its own rows of the
  // songs knows from it when to take them all again.
  std::uint64_t assignments() const { return assignments_; }
  const Song& at(std::size_t index) const { return songs_.at(index); }
  // The song's titles, a line feed and its file name, as the filter compares
  // them (FoldForSearch), for another search over the same songs.
  const std::string& folded(std::size_t index) const { return folded_.at(index); }

  // Records the titles of a song. True when that changed whether it is shown.
  bool SetTitles(std::size_t index, std::string titles);
  // Records the titles of several songs (index, titles), with one refilter at
  // most. True when that changed which songs are shown.
  bool SetTitles(std::vector<std::pair<std::size_t, std::string>> titles);

  // The filter: words separated by blanks, each of which must appear in the
  // song's titles or file name, compared without case and accents. An empty
  // filter shows every song. True when the list as shown changed.
  bool SetFilter(std::string_view filter);
  const std::string& filter() const { return filter_; }

  // Indexes of the songs shown, ascending.
  const std::vector<std::size_t>& shown() const { return shown_; }
  bool IsShown(std::size_t index) const;

  // The song shown after (before) the song at index: the first (last) shown
  // song when index names no song of the list; none at either end. A song
  // that is itself hidden by the filter still has its neighbours, the shown
  // songs around its place in the list.
  std::optional<std::size_t> Next(std::optional<std::size_t> index) const;
  std::optional<std::size_t> Previous(std::optional<std::size_t> index) const;

 private:
  bool Matches(std::size_t index) const;
  void Refilter();

  std::vector<Song> songs_;
  std::uint64_t assignments_ = 0;
  std::vector<std::string> folded_;  // per song: folded titles, a line feed, folded file name
  std::string filter_;
  std::vector<std::string> words_;  // the filter's folded words
  std::vector<std::size_t> shown_;
};

}  // namespace songshelf
