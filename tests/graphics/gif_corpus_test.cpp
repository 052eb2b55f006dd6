// The decoder against GIF files written by other programs, with expected
// pixels from independent decoders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/gif_decoder.h"
#include "tests/support/corpus.h"

namespace graphics {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The number of images in a GIF, by walking its blocks (0 when malformed).
// Expected pictures of files with several images may show them composed.
int CountImages(const std::vector<std::uint8_t>& b) {
  if (b.size() < 13) return 0;
  std::size_t i = 13;
  if (b[10] & 0x80) i += 3u * (2u << (b[10] & 7));
  const auto skipBlocks = [&] {
    while (i < b.size() && b[i] != 0) i += b[i] + 1u;
    ++i;
  };
  int images = 0;
  while (i < b.size()) {
    const std::uint8_t introducer = b[i++];
    if (introducer == 0x21) {
      ++i;
      skipBlocks();
    } else if (introducer == 0x2C) {
      if (i + 9 > b.size()) return 0;
      const std::uint8_t flags = b[i + 8];
      i += 9;
      if (flags & 0x80) i += 3u * (2u << (flags & 7));
      ++i;  // minimum code size
      skipBlocks();
      ++images;
    } else {
      break;
    }
  }
  return images;
}

bool Covers(const GifPicture& d) {
  return d.imageLeft == 0 && d.imageTop == 0 && d.width == d.screenWidth &&
         d.height == d.screenHeight;
}

// The picture (all zero and empty when there is none).
struct Decoded {
  GifPicture picture;
  std::string stderrText;
  int images;
};

Decoded Decode(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = ReadAll(path);
  ::testing::internal::CaptureStderr();
  host::Result<GifPicture> decoded = DecodeGif(bytes, path.filename().string());
  std::string stderrText = ::testing::internal::GetCapturedStderr();
  return {decoded ? std::move(*decoded) : GifPicture{}, std::move(stderrText), CountImages(bytes)};
}

// "key = value" lines of an ini section ("config", "frame0", ...).
std::map<std::string, std::string> ReadSection(const fs::path& path, const std::string& section) {
  std::ifstream in(path);
  std::map<std::string, std::string> values;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      inside = line == "[" + section + "]";
    } else if (inside) {
      const auto eq = line.find(" = ");
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 3);
    }
  }
  return values;
}

// Robert Ancell's suite: each .conf names the GIF, its size and the expected
// RGBA pixels of the first frame. Compared for files of one image covering
// the logical screen (this decoder's picture is the first image alone, while
// a frame may compose several), colour only where the expected pixel is opaque.
TEST(GifCorpus, AncellSuiteFirstFrames) {
  const fs::path dir = fs::path(support::CorpusFolder("gif")) / "ancell-suite";
  if (!fs::exists(dir)) GTEST_SKIP() << "no corpus at " << dir;
  // Minimum code size 11, beyond the 1..9 this decoder accepts.
  const std::set<std::string> refused = {"max-codes"};

  int compared = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".conf") continue;
    const std::string test = entry.path().stem().string();
    const auto config = ReadSection(entry.path(), "config");
    const auto r = Decode(dir / config.at("input"));
    const GifPicture& d = r.picture;
    if (d.width == 0) {
      EXPECT_TRUE(d.rgb.empty()) << test;
    } else {
      EXPECT_EQ(d.rgb.size(), static_cast<std::size_t>(d.width) * d.height * 3) << test;
    }

    const std::string frames = config.count("frames") ? config.at("frames") : "";
    if (frames.empty() || refused.count(test)) continue;
    const auto frame = ReadSection(entry.path(), frames.substr(0, frames.find(',')));
    if (!frame.count("pixels")) continue;
    const std::vector<std::uint8_t> expected = ReadAll(dir / frame.at("pixels"));
    bool anyOpaque = false;
    for (std::size_t i = 3; i < expected.size(); i += 4) anyOpaque |= expected[i] != 0;
    if (!anyOpaque && d.width == 0) continue;  // nothing visible either way
    ASSERT_NE(d.width, 0) << test << ": " << r.stderrText;
    if (!Covers(d) || r.images != 1) continue;

    const int width = std::stoi(config.at("width"));
    const int height = std::stoi(config.at("height"));
    ASSERT_EQ(d.width, width) << test;
    ASSERT_EQ(d.height, height) << test;
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(width) * height * 4) << test;
    int wrong = 0;
    for (int p = 0; p < width * height; ++p) {
      const std::uint8_t* e = &expected[static_cast<std::size_t>(p) * 4];
      const std::uint8_t* got = &d.rgb[static_cast<std::size_t>(p) * 3];
      if (e[3] != 0 && (got[0] != e[0] || got[1] != e[1] || got[2] != e[2])) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << test << ": pixels differing from the expected frame";
    ++compared;
  }
  EXPECT_GE(compared, 40) << "pictures compared";
}

// giflib's test pictures with the 24-bit RGB that its gif2rgb writes (all
// images composed, so compared for files of one image).
TEST(GifCorpus, GiflibPictures) {
  for (const support::Corpus& corpus : support::Corpora()) {
    const fs::path dir = corpus.root / "gif" / "giflib";
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(dir / "expected")) {
      if (entry.path().extension() != ".rgb") continue;
      const fs::path gif = dir / (entry.path().stem().string() + ".gif");
      const auto r = Decode(gif);
      ASSERT_NE(r.picture.width, 0) << gif << ": " << r.stderrText;
      if (!Covers(r.picture) || r.images != 1) continue;
      EXPECT_TRUE(r.picture.rgb == ReadAll(entry.path())) << gif;
      ++compared;
    }
    EXPECT_GE(compared, corpus.full ? 6 : 2) << dir;
  }
}

// Everyday files from another decoder's samples (code size 1, interlace,
// ICC and XMP blocks, animations) all give a picture.
TEST(GifCorpus, ImageGifSamplesDecode) {
  for (const support::Corpus& corpus : support::Corpora()) {
    for (const auto& entry : fs::directory_iterator(corpus.root / "gif" / "image-gif")) {
      if (entry.path().extension() != ".gif") continue;
      const auto r = Decode(entry.path());
      EXPECT_GT(r.picture.width, 0) << entry.path() << ": " << r.stderrText;
      EXPECT_EQ(r.stderrText, "") << entry.path();
    }
  }
}

// Damaged and hostile files (fuzzer finds of other decoders): no crash, no
// hang, no write outside the buffers, at most one line of diagnostics.
void ExpectDamagedFilesFailCleanly(const fs::path& dir) {
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().extension() != ".gif") continue;
    const auto r = Decode(entry.path());
    const GifPicture& d = r.picture;
    if (d.width == 0) {
      EXPECT_EQ(d.height, 0) << entry.path();
      EXPECT_TRUE(d.rgb.empty()) << entry.path();
    } else {
      EXPECT_EQ(d.rgb.size(), static_cast<std::size_t>(d.width) * d.height * 3) << entry.path();
      EXPECT_EQ(d.rowBytes, d.width * 3) << entry.path();
    }
    EXPECT_LE(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << entry.path();
    ++files;
  }
  EXPECT_GT(files, 0) << dir;
}

TEST(GifCorpus, DamagedFilesFailCleanly) {
  for (const support::Corpus& corpus : support::Corpora())
    ExpectDamagedFilesFailCleanly(corpus.root / "gif-bad");
}

}  // namespace
}  // namespace graphics
