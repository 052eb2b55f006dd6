#include "host/copy_data_path.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::uint8_t> Le(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return bytes;
}

TEST(CopyDataPath, PayloadsAsCataloguesSendThem) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> payload;
    std::optional<std::string> expected;
  } cases[] = {
      {"terminated", Le(std::u16string(u"/home/ann/Songs/a.kar\0", 22)), "/home/ann/Songs/a.kar"},
      {"no terminator", Le(u"/tmp/b.kar"), "/tmp/b.kar"},
      {"text after the terminator", Le(std::u16string(u"/a.kar\0/b.kar", 13)), "/a.kar"},
      {"accents", Le(std::u16string(u"/m/Fr\u00E8re.kar\0", 13)), "/m/Fr\xC3\xA8re.kar"},
      {"surrogate pair", Le(u"/\U0001F3A4.kar"), "/\xF0\x9F\x8E\xA4.kar"},
      {"unpaired surrogate", Le(u"/x\xD800y"), "/x\xEF\xBF\xBDy"},
      {"empty", {}, std::nullopt},
      {"terminator only", {0, 0}, std::nullopt},
      {"one byte", {'a'}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::CopyDataPath(c.payload), c.expected) << c.what;
  }
}

TEST(CopyDataPath, OddByteCountDropsTheHalfCharacter) {
  std::vector<std::uint8_t> payload = Le(u"/a.kar");
  payload.push_back('x');
  EXPECT_EQ(host::CopyDataPath(payload), "/a.kar");
}

TEST(CopyDataPath, ReadsNothingBeyondTheByteCount) {
  // The bytes after the count hold more text; only the counted part is the path.
  const std::vector<std::uint8_t> buffer = Le(u"/songs/a.kar-and-more");
  EXPECT_EQ(host::CopyDataPath(std::span(buffer).first(2 * 12)), "/songs/a.kar");
  EXPECT_EQ(host::CopyDataPath(std::span(buffer).first(2 * 12 + 1)), "/songs/a.kar");
}

}  // namespace
