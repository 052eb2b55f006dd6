// Keys, taps and the control panel; the drawing primitives the screen offers.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "host/virtual_key.h"
#include "platform/sync_offsets.h"
#include "tests/karaoke/screen_fixture.h"

namespace karaoke::test {
namespace {

using framework::KeyList;

// A virtual key code, handed to the screen's OnKeyDown together with the fixture's KeyList.
struct Key {
  std::int32_t code;
};
// A stylus position in the target's pixels (240 x 320 here), handed to OnStylusDown.
struct Tap {
  std::int32_t x;
  std::int32_t y;
};

// Each test starts with a one-syllable song loaded ("la" at tick 960) and one frame drawn at tick
// 480, half-way to it, so the panel, banners and song requests start from a playing song.
class Controls : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    Load({{"\\la", 960, 100}});
    Frame(480);
  }
  // Sends a key or a tap through the same entry points the host would call, so a case table can
  // mix both kinds of action.
  void Do(const std::variant<Key, Tap>& action) {
    if (const Key* key = std::get_if<Key>(&action)) {
      screen->OnKeyDown(key->code, keys);
    } else {
      const Tap& tap = std::get<Tap>(action);
      screen->OnStylusDown(tap.x, tap.y);
    }
  }
  // Default-constructed; its buttonA, left, right and start members give the codes the screen
  // compares incoming keys against.
  const KeyList keys;
};

// Panel taps, as the cases show: the panel covers y 256..319 and is split into 60-pixel buttons,
// previous at x 0..59, next at 60..119, end at 120..179 and resume at 180..239. A tap at y 255 or
// x 240 misses it and leaves it open.
TEST_F(Controls, EveryKeyAndPanelButton) {
  const KeyList keys;
  struct Case {
    const char* what;
    bool panelOpen;  // before the action
    std::variant<Key, Tap> action;
    std::int32_t panelShown;
    std::int32_t stopRequested;
    // songRequest is set to 7 before each action, so a 7 afterwards means no request was made,
    // while -1, 1 and 0 come from previous, next and end.
    std::int32_t songRequest;  // from 7
    int toggles;          // togglePause calls
    // 2 is paused and 1 is playing. Opening the panel toggles the player into pause, and leaving
    // it resumes, which is why toggles and playState move together.
    std::int32_t playState;    // of the player afterwards
  } cases[] = {
      {"space opens", false, Key{framework::VK_SPACE}, 1, 0, 7, 1, 2},
      {"space closes", true, Key{framework::VK_SPACE}, 0, 0, 7, 1, 1},
      {"escape, panel open", true, Key{framework::VK_ESCAPE}, 0, 1, 7, 1, 1},
      {"escape, panel closed", false, Key{framework::VK_ESCAPE}, 0, 1, 7, 0, 1},
      {"A, panel closed", false, Key{keys.buttonA}, 0, 1, 7, 0, 1},
      {"A, panel open: stays open", true, Key{keys.buttonA}, 1, 1, 7, 0, 2},
      {"left: the tempo only", false, Key{keys.left}, 0, 0, 7, 0, 1},
      {"tap anywhere opens", false, Tap{5, 5}, 1, 0, 7, 1, 2},
      {"previous", true, Tap{30, 300}, 0, 1, -1, 1, 1},
      {"next", true, Tap{60, 256}, 0, 1, 1, 1, 1},
      {"end", true, Tap{179, 319}, 0, 1, 0, 1, 1},
      {"resume", true, Tap{180, 256}, 0, 0, 7, 1, 1},
      {"above the panel", true, Tap{100, 255}, 1, 0, 7, 0, 2},
      {"right of the panel", true, Tap{240, 300}, 1, 0, 7, 0, 2},
  };
  // Each case reloads and draws a frame, so the panel, tempo and requests of the case before
  // cannot leak into it.
  for (const Case& c : cases) {
    Load({{"\\la", 960, 100}});
    Frame(480);
    // The panel is opened before ClearCalls, so the togglePause this causes is not counted against
    // the case.
    if (c.panelOpen) screen->OnKeyDown(framework::VK_SPACE, keys);
    screen->songRequest = 7;
    player.ClearCalls();
    Do(c.action);
    EXPECT_EQ(screen->panelShown, c.panelShown) << c.what;
    EXPECT_EQ(screen->stopRequested, c.stopRequested) << c.what;
    EXPECT_EQ(screen->songRequest, c.songRequest) << c.what;
    EXPECT_EQ(player.CountOf("togglePause"), c.toggles) << c.what;
    EXPECT_EQ(player.playState(), c.playState) << c.what;
    // In every case the next frame returns the stop request, so a stopping action ends the song on
    // that frame.
    EXPECT_EQ(screen->DrawFrame(target, 0), c.stopRequested) << c.what;
  }
}

