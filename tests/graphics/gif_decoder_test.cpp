#include "graphics/gif_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gif_builder.h"

namespace graphics {
namespace {

using testing::Bytes;
using testing::Header;
using testing::ImageSpec;
using testing::Literals;
using testing::LzwWriter;
using testing::PutImage;
using testing::Rgb;
using testing::SimpleGif;

const std::vector<Rgb> kFour = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}};

// The picture (all zero and empty when there is none) and why there is none.
struct Decoded {
  GifPicture picture;
  std::string error;
  std::string stderrText;
};

Decoded Decode(const Bytes& bytes) {
  ::testing::internal::CaptureStderr();
  host::Result<GifPicture> decoded = DecodeGif(bytes, "test.gif");
  std::string stderrText = ::testing::internal::GetCapturedStderr();
  if (!decoded) return {GifPicture{}, decoded.error(), std::move(stderrText)};
  return {std::move(*decoded), "", std::move(stderrText)};
}

// The colour of picture pixel (x, y).
Rgb PixelOf(const GifPicture& d, int x, int y) {
  const std::size_t at = static_cast<std::size_t>(y) * d.rowBytes + static_cast<std::size_t>(x) * 3;
  return {d.rgb.at(at), d.rgb.at(at + 1), d.rgb.at(at + 2)};
}

// The picture as palette indices of `palette` (-1 for a colour not in it).
std::vector<int> IndicesOf(const GifPicture& d, const std::vector<Rgb>& palette) {
  std::vector<int> out;
  for (int y = 0; y < d.height; ++y) {
    for (int x = 0; x < d.width; ++x) {
      const Rgb c = PixelOf(d, x, y);
      int index = -1;
      for (std::size_t i = 0; i < palette.size() && index < 0; ++i) {
        if (palette[i] == c) index = static_cast<int>(i);
      }
      out.push_back(index);
    }
  }
  return out;
}

TEST(GifDecoder, DecodesSimplePictureWithLayoutFields) {
  const auto r = Decode(SimpleGif(2, 2, kFour, {1, 2, 3, 0}));
  ASSERT_EQ(r.picture.width, 2);
  ASSERT_EQ(r.picture.height, 2);
  EXPECT_EQ(r.picture.rowBytes, 6);
  EXPECT_EQ(r.picture.rgb.size(), 12u);
  EXPECT_EQ(IndicesOf(r.picture, kFour), (std::vector<int>{1, 2, 3, 0}));
  EXPECT_EQ(r.stderrText, "");
}

TEST(GifDecoder, SignatureAndVersion) {
  struct Case {
    const char* signature;
    bool accepted;
  };
  for (const Case& c :
       {Case{"GIF87a", true}, Case{"GIF89a", true}, Case{"GIF88a", false}, Case{"GIF89b", false},
        Case{"GIF86a", false}, Case{"gif89a", false}, Case{"GIF8", false}}) {
    Bytes bytes = Header(1, 1, kFour, c.signature);
    PutImage(bytes, {0, 0, 1, 1, false, {}, 2, Literals(2, {1})});
    bytes.push_back(0x3B);
    const auto r = Decode(bytes);
    EXPECT_EQ(r.picture.width != 0, c.accepted) << c.signature;
    EXPECT_EQ(r.stderrText, "") << c.signature << ": a rejected header is silent";
  }
}

TEST(GifDecoder, HeaderOrGlobalTableCutShortFailsSilently) {
  const Bytes whole = SimpleGif(1, 1, kFour, {1});
  for (std::size_t length : {0u, 5u, 12u, 13u + 5u, 13u + 11u}) {
    const auto r = Decode(Bytes(whole.begin(), whole.begin() + length));
    EXPECT_EQ(r.picture.width, 0) << length;
    EXPECT_EQ(r.stderrText, "") << length;
    EXPECT_EQ(r.error, kNotAGifPicture) << length;
  }
}

