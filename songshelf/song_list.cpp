/*
 * Holds the song catalogue together with a parallel vector of folded search keys and an ascending
 * list of the indices that match the filter. Assign rebuilds the keys and the list. SetTitles
 * changes keys and rebuilds the list only when a song's visibility flips. SetFilter splits the
 * folded filter into words, and a song matches when its key contains every word as a substring.
 * Next and Previous step through the shown list with binary searches, which rely on folded_ being
 * as long as songs_ and on shown_ staying sorted.
 */
#include "songshelf/song_list.h"

#include <algorithm>

#include "songshelf/text_fold.h"

namespace songshelf {
namespace {

std::string FoldedKey(const Song& song) {
  // Filter words never hold '\n', so no match can straddle the titles and the file name.
  return FoldForSearch(song.titles) + "\n" + FoldForSearch(song.fileName);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

}  // namespace

// Each line is trimmed of blanks and empty lines are dropped: " A \n\n B" gives {"A", "B"}.
std::vector<std::string> TitleLines(std::string_view titles) {
  std::vector<std::string> lines;
  while (!titles.empty()) {
    const auto end = titles.find('\n');
    std::string_view line = titles.substr(0, end);
    titles = end == std::string_view::npos ? std::string_view() : titles.substr(end + 1);
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    if (!line.empty()) lines.emplace_back(line);
  }
  return lines;
}

void SongList::Assign(std::vector<Song> songs) {
  songs_ = std::move(songs);
  ++assignments_;
  folded_.clear();
  folded_.reserve(songs_.size());
  for (const Song& song : songs_) folded_.push_back(FoldedKey(song));
  Refilter();
}

bool SongList::SetTitles(std::size_t index, std::string titles) {
  if (index >= songs_.size()) return false;
  const bool wasShown = IsShown(index);
  songs_[index].titles = std::move(titles);
  songs_[index].titlesKnown = true;
  folded_[index] = FoldedKey(songs_[index]);
  const bool nowShown = Matches(index);
  // Returns true only when the song joined or left the shown list; a title change that keeps it
  // shown, or hidden, returns false.
  if (wasShown == nowShown) return false;
  Refilter();
  return true;
}

bool SongList::SetTitles(std::vector<std::pair<std::size_t, std::string>> titles) {
  bool visibilityChanged = false;
  // Indices out of range are skipped, and the shown list is rebuilt once at the end rather than
  // per song.
  for (auto& [index, text] : titles) {
    if (index >= songs_.size()) continue;
    // Tested against the old key, before it is overwritten.
    const bool wasShown = Matches(index);
    songs_[index].titles = std::move(text);
    songs_[index].titlesKnown = true;
    folded_[index] = FoldedKey(songs_[index]);
    if (Matches(index) != wasShown) visibilityChanged = true;
  }
  if (visibilityChanged) Refilter();
  return visibilityChanged;
}

bool SongList::SetFilter(std::string_view filter) {
  std::vector<std::string> words;
  const std::string folded = FoldForSearch(filter);
  std::size_t i = 0;
  while (i < folded.size()) {
    while (i < folded.size() && IsBlank(folded[i])) ++i;
    const std::size_t start = i;
    while (i < folded.size() && !IsBlank(folded[i])) ++i;
    if (i > start) words.push_back(folded.substr(start, i - start));
  }
  // The raw text is kept even when no word changes: adding a trailing space returns false without
  // refiltering.
  filter_ = std::string(filter);
  if (words == words_) return false;
  words_ = std::move(words);
  const auto before = shown_;
  Refilter();
  // Reports whether the shown set changed, not whether the words did.
  return shown_ != before;
}

bool SongList::Matches(std::size_t index) const {
  const std::string& key = folded_[index];
  // With no words, all_of is true and every song is shown.
  return std::all_of(words_.begin(), words_.end(),
                     [&](const std::string& word) { return key.find(word) != std::string::npos; });
}

void SongList::Refilter() {
  shown_.clear();
  for (std::size_t i = 0; i < songs_.size(); ++i) {
    // Indices are pushed in ascending order, which the binary searches depend on.
    if (Matches(i)) shown_.push_back(i);
  }
}

bool SongList::IsShown(std::size_t index) const {
  return std::binary_search(shown_.begin(), shown_.end(), index);
}

std::optional<std::size_t> SongList::Next(std::optional<std::size_t> index) const {
  if (shown_.empty()) return std::nullopt;
  // With no index, or one out of range, the first shown song is returned.
  if (!index || *index >= songs_.size()) return shown_.front();
  // With shown {2, 5, 9}: index 5 or 6 gives 9, and index 9 gives nullopt. A hidden index works as
  // well as a shown one.
  const auto it = std::upper_bound(shown_.begin(), shown_.end(), *index);
  if (it == shown_.end()) return std::nullopt;
  return *it;
}

std::optional<std::size_t> SongList::Previous(std::optional<std::size_t> index) const {
  if (shown_.empty()) return std::nullopt;
  if (!index || *index >= songs_.size()) return shown_.back();
  // This finds the largest shown index below `index`: with {2, 5, 9}, index 5 gives 2 and index 2
  // gives nullopt.
  const auto it = std::lower_bound(shown_.begin(), shown_.end(), *index);
  if (it == shown_.begin()) return std::nullopt;
  return *(it - 1);
}

}  // namespace songshelf