// [ and ] move the sync offset by 10 ms, show it for two seconds, and keep
// it for the audio output, which the next song (and the next run) starts
// with; a run given its own offset keeps nothing.
TEST_F(Controls, BracketsMoveTheSyncOffsetKeptForTheOutput) {
  // Quotes, blanks and brackets in the output's name must survive the store and the read back
  // under the same name.
  player.SetOutputName("Living Room \"TV\" [HDMI]");
  Load({{"\\la", 960, 100}});
  EXPECT_EQ(screen->syncOffset, 0);
  // Three ] and one [: 0 + 30 - 10 = 20 ms.
  for (int i = 0; i < 3; ++i) screen->OnKeyDown(host::VK_OEM_6, keys);
  screen->OnKeyDown(host::VK_OEM_4, keys);
  EXPECT_EQ(screen->syncOffset, 20);
  EXPECT_EQ(platform::ReadSyncOffset("Living Room \"TV\" [HDMI]", 2000), 20);
  EXPECT_EQ(platform::ReadSyncOffset("another output", 2000), 0);

  // The banner "Sync +20 ms" for two seconds of frames, then no more.
  const auto bannerShown = [this] { return target.GetPixel(20, 8) != 0; };
  // Drawn at the moment of the change. Each fixture frame moves the clock 100 ms, which the
  // messages below count on: the banner is still there 19 frames on (1.9 s) and gone on the 20th
  // (2 s).
  Frame(480);
  EXPECT_TRUE(bannerShown());
  for (int frame = 1; frame < 20; ++frame) Frame(480);
  EXPECT_TRUE(bannerShown()) << "1.9 s after the change";
  Frame(480);
  EXPECT_FALSE(bannerShown()) << "2 s after the change";

  // A fresh load on the same output starts from the stored 20.
  Load({{"\\la", 960, 100}});
  EXPECT_EQ(screen->syncOffset, 20) << "the next song on the same output";
  // A run offset overrides the stored one; a change made under it (-50 to -60) is not written
  // back, as the next check shows.
  screen->SetRunSyncOffset(-50);
  Load({{"\\la", 960, 100}});
  EXPECT_EQ(screen->syncOffset, -50);
  screen->OnKeyDown(host::VK_OEM_4, keys);
  EXPECT_EQ(screen->syncOffset, -60);
  EXPECT_EQ(platform::ReadSyncOffset("Living Room \"TV\" [HDMI]", 2000), 20) << "kept as it was";

  // The offset stops at two seconds either way.
  screen->syncOffset = 1995;
  // 1995 + 10 would pass the limit, so the key stops it at kMaxSyncOffset.
  screen->OnKeyDown(host::VK_OEM_6, keys);
  EXPECT_EQ(screen->syncOffset, KaraokeScreen::kMaxSyncOffset);
  // Positive offsets carry a plus sign; zero carries none.
  EXPECT_EQ(KaraokeScreen::SyncText(30), u"Sync +30 ms");
  EXPECT_EQ(KaraokeScreen::SyncText(-20), u"Sync -20 ms");
  EXPECT_EQ(KaraokeScreen::SyncText(0), u"Sync 0 ms");
}