// Damaged bodies: one line on stderr naming what failed, and no picture.
TEST(GifDecoder, DamagedBodyReportsAndFails) {
  const Bytes header = Header(2, 2, kFour);
  const auto withBody = [&](const Bytes& body) {
    Bytes out = header;
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  const auto withImage = [&](const ImageSpec& image, bool trailer = true) {
    Bytes out = header;
    PutImage(out, image);
    if (trailer) out.push_back(0x3B);
    return out;
  };
  const Bytes goodData = Literals(2, {1, 2, 3, 0});
  Bytes cutData = withImage({0, 0, 2, 2, false, {}, 2, goodData}, false);
  cutData.resize(cutData.size() - 3);  // after two of the four pixel codes

  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"extension label missing", withBody({0x21}), "Error reading object identifier"},
      {"extension size missing", withBody({0x21, 0xFE}), "Error in stream - point 2"},
      {"extension data short", withBody({0x21, 0xFE, 5, 'a', 'b'}), "Error in stream - point 1"},
      {"descriptor short", withBody({0x2C, 0, 0, 0, 0, 2}), "Invalid GIF dataset"},
      {"local table short", withBody({0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0x81, 1, 2, 3}),
       "Invalid GIF dataset"},
      {"empty image", withImage({0, 0, 0, 2, false, {}, 2, goodData}), "Invalid GIF dataset"},
      {"min code size 10", withImage({0, 0, 2, 2, false, {}, 10, goodData}),
       "Error expanding the raster image"},
      {"min code size 0", withImage({0, 0, 2, 2, false, {}, 0, goodData}),
       "Error expanding the raster image"},
      {"code size byte missing", withBody({0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0}),
       "Error expanding the raster image"},
      {"data cut short", cutData, "Error expanding the raster image"},
      {"undefined code",
       withImage({0, 0, 2, 2, false, {}, 2, LzwWriter(2).Clear().Code(1).Code(7).End().Packed()}),
       "Error expanding the raster image"},
      {"first code not a literal",
       withImage({0, 0, 2, 2, false, {}, 2, LzwWriter(2).Clear().Code(6).End().Packed()}),
       "Error expanding the raster image"},
      {"huge image", withImage({0, 0, 65535, 65535, false, {}, 2, goodData}),
       "Error expanding the raster image"},
      {"unknown block", withBody({0x00}), "Unhandled error"},
      {"no image before the end", withBody({0x21, 0xFE, 1, 'x', 0}), "Unhandled error"},
  };
  for (const Case& c : cases) {
    const auto r = Decode(c.bytes);
    EXPECT_EQ(r.picture.width, 0) << c.name;
    EXPECT_EQ(r.picture.height, 0) << c.name;
    EXPECT_TRUE(r.picture.rgb.empty()) << c.name;
    EXPECT_NE(r.stderrText.find(c.message), std::string::npos) << c.name << ": " << r.stderrText;
    EXPECT_EQ(r.stderrText.find("test.gif"), 0u) << c.name << ": names the file";
    EXPECT_EQ(r.stderrText.find('\n'), r.stderrText.size() - 1) << c.name << ": one line";
    EXPECT_EQ(r.error + "\n", r.stderrText) << c.name;
  }
}

