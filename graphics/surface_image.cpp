// Loading GIF pictures into surfaces: from memory, from the built-in
// resources and from files.
#include <cstring>
#include <new>
#include <span>
#include <string>

#include "graphics/gif_decoder.h"
#include "graphics/surface.h"
#include "resources/resources.h"

namespace graphics {

int32_t Surface::LoadGif(std::span<const uint8_t> bytes, std::string_view name) {
  std::unique_ptr<uint16_t[]> buffer;
  int32_t w = 0;
  int32_t h = 0;
  {
    // The decoder's picture is released at the end of this block.
    const host::Result<GifPicture> decoded = DecodeGif(bytes, name);
    if (!decoded) return 1;
    const GifPicture& decoder = *decoded;
    w = decoder.width;
    h = decoder.height;
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    try {
      buffer = std::make_unique_for_overwrite<uint16_t[]>(count);
    } catch (const std::bad_alloc&) {
      return 1;
    }
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* src = decoder.rgb.data() + static_cast<std::size_t>(y) * decoder.rowBytes;
      uint16_t* dst = buffer.get() + static_cast<std::size_t>(y) * w;
      for (int32_t x = 0; x < w; ++x, src += 3) {
        dst[x] = static_cast<uint16_t>((src[0] >> 3) << 11 | (src[1] >> 2) << 5 | (src[2] >> 3));
      }
    }
  }
  // The colour key is deliberately left as it is.
  Adopt(std::move(buffer), w, h);
  return 0;
}

int32_t Surface::LoadGifResource(int id, std::string_view type) {
  const std::span<const uint8_t> bytes = resources::Find(type, id);
  if (bytes.empty()) return 1;
  const std::string name = std::string(type) + " resource " + std::to_string(id);
  return LoadGif(bytes, name);
}

int32_t Surface::LoadGifFile(const std::string& path) {
  // A missing or unreadable file is an ordinary outcome (no skin of that
  // name), so it fails without a message.
  const host::FileBytes file = ReadGifFile(path);
  if (!file.bytes) return 1;
  return LoadGif(*file.bytes, path);
}

host::FileBytes ReadGifFile(const std::string& path) {
  return host::ReadRegularFile(
      path, kMaxGifFileBytes, 6, [](std::span<const std::uint8_t> head) -> std::string {
        const bool gif = head.size() == 6 && std::memcmp(head.data(), "GIF8", 4) == 0 &&
                         (head[4] == '7' || head[4] == '9') && head[5] == 'a';
        return gif ? "" : "not a GIF picture";
      });
}

}  // namespace graphics
