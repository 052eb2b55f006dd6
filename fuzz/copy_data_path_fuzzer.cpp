// The catalogue's copy-data answer: a kind-1 payload turned into the path of
// the next song. Nothing beyond the payload is read (the fuzzer's buffer ends
// exactly there); the path is UTF-8 without NUL, and well-formed UTF-16 up to
// the terminator comes back as exactly those characters.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/fuzz_check.h"
#include "host/code_page.h"
#include "host/copy_data_path.h"

namespace {

// True when every surrogate of the text has its partner (an unpaired one
// becomes U+FFFD).
bool WellFormed(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> payload(data, size);
  const auto path = host::CopyDataPath(payload);

  // The characters up to the terminator, read here independently.
  std::u16string expected;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    expected += c;
  }
  FUZZ_CHECK(path.has_value() == !expected.empty());
  if (!path) return 0;
  FUZZ_CHECK(path->find('\0') == std::string::npos);
  // Valid UTF-8: it converts to UTF-16 and back unchanged.
  const std::u16string wide = host::Utf8ToUtf16(*path);
  FUZZ_CHECK(host::Utf16ToUtf8(wide) == *path);
  if (WellFormed(expected)) FUZZ_CHECK(wide == expected);
  return 0;
}