// Every cut of a file either still holds the complete first image or fails:
// silently while inside the header, with exactly one line once in the body.
TEST(GifDecoder, EveryTruncationFailsCleanly) {
  Bytes bytes = Header(3, 9, kFour);
  const std::size_t headerLength = bytes.size();
  const Bytes comment = {0x21, 0xFE, 4, 'n', 'o', 't', 'e', 0};
  bytes.insert(bytes.end(), comment.begin(), comment.end());
  std::vector<int> indices;
  for (int i = 0; i < 27; ++i) indices.push_back((i * 7) % 4);
  PutImage(bytes, {0, 0, 3, 9, true, {{9, 9, 9}, {8, 8, 8}}, 2, Literals(2, indices)});
  PutImage(bytes, {0, 0, 3, 9, false, {}, 2, Literals(2, indices)});
  bytes.push_back(0x3B);

  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    const auto r = Decode(Bytes(bytes.begin(), bytes.begin() + length));
    if (length < headerLength) {
      EXPECT_EQ(r.picture.width, 0) << length;
      EXPECT_EQ(r.stderrText, "") << length;
    } else if (r.picture.width != 0) {
      EXPECT_EQ(r.picture.height, 9) << length;
      EXPECT_EQ(r.picture.rgb.size(), 81u) << length;
      EXPECT_EQ(r.stderrText, "") << length;
    } else {
      EXPECT_TRUE(r.picture.rgb.empty()) << length;
      EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << length;
    }
  }
}

TEST(GifDecoder, CompleteImageWithoutTrailerIsKeptSilently) {
  Bytes bytes = SimpleGif(2, 2, kFour, {1, 2, 3, 0});
  bytes.pop_back();  // the trailer
  auto r = Decode(bytes);
  EXPECT_EQ(r.picture.width, 2);
  EXPECT_EQ(r.stderrText, "");
  bytes.pop_back();  // the data's terminator block too
  r = Decode(bytes);
  EXPECT_EQ(r.picture.width, 2);
  EXPECT_EQ(IndicesOf(r.picture, kFour), (std::vector<int>{1, 2, 3, 0}));
  EXPECT_EQ(r.stderrText, "");
}

TEST(GifDecoder, ExtensionsBeforeTheImageAreSkipped) {
  Bytes bytes = Header(2, 1, kFour);
  const Bytes extensions = {0x21, 0xF9, 4,   0x01, 0,   0,   2,   0,  // transparent index 2
                            0x21, 0xFE, 3,   'h',  'i', '!', 0,       // comment
                            0x21, 0xFF, 11,  'N',  'E', 'T', 'S', 'C',
                            'A',  'P',  'E', '2',  '.', '0',  // application
                            3,    1,    0,   0,    0};
  bytes.insert(bytes.end(), extensions.begin(), extensions.end());
  PutImage(bytes, {0, 0, 2, 1, false, {}, 2, Literals(2, {2, 1})});
  bytes.push_back(0x3B);
  const auto r = Decode(bytes);
  ASSERT_EQ(r.picture.width, 2);
  // The transparent index is drawn in its table colour.
  EXPECT_EQ(IndicesOf(r.picture, kFour), (std::vector<int>{2, 1}));
}

TEST(GifDecoder, InterlacedRowsComeOutInDisplayOrder) {
  // Ten rows of one pixel, each row's index equal to its row number; the rows
  // are sent in the four passes: 0 8 | 4 | 2 6 | 1 3 5 7 9.
  std::vector<Rgb> palette;
  for (int i = 0; i < 16; ++i) palette.push_back({static_cast<std::uint8_t>(i * 16), 7, 9});
  for (int height : {10, 8, 3, 1}) {
    std::vector<int> sent;
    for (int start : {0, 4, 2, 1}) {
      const int step = start == 0 || start == 4 ? 8 : start == 2 ? 4 : 2;
      for (int row = start; row < height; row += step) sent.push_back(row);
    }
    Bytes bytes = Header(1, height, palette);
    PutImage(bytes, {0, 0, 1, height, true, {}, 4, Literals(4, sent)});
    bytes.push_back(0x3B);
    const auto r = Decode(bytes);
    ASSERT_EQ(r.picture.height, height);
    std::vector<int> expected;
    for (int row = 0; row < height; ++row) expected.push_back(row);
    EXPECT_EQ(IndicesOf(r.picture, palette), expected) << "height " << height;
  }
}

