// The lyric timeline as the karaoke screen builds it for a song, and the
// listing that the lyrics command prints of it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "song/lyric_listing.h"
#include "song/lyric_timeline.h"

namespace {

constexpr std::string_view kVersion = "Melodeck fuzz";

void CheckSyllables(const song::LyricTimeline& timeline) {
  const auto& syllables = timeline.Syllables();
  FUZZ_CHECK(!syllables.empty() && syllables.front().text == kVersion);
  std::vector<std::pair<std::int32_t, std::int32_t>> tickTimes;
  for (std::size_t i = 1; i < syllables.size(); ++i) {
    const song::LyricSyllable& s = syllables[i];
    FUZZ_CHECK(s.text.size() <= 255);
    FUZZ_CHECK(s.text.find('\0') == std::string::npos && s.text.find('\r') == std::string::npos);
    FUZZ_CHECK(s.tick >= 0 && s.time >= 0);
    FUZZ_CHECK(timeline.isLoaded == 0 || s.tick <= timeline.endTick);
    tickTimes.emplace_back(s.tick, s.time);
  }
  // Times are accumulated over the tempo map: a later tick never has an
  // earlier time, whatever the order of the list.
  std::sort(tickTimes.begin(), tickTimes.end());
  for (std::size_t i = 1; i < tickTimes.size(); ++i) {
    FUZZ_CHECK(tickTimes[i - 1].second <= tickTimes[i].second);
  }

  // Walking the list both ways visits every syllable once.
  std::size_t forward = 0;
  const song::LyricSyllable* last = nullptr;
  for (const song::LyricSyllable* s = &syllables.front(); s != nullptr; s = timeline.Next(s)) {
    ++forward;
    last = s;
  }
  FUZZ_CHECK(forward == syllables.size());
  std::size_t backward = 0;
  for (const song::LyricSyllable* s = last; s != nullptr; s = timeline.Prev(s)) ++backward;
  FUZZ_CHECK(backward == syllables.size());
}

void CheckTempos(const song::LyricTimeline& timeline) {
  const auto& tempos = timeline.Tempos();
  FUZZ_CHECK(!tempos.empty());
  FUZZ_CHECK(tempos.front().tick == 0 && tempos.front().microsPerQuarter == 500000);
  for (std::size_t i = 0; i < tempos.size(); ++i) {
    FUZZ_CHECK(tempos[i].microsPerQuarter > 0);
    FUZZ_CHECK(i == 0 || tempos[i - 1].tick <= tempos[i].tick);
  }
  if (timeline.isLoaded) {
    const bool closed = std::any_of(tempos.begin(), tempos.end(), [&](const song::TempoChange& t) {
      return t.tick == timeline.endTick + 1 && t.microsPerQuarter == 500000;
    });
    FUZZ_CHECK(closed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const song::LyricTimeline timeline(std::span<const std::uint8_t>(data, size), kVersion);
  FUZZ_CHECK(timeline.isLoaded == 0 || timeline.isLoaded == 1);
  FUZZ_CHECK(timeline.endTick >= 0);
  FUZZ_CHECK(timeline.division >= 0 && timeline.division <= 0xFFFF);
  CheckSyllables(timeline);
  CheckTempos(timeline);

  // The listing: a header line and one line per syllable, printable ASCII.
  const std::string listing = song::ListLyricTimeline(timeline);
  FUZZ_CHECK(static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\n')) ==
             timeline.Syllables().size() + 1);
  FUZZ_CHECK(std::all_of(listing.begin(), listing.end(), [](char c) {
    return c == '\n' || c == '\t' || (c >= 0x20 && c <= 0x7E);
  }));
  return 0;
}
