/*
 * Tests the headless display, which keeps copies of presented frames in memory. Mode 2 gives a
 * 320x240 layout with 640-byte rows; Present counts every frame but keeps only the newest, as many
 * as the constructor's argument, and an unknown mode leaves the screen as it was. WritePpm writes
 * the last frame as a binary PPM and fails while no frame exists.
 */
#include "host/display_headless.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace host {
namespace {

TEST(HeadlessDisplay, KeepsTheLatestFramesAndCountsAll) {
  HeadlessDisplay display(2);
  FrameLayout layout;
  display.SetMode(2);
  ASSERT_TRUE(display.GetFrameLayout(layout));
  EXPECT_EQ(layout.size, (ScreenSize{320, 240}));
  EXPECT_EQ(layout.yPitch, 640);
  std::vector<std::uint16_t> pixels(320 * 240);
  for (std::uint16_t n = 1; n <= 3; ++n) {
    pixels[0] = n;
    display.Present(pixels.data(), layout);
  }
  pixels[0] = 99;  // the display copied the frames
  EXPECT_EQ(display.FramesPresented(), 3u);
  const auto kept = display.KeptFrames();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].number, 2u);
  EXPECT_EQ(kept[0].At(0, 0), 2);
  EXPECT_EQ(kept[1].At(0, 0), 3);
  display.SetMode(9);  // not a mode: the screen stays
  EXPECT_EQ(display.Screen(), (ScreenSize{320, 240}));
}

TEST(HeadlessDisplay, WritesTheLastFrameAsPpm) {
  HeadlessDisplay display;
  EXPECT_FALSE(display.WritePpm("/tmp/never-written.ppm"));  // no frame yet
  FrameLayout layout{{2, 1}, 2, 8};                          // rows padded to 8 bytes
  const std::uint16_t pixels[4] = {0xF800, 0x07FF, 0x1234, 0x1234};
  display.Present(pixels, layout);
  char path[] = "/tmp/melodeck-ppm-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_TRUE(display.WritePpm(path));
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), {});
  ::unlink(path);
  // 0xF800 becomes 255,0,0 and 0x07FF becomes 0,255,255, so each colour field is scaled to the
  // full byte; the padded pixels never appear, leaving an 11-byte header and six pixel bytes.
  EXPECT_EQ(bytes, std::string("P6\n2 1\n255\n\xFF\x00\x00\x00\xFF\xFF", 17));
}

}  // namespace
}  // namespace host
