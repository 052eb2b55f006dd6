#pragma once

#include <cstdint>

#include "host/virtual_key.h"

// The device's eight hardware keys as the framework hands them to every key
// hook, and the flags of each frame. On the desktop the keys are the keyboard's
// arrows, Enter and the letters A, B, C (and a game controller's D-pad, Start,
// A, B, X, which arrive as the same codes); Space and Escape are themselves.
namespace framework {

// Virtual-key codes, numbered as on Windows (the host's own numbers).
inline constexpr std::int32_t VK_RETURN = host::VK_RETURN;
inline constexpr std::int32_t VK_ESCAPE = host::VK_ESCAPE;
inline constexpr std::int32_t VK_SPACE = host::VK_SPACE;
inline constexpr std::int32_t VK_LEFT = host::VK_LEFT;
inline constexpr std::int32_t VK_UP = host::VK_UP;
inline constexpr std::int32_t VK_RIGHT = host::VK_RIGHT;
inline constexpr std::int32_t VK_DOWN = host::VK_DOWN;
inline constexpr std::int32_t VK_A = host::VK_A;
inline constexpr std::int32_t VK_B = host::VK_B;
inline constexpr std::int32_t VK_C = host::VK_C;
inline constexpr std::int32_t VK_F11 = host::VK_F11;

// The key codes of the hardware keys, in this order. A key code equal to one of
// these fields is that key.
struct KeyList {
  std::int32_t up = VK_UP;
  std::int32_t down = VK_DOWN;
  std::int32_t left = VK_LEFT;
  std::int32_t right = VK_RIGHT;
  std::int32_t start = VK_RETURN;
  std::int32_t buttonA = VK_A;
  std::int32_t buttonB = VK_B;
  std::int32_t buttonC = VK_C;
};

// Frame flags, the second argument of the frame hook.
inline constexpr std::uint32_t FrameFlagLate = 0x1;     // the previous wait had to re-synchronise
inline constexpr std::uint32_t FrameFlagResumed = 0x2;  // first frame after a suspension

}  // namespace framework