TEST(GifDecoder, LocalColourTableOverridesGlobal) {
  const std::vector<Rgb> local = {{10, 20, 30}, {40, 50, 60}};
  Bytes bytes = Header(2, 1, kFour);
  PutImage(bytes, {0, 0, 2, 1, false, local, 2, Literals(2, {1, 0})});
  bytes.push_back(0x3B);
  const auto r = Decode(bytes);
  ASSERT_EQ(r.picture.width, 2);
  EXPECT_EQ(PixelOf(r.picture, 0, 0), (Rgb{40, 50, 60}));
  EXPECT_EQ(PixelOf(r.picture, 1, 0), (Rgb{10, 20, 30}));
}

TEST(GifDecoder, TableCodesIncludingTheNextFreeOne) {
  // 2, 1, then 6 = "2 1", then 8 (the next free code) = "2 1 2"; the code size
  // grows to 4 bits before the last code.
  const Bytes data = LzwWriter(2).Clear().Code(2).Code(1).Code(6).Code(8).End().Packed();
  Bytes bytes = Header(7, 1, kFour);
  PutImage(bytes, {0, 0, 7, 1, false, {}, 2, data});
  bytes.push_back(0x3B);
  const auto r = Decode(bytes);
  ASSERT_EQ(r.picture.width, 7);
  EXPECT_EQ(IndicesOf(r.picture, kFour), (std::vector<int>{2, 1, 2, 1, 2, 1, 2}));
}

TEST(GifDecoder, FullTableWithoutClearKeepsDecoding) {
  // Literal codes fill all 4096 entries; then 12-bit codes go on without a
  // clear, including an early table entry (code 6 = "1 2").
  std::vector<Rgb> palette = kFour;
  LzwWriter lzw(2);
  lzw.Clear();
  std::vector<int> expected;
  int i = 0;
  while (lzw.NextFree() < 4096) {
    const int index = (i++ % 3) + 1;
    lzw.Code(index);
    expected.push_back(index);
  }
  for (int k = 0; k < 10; ++k) {
    lzw.Code(k % 4);
    expected.push_back(k % 4);
  }
  lzw.Code(6);
  expected.insert(expected.end(), {1, 2});
  const Bytes data = lzw.End().Packed();
  const int width = static_cast<int>(expected.size());
  Bytes bytes = Header(width, 1, palette);
  PutImage(bytes, {0, 0, width, 1, false, {}, 2, data});
  bytes.push_back(0x3B);
  const auto r = Decode(bytes);
  ASSERT_EQ(r.picture.width, width) << r.stderrText;
  EXPECT_EQ(IndicesOf(r.picture, palette), expected);
}

