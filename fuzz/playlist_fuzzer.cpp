// Songshelf's M3U playlist reader: any text gives a list of paths, each of
// which is absolute, holds no NUL (which would end it early where the system
// reads it) and has no empty, "." or ".." part.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "songshelf/song_sources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string& path : songshelf::ParsePlaylist(text, "/lists")) {
    FUZZ_CHECK(!path.empty() && path[0] == '/');
    FUZZ_CHECK(path.find('\0') == std::string::npos);
    if (path == "/") continue;
    std::size_t start = 1;
    for (;;) {
      const std::size_t slash = path.find('/', start);
      const std::string_view part =
          std::string_view(path).substr(start, slash == std::string::npos ? slash : slash - start);
      FUZZ_CHECK(!part.empty() && part != "." && part != "..");
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
  }
  return 0;
}
