/*
 * Checks that a Surface loads GIF bytes, files and resources into RGB565 pixels, and that a
 * refused load leaves the surface's size and pixels as they were. ThreeColours builds a 3 x 1 GIF
 * with known colours, and MakePattern with ExpectPattern mark a surface before a load and check it
 * afterwards. Loads from memory print one line starting with the given name for a damaged body but
 * stay silent for a rejected header, and every file refusal shown here is silent too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gif_builder.h"
#include "graphics/surface.h"

namespace graphics {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::SimpleGif;

// 3 x 1: (200, 100, 50), magenta, white.
Bytes ThreeColours() {
  return SimpleGif(3, 1, {{200, 100, 50}, {255, 0, 255}, {255, 255, 255}}, {0, 1, 2});
}

// A 2 x 2 surface with a recognisable pattern.
void MakePattern(Surface& s) {
  ASSERT_EQ(s.Create(1, 2, 2), 0);
  s.SetPixel(0, 0, 0x1111);
  s.SetPixel(1, 1, 0x2222);
}

void ExpectPattern(const Surface& s, const std::string& what) {
  EXPECT_EQ(s.Width(), 2) << what;
  EXPECT_EQ(s.Height(), 2) << what;
  EXPECT_EQ(s.GetPixel(0, 0), 0x1111) << what;
  EXPECT_EQ(s.GetPixel(1, 1), 0x2222) << what;
}

TEST(SurfaceImage, LoadGifConvertsToRgb565) {
  Surface s;
  const Bytes gif = ThreeColours();
  ASSERT_EQ(s.LoadGif(gif.data(), gif.size()), 0);
  EXPECT_EQ(s.Width(), 3);
  EXPECT_EQ(s.Height(), 1);
  EXPECT_EQ(s.XPitch(), 2);
  EXPECT_EQ(s.YPitch(), 6);
  EXPECT_EQ(s.ByteSize(), 6);
  // (200, 100, 50) keeps its top 5, 6 and 5 bits, 25, 25 and 6, which pack as 11001 011001 00110 =
  // 0xCB26.
  EXPECT_EQ(s.GetPixel(0, 0), 0xCB26);
  EXPECT_EQ(s.GetPixel(1, 0), 0xF81F);
  EXPECT_EQ(s.GetPixel(2, 0), 0xFFFF);
}

TEST(SurfaceImage, LoadingKeepsTheColourKey) {
  Surface s;
  s.SetColorKey(0x00FFFFFF);
  ASSERT_EQ(s.LoadGif(ThreeColours()), 0);
  // Loading does not reset a key set before it; the fresh surface below reports the default,
  // magenta 0x00FF00FF.
  EXPECT_EQ(s.ColorKey(), 0x00FFFFFFu);
  Surface fresh;
  ASSERT_EQ(fresh.LoadGif(ThreeColours()), 0);
  EXPECT_EQ(fresh.ColorKey(), 0x00FF00FFu);
}

TEST(SurfaceImage, FailedLoadLeavesTheSurfaceAsItWas) {
  Bytes damaged = ThreeColours();
  damaged.resize(damaged.size() - 4);  // cut inside the image data
  Bytes notGif = ThreeColours();
  // Bytes 3 and 4 turn the signature into GIF90a, a version that is refused at the header, so no
  // message is printed.
  notGif[3] = '9';
  notGif[4] = '0';
  struct Case {
    const char* name;
    Bytes bytes;
    bool message;
  };
  for (const Case& c : {Case{"empty", {}, false}, Case{"wrong version", notGif, false},
                        Case{"damaged body", damaged, true}}) {
    Surface s;
    MakePattern(s);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(s.LoadGif(c.bytes, "skin_main.gif"), 1) << c.name;
    const std::string err = ::testing::internal::GetCapturedStderr();
    ExpectPattern(s, c.name);
    // Only the damaged body prints, and its line starts with the name passed to LoadGif followed
    // by a colon.
    EXPECT_EQ(err.find("skin_main.gif: "), c.message ? 0u : std::string::npos) << c.name << err;
  }
}

TEST(SurfaceImage, LoadGifFile) {
  const fs::path dir = fs::path(::testing::TempDir()) / "melodeck_surface_image";
  fs::create_directories(dir);
  const auto write = [&](const std::string& name, const Bytes& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return (dir / name).string();
  };
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

  Surface s;
  // A non-ASCII path must still open.
  ASSERT_EQ(s.LoadGifFile(write("skin ü.gif", ThreeColours())), 0) << "UTF-8 path";
  EXPECT_EQ(s.GetPixel(0, 0), 0xCB26);

  // A FIFO is refused, not waited on; 1 GiB (taking no room) is refused on
  // its size, without being read.
  const std::string fifo = (dir / "fifo.gif").string();
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = write("huge.gif", ThreeColours());
  // resize_file makes the file 1 GiB without writing its contents, so the refusal can only come
  // from the size check.
  fs::resize_file(huge, std::uintmax_t{1} << 30);
  EXPECT_EQ(ReadGifFile(huge).error, "larger than 64 MiB");
  EXPECT_EQ(ReadGifFile(write("picture.png", png)).error, "not a GIF picture");

  // Empty, PNG, missing, a directory, the FIFO and the huge file: each returns 1 with nothing on
  // stderr and the pattern untouched.
  for (const std::string& path : {write("empty.gif", {}), write("picture.png", png),
                                  (dir / "missing.gif").string(), dir.string(), fifo, huge}) {
    Surface other;
    MakePattern(other);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(other.LoadGifFile(path), 1) << path;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << path;
    ExpectPattern(other, path);
  }
  fs::remove_all(dir);
}

TEST(SurfaceImage, MissingResourceLoadsNothing) {
  Surface s;
  MakePattern(s);
  EXPECT_EQ(s.LoadGifResource(9999), 1);
  EXPECT_EQ(s.LoadGifResource(107, "PNG"), 1);
  ExpectPattern(s, "missing resource");
}

}  // namespace
}  // namespace graphics
