#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace resources {

// The bytes of a built-in resource, found by its type name ("GIF") and number.
// Empty when the program carries no such resource. The bytes live for the whole
// run of the program and are never copied. Any thread.
std::span<const std::uint8_t> Find(std::string_view type, int id);

}  // namespace resources