// Inputs whose handling the format leaves open; the decoder must stay inside
// its buffers (AddressSanitizer checks) and show something defined.
TEST(GifDecoder, OpenCasesGiveDefinedPictures) {
  const Rgb black{0, 0, 0};
  const Rgb white{255, 255, 255};
  const std::vector<Rgb> two = {{255, 255, 255}, {0, 255, 0}};

  {  // more pixels than the image holds: the extra ones are dropped
    const auto r = Decode(SimpleGif(2, 1, kFour, {1, 1, 2, 2, 3, 3, 1, 1, 2, 2}));
    ASSERT_EQ(r.picture.width, 2);
    EXPECT_EQ(IndicesOf(r.picture, kFour), (std::vector<int>{1, 1}));
  }
  {  // end code before all pixels: the rest stays black
    const auto r = Decode(SimpleGif(2, 2, kFour, {1, 2}));
    ASSERT_EQ(r.picture.width, 2);
    EXPECT_EQ(IndicesOf(r.picture, kFour), (std::vector<int>{1, 2, 0, 0}));
    EXPECT_EQ(r.stderrText, "");
  }
  {  // sub-blocks end before the end code: same
    Bytes bytes = Header(2, 2, kFour);
    LzwWriter lzw(2);
    lzw.Clear().Code(3).Code(3);
    PutImage(bytes, {0, 0, 2, 2, false, {}, 2, lzw.Packed()});
    bytes.push_back(0x3B);
    const auto r = Decode(bytes);
    ASSERT_EQ(r.picture.width, 2);
    EXPECT_EQ(IndicesOf(r.picture, kFour), (std::vector<int>{3, 3, 0, 0}));
  }
  {  // indices beyond a two-entry table are black
    const auto r = Decode(SimpleGif(3, 1, two, {0, 3, 1}));
    ASSERT_EQ(r.picture.width, 3);
    EXPECT_EQ(PixelOf(r.picture, 0, 0), white);
    EXPECT_EQ(PixelOf(r.picture, 1, 0), black);
  }
  {  // no colour table at all: black
    const auto r = Decode(SimpleGif(2, 1, {}, {1, 2}));
    ASSERT_EQ(r.picture.width, 2);
    EXPECT_EQ(PixelOf(r.picture, 0, 0), black);
    EXPECT_EQ(PixelOf(r.picture, 1, 0), black);
  }
  {  // a stream that does not start with a clear code
    LzwWriter lzw(2);
    const Bytes data = lzw.Code(1).Code(2).End().Packed();
    Bytes bytes = Header(2, 1, kFour);
    PutImage(bytes, {0, 0, 2, 1, false, {}, 2, data});
    const auto r = Decode(bytes);
    EXPECT_EQ(IndicesOf(r.picture, kFour), (std::vector<int>{1, 2}));
  }
  {  // minimum code size 1, as real two-colour files have it
    const auto r = Decode(SimpleGif(4, 1, two, {1, 0, 1, 1}, 1));
    ASSERT_EQ(r.picture.width, 4) << r.stderrText;
    EXPECT_EQ(IndicesOf(r.picture, two), (std::vector<int>{1, 0, 1, 1}));
  }
  {  // clear codes in a row, and a clear in the middle of the stream
    LzwWriter lzw(2);
    const Bytes data = lzw.Clear().Clear().Code(1).Code(2).Clear().Code(3).Code(6).End().Packed();
    Bytes bytes = Header(4, 1, kFour);
    PutImage(bytes, {0, 0, 4, 1, false, {}, 2, data});
    const auto r = Decode(bytes);
    ASSERT_EQ(r.picture.width, 4) << r.stderrText;
    EXPECT_EQ(IndicesOf(r.picture, kFour), (std::vector<int>{1, 2, 3, 3}));
  }
}

TEST(GifDecoder, PictureIsTheFirstImageAtItsOwnSize) {
  Bytes bytes = Header(8, 8, kFour);
  // An image off the top-left corner, then a larger one with a local table.
  PutImage(bytes, {3, 5, 2, 1, false, {}, 2, Literals(2, {3, 2})});
  PutImage(bytes,
           {0, 0, 8, 8, false, {{1, 2, 3}, {4, 5, 6}}, 2, Literals(2, std::vector<int>(64, 1))});
  bytes.push_back(0x3B);
  const auto r = Decode(bytes);
  ASSERT_EQ(r.picture.width, 2);
  ASSERT_EQ(r.picture.height, 1);
  EXPECT_EQ(r.picture.rowBytes, 6);
  EXPECT_EQ(IndicesOf(r.picture, kFour), (std::vector<int>{3, 2}));
  EXPECT_EQ(r.picture.screenWidth, 8);
  EXPECT_EQ(r.picture.imageLeft, 3);
  EXPECT_EQ(r.picture.imageTop, 5);

  // An image larger than the logical screen is kept whole.
  Bytes larger = Header(1, 1, kFour);
  PutImage(larger, {0, 0, 3, 2, false, {}, 2, Literals(2, {1, 2, 3, 3, 2, 1})});
  const auto big = Decode(larger);
  ASSERT_EQ(big.picture.width, 3);
  EXPECT_EQ(IndicesOf(big.picture, kFour), (std::vector<int>{1, 2, 3, 3, 2, 1}));
}

}  // namespace
}  // namespace graphics
