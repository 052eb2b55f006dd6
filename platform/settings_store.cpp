#include "platform/settings_store.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "host/code_page.h"
#include "host/registry.h"

namespace platform {
namespace {

std::string KeyPath(std::string_view appKey) {
  return "Software\\Brindle\\" + std::string(appKey);
}

}  // namespace

int WriteSetting(std::string_view name, std::string_view text, std::string_view appKey) {
  return host::RegistrySetString(host::RegistryRoot::CurrentUser, KeyPath(appKey), name,
                                 host::Utf8ToUtf16(text))
             ? 0
             : 1;
}

int WriteSetting(std::u16string_view name, std::u16string_view text, std::u16string_view appKey) {
  return host::RegistrySetString(host::RegistryRoot::CurrentUser,
                                 KeyPath(host::Utf16ToUtf8(appKey)), host::Utf16ToUtf8(name), text)
             ? 0
             : 1;
}

int ReadSetting(std::u16string_view name, std::u16string& text, std::u16string_view appKey) {
  auto value = host::RegistryQueryValue(
      host::RegistryRoot::CurrentUser, KeyPath(host::Utf16ToUtf8(appKey)), host::Utf16ToUtf8(name));
  // The whole caller's buffer is the limit (255 characters and the
  // terminator), so every value that fits the buffer reads back.
  if (!value || value->data.size() > kSettingCapacity * 2) return 1;
  // A value of another type reads as its raw bytes; an odd last byte is a
  // character of its own, as it lands in a zeroed wide buffer.
  const auto& data = value->data;
  std::u16string result = host::Utf16FromLeBytes(data);
  if (data.size() % 2 != 0 && result.size() == data.size() / 2 && data.back() != 0)
    result += static_cast<char16_t>(data.back());
  text = std::move(result);
  return 0;
}

int ReadSetting(std::string_view name, std::string& text, std::string_view appKey) {
  std::u16string wide;
  if (ReadSetting(host::Utf8ToUtf16(name), wide, host::Utf8ToUtf16(appKey)) != 0) return 1;
  text = host::Utf16ToUtf8(wide);
  return 0;
}

int ReadNumberSetting(std::string_view name, int fallback, std::string_view appKey) {
  std::string text;
  if (ReadSetting(name, text, appKey) != 0) return fallback;
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(start, &end, 10);
  if (end == start) return fallback;
  // "%d" of an out-of-range number is undefined; clamp instead.
  if (number > INT_MAX) return INT_MAX;
  if (number < INT_MIN) return INT_MIN;
  return static_cast<int>(number);
}

}  // namespace platform
