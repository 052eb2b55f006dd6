// melodeck-lyrics FILE: prints the lyric timeline of a MIDI or karaoke file.
//
// First line: "# loaded=L count=N endTick=E division=D"; then one line per
// syllable in list order (the first is the version line, as the player shows
// it): index, tick, time (hundredths of a second) and text, separated by tabs.
// Text bytes 0x20-0x7E are printed as they are except the backslash ("\\");
// every other byte as "\xHH".
// Exit status: 0 loaded, 1 usage or file not openable, 2 not a MIDI file.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "melodeck/version.h"
#include "song/byte_source.h"
#include "song/lyric_listing.h"
#include "song/lyric_timeline.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: melodeck-lyrics FILE\n");
    return 1;
  }
  const std::string path = argv[1];
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    std::fprintf(stderr, "melodeck-lyrics: cannot open %s: %s\n", path.c_str(),
                 std::strerror(EISDIR));
    return 1;
  }
  errno = 0;
  song::ByteSource source = song::ByteSource::FromFile(path);
  if (!source.IsOpen()) {
    std::fprintf(stderr, "melodeck-lyrics: cannot open %s: %s\n", path.c_str(),
                 std::strerror(errno != 0 ? errno : ENOENT));
    return 1;
  }

  song::LyricTimeline timeline(std::move(source), melodeck::VersionLine());
  std::fputs(song::ListLyricTimeline(timeline).c_str(), stdout);
  if (!timeline.isLoaded) {
    std::fprintf(stderr, "melodeck-lyrics: %s is not a MIDI file\n", path.c_str());
    return 2;
  }
  return 0;
}
