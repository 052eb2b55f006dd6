// melodeck-lyrics [--utf8] FILE: prints the lyric timeline of a MIDI or
// karaoke file.
//
// First line: "# loaded=L count=N endTick=E division=D"; then one line per
// syllable in list order (the first is the version line, as the player shows
// it): index, tick, time (hundredths of a second) and text, separated by tabs.
// Text bytes 0x20-0x7E are printed as they are except the backslash ("\\");
// every other byte as "\xHH". With --utf8 the header line ends with
// " charset=SET", the character set found in the lyrics, and the text is
// decoded from it to UTF-8 (only control characters and "\" escaped).
// Exit status: 0 loaded, 1 usage, file not openable (not a regular file, or
// larger than the limit for songs) or listing not written, 2 not a MIDI file.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "melodeck/version.h"
#include "song/byte_source.h"
#include "song/lyric_listing.h"
#include "song/lyric_text.h"
#include "song/lyric_timeline.h"

int main(int argc, char** argv) {
  const bool utf8 = argc == 3 && std::string(argv[1]) == "--utf8";
  if (argc != 2 && !utf8) {
    std::fprintf(stderr, "usage: melodeck-lyrics [--utf8] FILE\n");
    return 1;
  }
  const std::string path = argv[argc - 1];
  std::string why;
  song::ByteSource source = song::ByteSource::FromFile(path, &why);
  if (!source.IsOpen()) {
    std::fprintf(stderr, "melodeck-lyrics: cannot open %s: %s\n", path.c_str(), why.c_str());
    return 1;
  }

  song::LyricTimeline timeline(std::move(source), melodeck::VersionLine());
  const std::string listing =
      utf8 ? song::ListLyricTimelineUtf8(timeline) : song::ListLyricTimeline(timeline);
  // A full disk or a closed pipe shows in the write, the flush or the close.
  const bool written = std::fwrite(listing.data(), 1, listing.size(), stdout) == listing.size();
  if (!written || std::fflush(stdout) != 0 || std::ferror(stdout) || std::fclose(stdout) != 0) {
    std::fprintf(stderr, "melodeck-lyrics: cannot write the listing: %s\n", std::strerror(errno));
    return 1;
  }
  if (!timeline.isLoaded) {
    std::fprintf(stderr, "melodeck-lyrics: %s is not a MIDI file\n", path.c_str());
    return 2;
  }
  return 0;
}
