// Songshelf's logic at a party host's library size: filtering 20,000 songs as
// a word is typed, and reading one song's titles with the player's song
// information scan. The whole program, window and all, is measured by
// bench/library_figures.py.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "songshelf/song_list.h"
#include "songshelf/title_reader.h"

namespace {

constexpr const char* kAdjectives[] = {"Blue",     "Golden", "Lonely",   "Crazy",  "Sweet",
                                       "Wild",     "Silent", "Electric", "Broken", "Endless",
                                       "Midnight", "Summer", "Little",   "Secret", "Burning"};
constexpr const char* kNouns[] = {"Moon", "Heart", "River", "Highway", "Dream", "Rose",
                                  "Fire", "Train", "Sky",   "Island",  "Angel", "Night",
                                  "Love", "Road",  "Rain",  "Girl",    "Star",  "Sea"};
constexpr const char* kSingers[] = {"Anna Adler", "Bruno Berger", "Carla Costa", "Mélanie Moreau",
                                    "José Lopez", "Søren Jensen", "Vera Dvořák", "Hugo Horn"};

// Songs as the library generator names them, with their titles known.
std::vector<songshelf::Song> Library(std::size_t count) {
  std::vector<songshelf::Song> songs;
  std::uint32_t state = 1;
  auto next = [&state](std::size_t range) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % range;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::string singer = kSingers[next(std::size(kSingers))];
    const std::string title = std::string(kAdjectives[next(std::size(kAdjectives))]) + " " +
                              kNouns[next(std::size(kNouns))];
    songshelf::Song song;
    song.fileName = singer + " - " + title + " (" + std::to_string(i) + ").kar";
    song.path = "/music/karaoke/" + singer + "/" + song.fileName;
    song.titles = title + "\n" + title + "\n" + singer + "\n";
    song.titlesKnown = true;
    songs.push_back(std::move(song));
  }
  return songs;
}

// One key typed: the filter grows by a letter, then shrinks back, as a word
// is typed and erased. Each iteration is one key.
void BM_FilterOneKeyAt20000Rows(benchmark::State& state) {
  songshelf::SongList list;
  list.Assign(Library(20000));
  const std::string word = "midnight rose";
  std::size_t step = 0;
  for (auto _ : state) {
    const std::size_t length = step <= word.size() ? step : 2 * word.size() - step;
    list.SetFilter(std::string_view(word).substr(0, length));
    benchmark::DoNotOptimize(list.shown().size());
    step = (step + 1) % (2 * word.size());
  }
  state.counters["rows"] = 20000;
}
BENCHMARK(BM_FilterOneKeyAt20000Rows)->Unit(benchmark::kMillisecond);

// Reading one song's titles: the file's first 32 KiB and the scan.
void BM_ReadOneSongsTitles(benchmark::State& state) {
  char pattern[] = "/tmp/songshelf-bench-XXXXXX.kar";
  const int fd = ::mkstemps(pattern, 4);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  ::close(fd);
  // A format-1 karaoke file: a track name and two "@T" lines, then notes.
  static constexpr char kLead[] =
      "\x00\xFF\x03\x0dMidnight Rose"
      "\x00\xFF\x01\x0f@TMidnight Rose"
      "\x00\xFF\x01\x0c@TAnna Adler"
      "\x00\xFF\x2F\x00";
  const std::string lead(kLead, sizeof kLead - 1);
  std::string notes;
  for (int i = 0; i < 2000; ++i) notes += std::string("\x00\x90\x3C\x40\x60\x80\x3C\x00", 8);
  notes += std::string("\x00\xFF\x2F\x00", 4);
  auto chunk = [](const char* id, const std::string& body) {
    std::string out(id, 4);
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(body.size() >> shift);
    return out + body;
  };
  std::ofstream(pattern, std::ios::binary)
      << chunk("MThd", std::string("\x00\x01\x00\x02\x00\x60", 6)) << chunk("MTrk", lead)
      << chunk("MTrk", notes);
  const songshelf::TitleReader::Request request{0, pattern};
  for (auto _ : state) {
    const auto result = songshelf::TitleReader::Read(request);
    if (result.titles != "Midnight Rose\nMidnight Rose\nAnna Adler\n") {
      state.SkipWithError("the titles read are not the song's");
      break;
    }
  }
  std::remove(pattern);
}
BENCHMARK(BM_ReadOneSongsTitles)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