// Left and Right move the tempo by 5 % within 50..200 %, send it to the
// player at once and show "Tempo N %" for two seconds; the next song starts
// at 100 % again.
TEST_F(Controls, LeftAndRightChangeTheTempoWithABanner) {
  const auto bannerShown = [this] { return target.GetPixel(20, 8) != 0; };
  struct Case {
    int right;
    int left;
    std::int32_t tempo;
  } cases[] = {{4, 0, 120}, {0, 3, 85}, {0, 20, 50}, {40, 0, 200}, {2, 1, 105}};
  for (const Case& c : cases) {
    Load({{"\\la", 960, 100}});
    EXPECT_EQ(player.Tempo(), 100);
    Frame(480);
    EXPECT_FALSE(bannerShown());
    for (int i = 0; i < c.right; ++i) screen->OnKeyDown(keys.right, keys);
    for (int i = 0; i < c.left; ++i) screen->OnKeyDown(keys.left, keys);
    EXPECT_EQ(screen->tempo, c.tempo) << c.right << " " << c.left;
    EXPECT_EQ(player.Tempo(), c.tempo) << c.right << " " << c.left;
    Frame(480);
    EXPECT_TRUE(bannerShown());
    EXPECT_EQ(screen->banner.TextAt(screen->frameTime), KaraokeScreen::TempoText(c.tempo));
    // Together with the frame above, 21 frames at 100 ms each: the banner is gone 2 s after the
    // change.
    for (int frame = 0; frame < 20; ++frame) Frame(480);
    EXPECT_FALSE(bannerShown()) << "2 s after the change";
  }
  EXPECT_EQ(KaraokeScreen::TempoText(110), u"Tempo 110 %");
  // A sync change replaces the tempo's banner.
  screen->OnKeyDown(keys.right, keys);
  screen->OnKeyDown(host::VK_OEM_6, keys);
  Frame(480);
  EXPECT_EQ(screen->banner.TextAt(screen->frameTime), KaraokeScreen::SyncText(10));
}

TEST_F(Controls, TheOpenPanelIsDrawnWithThePauseLabel) {
  // Any tap while the panel is closed opens it.
  screen->OnStylusDown(100, 100);
  Frame(480);
  EXPECT_EQ(target.GetPixel(0, 320 - 64), kPanelColor);
  EXPECT_EQ(target.GetPixel(239, 319), kPanelColor);
  // The label is 40 x 14, centred: (240 - 40) / 2 = 100 and (320 - 14) / 2 = 153, so it covers x
  // 100..139 and y 153..166, and x 140 lies just past it.
  EXPECT_EQ(target.GetPixel(100, 153), kPauseColor);  // centred 40 x 14
  EXPECT_EQ(target.GetPixel(139, 166), kPauseColor);
  EXPECT_NE(target.GetPixel(140, 166), kPauseColor);
  // x 200 falls in the resume button (180..239).
  screen->OnStylusDown(200, 300);  // resume
  Frame(480);
  EXPECT_NE(target.GetPixel(0, 320 - 64), kPanelColor);
  EXPECT_NE(target.GetPixel(100, 153), kPauseColor);
}

TEST_F(Controls, ThePanelSitsCentredOnAWideScreen) {
  graphics::Surface wide;
  ASSERT_EQ(wide.Create(1, 428, 240), 0);
  // Creating the resources again for the 428 x 240 surface lays the panel out anew for it.
  screen->CreateResources(wide, host::kModuleInstance);
  // (428 - 240) / 2 = 94 from the left, 64 high at the bottom.
  EXPECT_EQ(screen->panelButtons[0].left, 94);
  EXPECT_EQ(screen->panelButtons[0].top, 176);
  EXPECT_EQ(screen->panelButtons[3].right, 334);
  EXPECT_EQ(screen->panelButtons[3].bottom, 240);
  // Opens the panel, so the next two taps are tested against its buttons.
  screen->OnStylusDown(0, 0);
  screen->OnStylusDown(93, 200);  // left of the panel
  EXPECT_EQ(screen->panelShown, 1);
  // 60 pixels into the panel is the start of the second button, next, which sets songRequest to 1.
  screen->OnStylusDown(94 + 60, 200);
  EXPECT_EQ(screen->songRequest, 1);
}

