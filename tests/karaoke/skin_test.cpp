// Skins from the user's skin folder with the built-in pictures behind them,
// and the background picture named by the "background" setting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/settings_store.h"
#include "tests/graphics/gif_builder.h"
#include "tests/karaoke/screen_fixture.h"

namespace karaoke::test {
namespace {

namespace fs = std::filesystem;
using graphics::testing::Bytes;
using graphics::testing::Rgb;

constexpr Rgb kMagentaRgb{255, 0, 255};

// A GIF of the picture (palette indices, row by row), with a clear code every
// 250 codes so that plain literal codes stay 9 bits.
Bytes Gif(int width, int height, std::vector<Rgb> palette, const std::vector<int>& indices) {
  palette.resize(256, Rgb{0, 0, 0});
  graphics::testing::LzwWriter lzw(8);
  lzw.Clear();
  int run = 0;
  for (int index : indices) {
    if (run++ == 250) {
      lzw.Clear();
      run = 1;
    }
    lzw.Code(index);
  }
  Bytes out = graphics::testing::Header(width, height, palette);
  graphics::testing::PutImage(out, {0, 0, width, height, false, {}, 8, lzw.End().Packed()});
  out.push_back(0x3B);
  return out;
}

// A font strip of glyphs of the given widths: index 1 marks a glyph's
// columns in row 0, magenta (index 0) separates them; index 2 is the ink.
Bytes Strip(const std::vector<int>& widths, int height = 6) {
  std::vector<int> row0;
  for (int w : widths) {
    row0.insert(row0.end(), w, 1);
    row0.push_back(0);
  }
  const int width = static_cast<int>(row0.size());
  std::vector<int> pixels = row0;
  for (int y = 1; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels.push_back(y >= 2 && row0[x] == 1 ? 2 : 0);
  }
  return Gif(width, height, {kMagentaRgb, {0, 0, 0}, {255, 255, 255}}, pixels);
}

// A picture of one colour with a magenta top-left pixel.
Bytes Plain(int width, int height, Rgb colour) {
  std::vector<int> pixels(static_cast<std::size_t>(width) * height, 1);
  pixels[0] = 0;
  return Gif(width, height, {kMagentaRgb, colour}, pixels);
}

// A picture of one colour all over: its marker row marks nothing.
Bytes Uniform(int width, int height, Rgb colour) {
  return Gif(width, height, {colour},
             std::vector<int>(static_cast<std::size_t>(width) * height, 0));
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

class Skins : public ScreenTest {
 protected:
  std::string SkinFile(const std::string& name, const Bytes& bytes) {
    const std::string folder = host::UserSkinFolder();
    fs::create_directories(folder);
    WriteBytes(folder + name, bytes);
    return folder + name;
  }
  // CreateResources with its standard error returned.
  std::string Create(const graphics::Surface& display) {
    testing::internal::CaptureStderr();
    screen->CreateResources(display, host::kModuleInstance);
    return testing::internal::GetCapturedStderr();
  }
  static bool SameGlyphs(const graphics::BitmapFont& a, const graphics::BitmapFont& b) {
    return a.glyphWidth == b.glyphWidth && a.glyphStart == b.glyphStart && a.Height() == b.Height();
  }
};

TEST_F(Skins, AUserFontIsUsedUntilItGoesAway) {
  graphics::BitmapFont builtIn;
  ASSERT_EQ(builtIn.LoadGifResource(102), 0);
  builtIn.BuildGlyphs();

  const std::string path = SkinFile("skin_font.gif", Strip({3, 9, 4}));
  EXPECT_EQ(Create(target), "");
  EXPECT_EQ(screen->lyricFont.glyphWidth[' '], 3);
  EXPECT_EQ(screen->lyricFont.glyphWidth['!'], 9);
  EXPECT_EQ(screen->lyricFont.glyphWidth['"'], 4);
  EXPECT_EQ(screen->lyricFont.glyphWidth['a'], 0);

  fs::remove(path);
  Create(target);
  EXPECT_TRUE(SameGlyphs(screen->lyricFont, builtIn));
}

TEST_F(Skins, UnusableUserFontsFallBackToTheBuiltInOnes) {
  graphics::BitmapFont builtIn;
  ASSERT_EQ(builtIn.LoadGifResource(102), 0);
  builtIn.BuildGlyphs();
  struct Case {
    const char* what;
    Bytes bytes;
    std::string message;  // a part of what standard error says; empty: nothing
  } cases[] = {
      {"not a GIF", Bytes{'J', 'P', 'E', 'G'}, ""},
      {"no glyph marked", Uniform(20, 8, {0, 0, 0}), "skin_font.gif: not a font strip"},
      {"glyphs without rows", Strip({3, 4}, 2), "skin_font.gif: not a font strip"},
  };
  for (const Case& c : cases) {
    SkinFile("skin_font.gif", c.bytes);
    const std::string errors = Create(target);
    EXPECT_TRUE(SameGlyphs(screen->lyricFont, builtIn)) << c.what;
    if (c.message.empty()) {
      EXPECT_EQ(errors, "") << c.what;
    } else {
      EXPECT_NE(errors.find(c.message), std::string::npos) << c.what << ": " << errors;
    }
  }
}

TEST_F(Skins, CharacterSetsAndTheControlsSheetFromTheSkinFolder) {
  SkinFile("skin_fontset1.gif", Strip({5, 6}));
  SkinFile("skin_main.gif", Plain(298, 128, {0, 255, 0}));
  EXPECT_EQ(Create(target), "");
  EXPECT_EQ(screen->fontSets[1].glyphWidth[0x80], 5);
  EXPECT_EQ(screen->fontSets[1].glyphWidth[0x81], 6);
  EXPECT_EQ(screen->fontSets[1].glyphWidth[0x82], 0);
  EXPECT_NE(screen->fontSets[0].glyphWidth[0x82], 0) << "the other set is the built-in one";
  EXPECT_EQ(screen->skin.GetPixel(100, 100), 0x07E0);

  // A sheet too small for the panel and the ball frames is not used.
  SkinFile("skin_main.gif", Plain(200, 128, {0, 255, 0}));
  const std::string errors = Create(target);
  EXPECT_NE(errors.find("skin_main.gif: 200x128 is smaller than the 298x80 controls sheet"),
            std::string::npos)
      << errors;
  EXPECT_EQ(screen->skin.Width(), 298);
  EXPECT_NE(screen->skin.GetPixel(100, 100), 0x07E0);
}

TEST_F(Skins, TheBackgroundIsScaledToTheScreenWithItsHolesBlack) {
  const std::string small = root_ + "/small.gif";
  WriteBytes(small, Plain(4, 4, {0, 0, 255}));
  platform::WriteSetting("background", small, "Melodeck");
  EXPECT_EQ(Create(target), "");
  ASSERT_TRUE(screen->hasBackground);
  ASSERT_EQ(screen->background.Width(), 240);
  ASSERT_EQ(screen->background.Height(), 320);
  // The magenta top-left pixel became a 60 x 80 black block.
  EXPECT_EQ(screen->background.GetPixel(59, 79), 0);
  EXPECT_EQ(screen->background.GetPixel(60, 79), 0x001F);

  MakeFixedFont(screen->lyricFont);
  MakeSolidSkin(screen->skin);
  Load({{"\\la", 96000, 10000}});
  target.FillRect(nullptr, 0x00FFFFFF);
  Frame(480);
  EXPECT_EQ(target.GetPixel(30, 30), 0) << "no trace of the last frame";
  EXPECT_EQ(target.GetPixel(200, 150), 0x001F);

  // On a screen of another size before the next CreateResources: black.
  graphics::Surface landscape;
  ASSERT_EQ(landscape.Create(1, 320, 240), 0);
  landscape.FillRect(nullptr, 0x00FFFFFF);
  screen->DrawFrame(landscape, 0);
  EXPECT_EQ(landscape.GetPixel(300, 150), 0);
}

TEST_F(Skins, AMissingOrDamagedBackgroundLeavesTheScreenBlack) {
  const std::string damaged = root_ + "/damaged.gif";
  Bytes cut = Plain(30, 30, {0, 0, 255});
  cut.resize(cut.size() / 2);
  WriteBytes(damaged, cut);
  for (const std::string& path : {root_ + "/missing.gif", damaged}) {
    platform::WriteSetting("background", path, "Melodeck");
    const std::string errors = Create(target);
    EXPECT_FALSE(screen->hasBackground) << path;
    EXPECT_NE(errors.find("background picture " + path + " cannot be read"), std::string::npos)
        << errors;
  }
  platform::WriteSetting("background", "", "Melodeck");
  EXPECT_EQ(Create(target), "") << "an empty setting means no background";
  EXPECT_FALSE(screen->hasBackground);
}

}  // namespace
}  // namespace karaoke::test
