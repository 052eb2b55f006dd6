/*
 * Scans kEmbedded in order and returns the first entry matching both type and number, as a span
 * over its begin..end bytes.
 */
#include "resources/resources.h"

namespace resources {
namespace {

struct EmbeddedResource {
  const char* type;
  int id;
  const unsigned char* begin;
  const unsigned char* end;
};

#include "embedded_table.inc"

}  // namespace

std::span<const std::uint8_t> Find(std::string_view type, int id) {
  for (const EmbeddedResource& r : kEmbedded) {
    // The null test comes first, since comparing a string_view with a null pointer is undefined.
    if (r.type != nullptr && r.id == id && type == r.type) {
      return {reinterpret_cast<const std::uint8_t*>(r.begin),
              static_cast<std::size_t>(r.end - r.begin)};
    }
  }
  return {};
}

}  // namespace resources
