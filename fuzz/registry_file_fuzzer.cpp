// A damaged settings file: the registry text parsed as the settings store
// loads it, the lookups a setting read makes, and the file written back. A
// text that loads writes back and loads again unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "host/registry_file.h"

namespace {

constexpr std::u16string_view kRelativeTo = u"\\User\\1000";

bool SameHive(const host::RegistryHive& a, const host::RegistryHive& b) {
  if (a.keys.size() != b.keys.size()) return false;
  for (std::size_t k = 0; k < a.keys.size(); ++k) {
    const auto& x = a.keys[k];
    const auto& y = b.keys[k];
    if (x.path != y.path || x.modified != y.modified || x.values.size() != y.values.size()) {
      return false;
    }
    for (std::size_t v = 0; v < x.values.size(); ++v) {
      if (x.values[v].name != y.values[v].name || x.values[v].value.type != y.values[v].value.type ||
          x.values[v].value.data != y.values[v].value.data) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto hive = host::ParseRegistryText(text);
  if (!hive) return 0;

  // Every key and value that was read is found again by name.
  for (const auto& key : hive->keys) {
    const host::RegistryHive::Key* found = hive->FindKey(key.path);
    FUZZ_CHECK(found != nullptr && hive->HasKey(key.path));
    for (const auto& value : found->values) {
      FUZZ_CHECK(host::RegistryHive::FindValue(*found, value.name) != nullptr);
    }
  }

  const std::string written = host::FormatRegistryText(*hive, kRelativeTo);
  const auto again = host::ParseRegistryText(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(SameHive(*hive, *again));
  FUZZ_CHECK(host::FormatRegistryText(*again, kRelativeTo) == written);

  // A setting written into the loaded file, as the settings store does.
  auto& key = hive->CreateKey(u"Software\\Brindle\\Melodeck", 1765600000);
  host::RegistryHive::SetValue(key, u"tune", {host::REG_SZ, {'-', 0, '5', 0, 0, 0}}, 1765600001);
  const auto updated = host::ParseRegistryText(host::FormatRegistryText(*hive, kRelativeTo));
  FUZZ_CHECK(updated.has_value());
  const auto* settings = updated->FindKey(u"software\\brindle\\melodeck");
  FUZZ_CHECK(settings != nullptr);
  const auto* tune = host::RegistryHive::FindValue(*settings, u"TUNE");
  FUZZ_CHECK(tune != nullptr && tune->value.type == host::REG_SZ && tune->value.data.size() == 6);
  return 0;
}
