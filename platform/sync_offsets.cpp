/*
 * Reads and writes a per-output lyric sync offset in milliseconds, one registry value per output
 * name. Both directions map the name through ValueName, so they agree on the value.
 */
#include "platform/sync_offsets.h"

#include <algorithm>
#include <string>

#include "host/code_page.h"
#include "host/registry.h"
#include "platform/settings_store.h"

namespace platform {
namespace {

constexpr std::string_view kKey = "Software\\Brindle\\Melodeck\\SyncOffsets";
// An output with no name still gets a value of its own.
constexpr std::string_view kUnnamedOutput = "(unnamed output)";

std::string ValueName(std::string_view output) {
  return output.empty() ? std::string(kUnnamedOutput) : std::string(output);
}

}  // namespace

std::int32_t ReadSyncOffset(std::string_view output, std::int32_t limit) {
  // A negative limit counts as 0, pinning every result to 0. With limit 500, a stored 900 reads as
  // 500 and -900 reads as -500.
  const std::int32_t bound = std::max(limit, 0);
  const std::int32_t value = ReadNumberSetting(ValueName(output), 0, "Melodeck\\SyncOffsets");
  return std::clamp(value, -bound, bound);
}

bool WriteSyncOffset(std::string_view output, std::int32_t milliseconds) {
  return host::RegistrySetString(host::RegistryRoot::CurrentUser, kKey, ValueName(output),
                                 host::Utf8ToUtf16(std::to_string(milliseconds)));
}

}  // namespace platform
