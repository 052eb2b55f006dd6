// melodeck-lyrics FILE: prints the lyric timeline of a MIDI or karaoke file.
//
// First line: "# loaded=L count=N endTick=E division=D"; then one line per
// syllable in list order: index, tick, time (hundredths of a second) and text,
// separated by tabs. Text bytes 0x20-0x7E are printed as they are except the
// backslash ("\\"); every other byte as "\xHH".
// Exit status: 0 loaded, 1 usage or file not openable, 2 not a MIDI file.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "song/byte_source.h"
#include "song/lyric_timeline.h"

namespace {

std::string Escape(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c <= 0x7E) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace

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

  song::LyricTimeline timeline(std::move(source), "Melodeck 0.1");
  std::printf("# loaded=%d count=%u endTick=%d division=%d\n", timeline.isLoaded,
              timeline.syllableCount, timeline.endTick, timeline.division);
  for (const song::LyricSyllable& syllable : timeline.Syllables()) {
    std::printf("%d\t%d\t%d\t%s\n", syllable.index, syllable.tick, syllable.time,
                Escape(syllable.text).c_str());
  }
  if (!timeline.isLoaded) {
    std::fprintf(stderr, "melodeck-lyrics: %s is not a MIDI file\n", path.c_str());
    return 2;
  }
  return 0;
}
