// The catalogue's copy-data answer, as the player decodes it: the first byte
// chooses the kind word (0, 1, 2, 3 or another), the rest is the payload.
// Nothing beyond the payload is read (the fuzzer's buffer ends exactly
// there); a song's path is 1..kMaxPathBytes bytes without NUL, a singer
// valid UTF-8 of at most kMaxSingerBytes; kind-1 text up to its terminator
// comes back as exactly its characters; kinds 2 and 3 carry their bytes
// unchanged; and what the catalogue encodes decodes to the same song.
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

void CheckUtf16Path(std::span<const std::uint8_t> payload) {
  const auto path = host::CopyDataPath(payload);
  // The characters up to the terminator, read here independently.
  std::u16string expected;
  for (std::size_t i = 0; i + 1 < payload.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(payload[i] | (payload[i + 1] << 8));
    if (c == 0) break;
    expected += c;
  }
  FUZZ_CHECK(path.has_value() == !expected.empty());
  if (!path) return;
  FUZZ_CHECK(path->find('\0') == std::string::npos);
  // Valid UTF-8: it converts to UTF-16 and back unchanged.
  const std::u16string wide = host::Utf8ToUtf16(*path);
  FUZZ_CHECK(host::Utf16ToUtf8(wide) == *path);
  FUZZ_CHECK(host::IsValidUtf8(*path));
  if (WellFormed(expected)) FUZZ_CHECK(wide == expected);
}

void CheckAnswer(std::uint64_t kind, std::span<const std::uint8_t> payload) {
  const auto answer = host::DecodeCatalogueAnswer(kind, payload);
  if (!answer) {
    FUZZ_CHECK(kind >= 1 && kind <= 3);
    FUZZ_CHECK(!answer.error().empty());
    return;
  }
  using Kind = host::CatalogueAnswer::Kind;
  if (kind == host::kCopyDataNoSong) FUZZ_CHECK(answer->kind == Kind::NoSong);
  if (kind > 3) FUZZ_CHECK(answer->kind == Kind::NotAnAnswer);
  if (answer->kind != Kind::Song) return;
  const std::string& path = answer->path;
  FUZZ_CHECK(!path.empty() && path.size() <= host::kMaxPathBytes);
  FUZZ_CHECK(path.find('\0') == std::string::npos);
  FUZZ_CHECK(answer->singer.size() <= host::kMaxSingerBytes);
  FUZZ_CHECK(host::IsValidUtf8(answer->singer));
  FUZZ_CHECK(answer->singer.empty() == (kind != host::kCopyDataSongWithSinger));
  if (kind == host::kCopyDataSongPath) FUZZ_CHECK(path == host::CopyDataPath(payload));
  if (kind == host::kCopyDataSongBytes)
    FUZZ_CHECK(std::string(payload.begin(), payload.end()) == path);
  if (kind == host::kCopyDataSongWithSinger) {
    const auto again = host::EncodeCatalogueAnswer(path, answer->singer);
    FUZZ_CHECK(
        std::equal(again.payload.begin(), again.payload.end(), payload.begin(), payload.end()));
  }
  // What the catalogue would send for this song reads back as the same song.
  const auto sent = host::EncodeCatalogueAnswer(path, answer->singer);
  const auto back = host::DecodeCatalogueAnswer(sent.kind, sent.payload);
  FUZZ_CHECK(back.ok());
  FUZZ_CHECK(back->path == path && back->singer == answer->singer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr std::uint64_t kKinds[] = {0, 1, 2, 3, 0x53484C46};
  const std::uint64_t kind = kKinds[data[0] % 5];
  const std::span<const std::uint8_t> payload(data + 1, size - 1);
  if (kind == host::kCopyDataSongPath) CheckUtf16Path(payload);
  CheckAnswer(kind, payload);
  return 0;
}
