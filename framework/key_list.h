#pragma once

#include <cstdint>

// The device's eight hardware keys as the framework hands them to every key
// hook, and the flags of each frame. On the desktop the keys are the keyboard's
// arrows, Enter and the letters A, B, C (and a game controller's D-pad, Start,
// A, B, X, which arrive as the same codes); Space and Escape are themselves.
namespace framework {

// Virtual-key codes, numbered as on Windows.
inline constexpr std::int32_t VK_RETURN = 0x0D;
inline constexpr std::int32_t VK_ESCAPE = 0x1B;
inline constexpr std::int32_t VK_SPACE = 0x20;
inline constexpr std::int32_t VK_LEFT = 0x25;
inline constexpr std::int32_t VK_UP = 0x26;
inline constexpr std::int32_t VK_RIGHT = 0x27;
inline constexpr std::int32_t VK_DOWN = 0x28;
inline constexpr std::int32_t VK_A = 0x41;
inline constexpr std::int32_t VK_B = 0x42;
inline constexpr std::int32_t VK_C = 0x43;
inline constexpr std::int32_t VK_F11 = 0x7A;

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
