// The song information mode: the file image scanned for its title lines, and
// the lines prepared as the catalogue and the console receive them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "fuzz/fuzz_check.h"
#include "host/code_page.h"
#include "song/song_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // What ReadSongImage hands over: at most the first kSongInfoImageSize bytes.
  const std::span<const std::uint8_t> image(data, std::min(size, song::kSongInfoImageSize));
  // The mode ends before scanning an image too short to hold a header.
  if (image.size() < 4) return 0;
  const auto text = song::ScanSongInfo(image);

  const bool riff = image.size() >= 12 && std::memcmp(image.data(), "RIFF", 4) == 0 &&
                    std::memcmp(image.data() + 8, "RMID", 4) == 0;
  const bool midi =
      std::memcmp(image.data(), "MThd", 4) == 0 || std::memcmp(image.data(), "MTrk", 4) == 0;
  if (!riff) FUZZ_CHECK(text.has_value() == midi);
  if (!text) return 0;

  FUZZ_CHECK(text->size() <= 1023);
  FUZZ_CHECK(std::count(text->begin(), text->end(), u'\n') <= 9);
  FUZZ_CHECK(text->empty() || text->back() == u'\n');
  FUZZ_CHECK(text->find(u'\0') == std::u16string::npos);

  // To the catalogue: UTF-16LE with its terminator; to the console: UTF-8.
  const auto payload = host::Utf16ToLeBytes(*text);
  FUZZ_CHECK(payload.size() == 2 * (text->size() + 1));
  FUZZ_CHECK(host::Utf16FromLeBytes(payload) == *text);
  const std::string lines = host::Utf16ToUtf8(*text);
  FUZZ_CHECK(static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')) ==
             static_cast<std::size_t>(std::count(text->begin(), text->end(), u'\n')));
  return 0;
}
