// The guests' page's QR code: a symbol of the right size with its three
// finder patterns, for addresses as songshelf makes them; nothing for text it
// cannot hold. (Whether a reader decodes it is checked on the window's
// screenshot with zbarimg.)

#include "graphics/qr_code.h"

#include <gtest/gtest.h>

namespace graphics {
namespace {

// The 7×7 finder pattern whose top-left module is at (left, top): a dark ring,
// a light ring, a dark 3×3 centre.
bool HasFinder(const QrCode& code, int left, int top) {
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) {
      const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
      const bool centre = x >= 2 && x <= 4 && y >= 2 && y <= 4;
      if (code.Dark(left + x, top + y) != (ring || centre)) return false;
    }
  return true;
}

TEST(QrCodeTest, AnAddressBecomesASymbolWithItsFinders) {
  const struct {
    std::string text;
    int minSize;
  } cases[] = {
      {"http://192.168.1.20:8765/0123456789abcdef0123456789abcdef/", 29},
      {"http://[fe80::1]:65535/" + std::string(32, 'f') + "/", 33},
  };
  for (const auto& c : cases) {
    const auto code = MakeQrCode(c.text);
    ASSERT_TRUE(code.ok()) << code.error();
    EXPECT_GE(code->size, c.minSize) << c.text;
    EXPECT_EQ((code->size - 21) % 4, 0) << "not a QR version's size: " << code->size;
    ASSERT_EQ(code->dark.size(), static_cast<std::size_t>(code->size * code->size));
    EXPECT_TRUE(HasFinder(*code, 0, 0));
    EXPECT_TRUE(HasFinder(*code, code->size - 7, 0));
    EXPECT_TRUE(HasFinder(*code, 0, code->size - 7));
    EXPECT_FALSE(HasFinder(*code, code->size - 7, code->size - 7));
  }
  EXPECT_FALSE(MakeQrCode("").ok());
  EXPECT_FALSE(MakeQrCode(std::string(8000, 'x')).ok()) << "past the largest symbol";
}

}  // namespace
}  // namespace graphics
