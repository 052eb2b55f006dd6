#pragma once

#include <cstdint>

// Status codes of the application framework: 0 is success, negative values are
// failures, positive values are successes with news.
namespace framework {

inline constexpr std::int32_t E_FAIL = static_cast<std::int32_t>(0x80004005u);
// The display could not be opened (on the desktop: no window could be made).
inline constexpr std::int32_t ErrDisplayUnavailable = static_cast<std::int32_t>(0xC8660120u);
// The display library is missing or unusable. The desktop's is linked with the
// program, so nothing reports this today.
inline constexpr std::int32_t ErrDisplayLibraryMissing = static_cast<std::int32_t>(0xC8660130u);
// The frame timer's wait found the frame late (a success).
inline constexpr std::int32_t StatusFrameLate = 0x48660100;

}  // namespace framework