TEST_F(Controls, StartSwitchesTheCharacterSetOfTheHighBytes) {
  // Every high byte 0x80..0xFF, in order, so each of them has a glyph in both font sets.
  static const auto kHigh = [] {
    std::string order;
    for (int b = 0x80; b <= 0xFF; ++b) order += static_cast<char>(b);
    return order;
  }();
  MakeFixedFont(screen->fontSets[0], kHigh.c_str(), 0x000000FF);  // red ink
  MakeFixedFont(screen->fontSets[1], kHigh.c_str(), 0x0000FF00);  // green ink
  Load({{"\\a", 96000, 10000}, {"\xC6", 192000, 20000}});
  // Reads a pixel inside the first glyph of the drawn syllable with this text. 1 means it was not
  // drawn, which matches neither ink.
  const auto inkOf = [&](const std::string& text) {
    for (const Drawn& d : screen->drawn) {
      if (d.text == text) return target.GetPixel(d.x + 1, d.y + 5);
    }
    return std::uint16_t{1};
  };
  Frame(480);
  EXPECT_EQ(inkOf("\xC6"), 0xF800);
  // Start flips between fontSets[0] (red, 0xF800 in RGB565) and fontSets[1] (green, 0x07E0).
  screen->OnKeyDown(keys.start, keys);
  Frame(480);
  EXPECT_EQ(inkOf("\xC6"), 0x07E0);
  screen->OnKeyDown(keys.start, keys);
  Frame(480);
  EXPECT_EQ(inkOf("\xC6"), 0xF800) << "two presses: back to the first set";
}

TEST_F(Controls, TextMeasuresAndDrawsFromTheFontThenTheFallback) {
  graphics::BitmapFont narrow;  // no glyph for 'b'
  // Glyphs are 8 pixels wide: 'a' and 'c' come from narrow, 'b' only from fallback, and '\x01'
  // from neither, so it adds no width and no error.
  MakeFixedFont(narrow, "ac", 0x000000FF);
  graphics::BitmapFont fallback;
  MakeFixedFont(fallback, "bc", 0x0000FF00);
  struct Case {
    std::string text;
    std::int32_t width;
  } cases[] = {{"abc", 24},
               {"b", 8},
               {"\x01", 0},
               {"a\x01"
                "c",
                16},
               {"", 0}};
  for (const Case& c : cases) {
    // Starts at -1 so each case proves MeasureText wrote the width, including 0 for empty text.
    std::int32_t width = -1;
    EXPECT_EQ(screen->MeasureText(c.text, width, narrow, fallback), 0);
    EXPECT_EQ(width, c.width) << c.text;
  }
  target.FillRect(nullptr, 0);
  screen->DrawSyllable(target, 10, 100,
                       "a\x01"
                       "bc",
                       narrow, fallback, 0);
  // Glyphs start at x 10, 18 and 26. Sampling one pixel in (x + 1, y + 5) shows '\x01' took no
  // room and each glyph kept its own font's ink, since highlight 0 draws the ink as it is.
  EXPECT_EQ(target.GetPixel(11, 105), 0xF800);  // 'a' from the font
  EXPECT_EQ(target.GetPixel(19, 105), 0x07E0);  // 'b' from the fallback, no gap for \x01
  EXPECT_EQ(target.GetPixel(27, 105), 0xF800);  // 'c' from the font
  EXPECT_EQ(target.GetPixel(35, 105), 0);

  // At most 255 bytes are drawn; glyphs crossing an edge are left out. The
  // red ink is tinted nearly all the way (alpha 255 keeps 1/64 of it).
  const std::uint16_t yellow = graphics::Blend(0xF800, kYellow, 255);
  const std::uint16_t blue = graphics::Blend(0xF800, kBlue, 255);
  graphics::Surface small;
  ASSERT_EQ(small.Create(1, 4000, 30), 0);
  // 300 bytes would need 2400 of the 4000 columns, so only the 255-byte limit cuts it: glyph 254
  // is drawn, glyph 255 is not. Highlight 1 tints yellow.
  screen->DrawSyllable(small, 0, 0, std::string(300, 'a'), narrow, fallback, 1);
  EXPECT_EQ(small.GetPixel(254 * 8 + 1, 5), yellow);
  EXPECT_EQ(small.GetPixel(255 * 8 + 1, 5), 0);
  // The first glyph would span x -4..3, so it is skipped and column 0 keeps the yellow from
  // before. The second glyph, at x 4..11, is drawn tinted blue for highlight -1.
  screen->DrawSyllable(small, -4, 0, "aa", narrow, fallback, -1);
  EXPECT_EQ(small.GetPixel(0, 5), yellow) << "the first glyph, off the left edge, is not drawn";
  EXPECT_EQ(small.GetPixel(5, 5), blue);
}

