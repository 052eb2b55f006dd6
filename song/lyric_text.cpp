/*
 * Gathers a timeline's syllable bytes, leaving out the caller's first entry, as the sample the
 * character set is guessed from. It then decodes every syllable with that one set for a UTF-8
 * listing. Bytes 0x80 and up pass through unescaped there, because after ToUtf8 they form UTF-8.
 */
#include "song/lyric_text.h"

#include "song/character_set.h"

namespace song {
namespace {

std::string EscapeControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

std::string LyricBytes(const LyricTimeline& timeline) {
  std::string bytes;
  bool first = true;
  for (const LyricSyllable& syllable : timeline.Syllables()) {
    if (first) {
      first = false;
      continue;
    }
    bytes += syllable.text;
    // Every kept syllable is followed by a blank, the last one included.
    bytes += ' ';
  }
  return bytes;
}

std::string SongCharacterSet(std::span<const std::uint8_t> image) {
  // An empty first text is passed because LyricBytes skips that entry anyway.
  const LyricTimeline timeline(image, "");
  return DetectCharacterSet(LyricBytes(timeline));
}

std::string ListLyricTimelineUtf8(const LyricTimeline& timeline) {
  // One set is detected for the whole timeline, so every syllable is decoded with it.
  const std::string set = DetectCharacterSet(LyricBytes(timeline));
  std::string out = "# loaded=" + std::to_string(timeline.isLoaded) +
                    " count=" + std::to_string(timeline.syllableCount) +
                    " endTick=" + std::to_string(timeline.endTick) +
                    " division=" + std::to_string(timeline.division) + " charset=" + set + "\n";
  for (const LyricSyllable& syllable : timeline.Syllables()) {
    out += std::to_string(syllable.index) + "\t" + std::to_string(syllable.tick) + "\t" +
           std::to_string(syllable.time) + "\t" + EscapeControls(ToUtf8(syllable.text, set)) +
           "\n";
  }
  return out;
}

}  // namespace song
