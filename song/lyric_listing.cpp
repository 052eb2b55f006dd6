/*
 * Turns a timeline into printable ASCII text. EscapeLyricText hex-escapes every byte outside
 * 0x20-0x7E, so multi-byte text of any character set shows up as hex. ListLyricTimeline writes a
 * header line, then one escaped line per syllable.
 */
#include "song/lyric_listing.h"

namespace song {

std::string EscapeLyricText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c <= 0x7E) {
      out += ch;
    } else {
      out += "\\x";
      // Byte 0xE9 becomes "\xe9": c >> 4 is 14, giving 'e', and c & 0x0F is 9.
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string ListLyricTimeline(const LyricTimeline& timeline) {
  std::string out = "# loaded=" + std::to_string(timeline.isLoaded) +
                    " count=" + std::to_string(timeline.syllableCount) +
                    " endTick=" + std::to_string(timeline.endTick) +
                    " division=" + std::to_string(timeline.division) + "\n";
  for (const LyricSyllable& syllable : timeline.Syllables()) {
    out += std::to_string(syllable.index) + "\t" + std::to_string(syllable.tick) + "\t" +
           std::to_string(syllable.time) + "\t" + EscapeLyricText(syllable.text) + "\n";
  }
  return out;
}

}  // namespace song
