#pragma once

#include <cstdint>

// Virtual-key codes, numbered as on Windows: the first parameter of WM_KEYDOWN
// and WM_KEYUP. The host delivers these keys of the keyboard (the keys that
// type [ and ] among them) and a game controller; F11 is the host's own (the
// full-screen toggle) and never arrives.
namespace host {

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
inline constexpr std::int32_t VK_R = 0x52;  // resets the playing song's own settings
inline constexpr std::int32_t VK_F11 = 0x7A;
inline constexpr std::int32_t VK_OEM_4 = 0xDB;  // [ (the sync offset, earlier)
inline constexpr std::int32_t VK_OEM_6 = 0xDD;  // ] (the sync offset, later)

// WM_KEYDOWN / WM_KEYUP second parameter bits.
inline constexpr std::int64_t KEY_REPEAT_COUNT_ONE = 1;       // bits 0..15: repeat count
inline constexpr std::int64_t KEY_PREVIOUS_DOWN = 1LL << 30;  // the key was already down
inline constexpr std::int64_t KEY_RELEASED = 1LL << 31;       // set on key up

// WM_MOUSEMOVE / WM_LBUTTON* first parameter: the left button is down.
inline constexpr std::uint64_t MK_LBUTTON = 0x0001;

}  // namespace host