TEST_F(Controls, TintRectSetsOrBlendsInsideTheTargetOnly) {
  graphics::Surface s;
  ASSERT_EQ(s.Create(1, 20, 10), 0);
  s.SetPixel(5, 5, 0xFFFF);
  const graphics::Rect inside{2, 2, 10, 8};
  // Rectangles are left, top, right, bottom. Any one reaching past x 0..20 or y 0..10 is refused
  // with 1, and nothing is drawn.
  const graphics::Rect outside[] = {{-1, 0, 5, 5}, {0, -1, 5, 5}, {0, 0, 21, 5}, {0, 0, 5, 11}};
  for (const graphics::Rect& r : outside) {
    // The fourth argument chooses the mode: 0 sets the colour, and 1 blends it with the alpha
    // pointed at.
    EXPECT_EQ(screen->TintRect(s, &r, 0x000000FF, 0, nullptr), 1);
  }
  EXPECT_EQ(s.GetPixel(0, 0), 0) << "a refused rectangle draws nothing";

  const std::int32_t half = 128;
  EXPECT_EQ(screen->TintRect(s, &inside, 0x000000FF, 1, &half), 0);
  EXPECT_EQ(s.GetPixel(5, 5), graphics::Blend(0xFFFF, 0xF800, 128));
  EXPECT_EQ(s.GetPixel(4, 5), 0) << "black stays black when blending";
  // Colours are passed with red in the low byte: 0x000000FF becomes 0xF800, 0x0000FF00 becomes
  // 0x07E0, and 0x00FF0000 becomes 0x001F.
  EXPECT_EQ(screen->TintRect(s, &inside, 0x0000FF00, 0, nullptr), 0);
  EXPECT_EQ(s.GetPixel(4, 5), 0x07E0);
  // Right is exclusive: x 10 lies outside {2, 2, 10, 8}.
  EXPECT_EQ(s.GetPixel(10, 5), 0);
  // A null rectangle covers the whole surface, down to (19, 9).
  EXPECT_EQ(screen->TintRect(s, nullptr, 0x00FF0000, 0, nullptr), 0);
  EXPECT_EQ(s.GetPixel(19, 9), 0x001F);
}

TEST_F(Controls, BannersAreBoxedAndClippedToTheTarget) {
  target.FillRect(nullptr, 0x00FFFFFF);
  screen->DrawBanner(target, 10, u"Please wait", 0x003C5AAA);
  std::int32_t w = 0;
  // The text's width, so the borders can be found: the right border sits 33 pixels past it.
  target.DrawText(0, 0, u"Please wait", screen->bannerFont, graphics::TEXT_MEASURE, 0, &w);
  ASSERT_GT(w, 0);
  // The border runs two rows above the banner's y (8 for 10) and down to 22. Inside, the banner's
  // colour is blended at alpha 192 over the white, and nothing beyond x 33 + w or y 22 is touched.
  EXPECT_EQ(target.GetPixel(0, 8), 0) << "top border";
  EXPECT_EQ(target.GetPixel(33 + w, 15), 0) << "right border";
  EXPECT_EQ(target.GetPixel(0, 22), 0) << "bottom border";
  EXPECT_EQ(target.GetPixel(5, 15), graphics::Blend(0xFFFF, graphics::ToRgb565(0x003C5AAA), 192));
  EXPECT_EQ(target.GetPixel(34 + w, 15), 0xFFFF);
  EXPECT_EQ(target.GetPixel(5, 23), 0xFFFF);

  // Wider and taller than the target: what fits is drawn.
  graphics::Surface narrow;
  ASSERT_EQ(narrow.Create(1, 40, 8), 0);
  narrow.FillRect(nullptr, 0x00FFFFFF);
  // At y 5 the top border falls on row 3 and runs out to the last column, x 39, while row 2 above
  // it stays white.
  screen->DrawBanner(narrow, 5, u"- /home/singer/Music/a song with a long name.kar", 0x003C5AAA);
  EXPECT_EQ(narrow.GetPixel(39, 3), 0) << "the top border runs to the edge";
  EXPECT_EQ(narrow.GetPixel(5, 2), 0xFFFF);
  EXPECT_EQ(narrow.GetPixel(5, 7), graphics::Blend(0xFFFF, graphics::ToRgb565(0x003C5AAA), 192));
}

}  // namespace
}  // namespace karaoke::test
