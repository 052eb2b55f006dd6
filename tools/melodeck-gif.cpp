// melodeck-gif FILE: decodes a GIF with the player's own decoder and writes
// the picture as a binary PPM (P6) to standard output, for viewing and for
// comparing with other decoders. On failure: the reason on stderr, exit 1.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/gif_decoder.h"
#include "graphics/surface.h"
#include "host/regular_file.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") {
    std::fprintf(stderr, "usage: melodeck-gif FILE > picture.ppm\n");
    return argc == 2 ? 0 : 1;
  }
  const std::string path = argv[1];
  // The header is looked at before the rest of the file is read.
  const host::FileBytes file = graphics::ReadGifFile(path);
  if (!file.bytes) {
    std::fprintf(stderr, "melodeck-gif: cannot read %s: %s\n", path.c_str(), file.error.c_str());
    return 1;
  }
  const host::Result<graphics::GifPicture> decoded = graphics::DecodeGif(*file.bytes, path);
  if (!decoded) {
    // A damaged body has already been reported by the decoder.
    if (decoded.error() == graphics::kNotAGifPicture) {
      std::fprintf(stderr, "melodeck-gif: %s: %s\n", path.c_str(), decoded.error().c_str());
    }
    return 1;
  }
  const graphics::GifPicture& gif = *decoded;
  std::printf("P6\n%d %d\n255\n", gif.width, gif.height);
  for (int y = 0; y < gif.height; ++y) {
    const uint8_t* row = gif.rgb.data() + static_cast<std::size_t>(y) * gif.rowBytes;
    std::fwrite(row, 1, static_cast<std::size_t>(gif.width) * 3, stdout);
  }
  // A full disk shows in the flush, or in the error flag of an earlier write.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || std::fclose(stdout) != 0) {
    std::fprintf(stderr, "melodeck-gif: cannot write the picture: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
