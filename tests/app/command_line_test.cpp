/*
 * Table tests for ParseCommandLine. Each row gives an argument vector and the Command fields
 * expected, and each failure is labelled with one argument so the failing row can be found. The
 * tables cover which whole arguments are switches, the catalogue number that may follow a
 * song-information path, play options that must come before the song, and the rules for the
 * guests' page address.
 */
#include <gtest/gtest.h>

#include "app/entry_point.h"

namespace app {
namespace {

// Switches match only as whole arguments and by exact case. So "/I" and "/i/song.kar" are songs,
// and in "/I x.kar" the first argument becomes the path. Quotes stay part of the path.
TEST(CommandLine, SwitchesAreWholeArgumentsAndEverythingElseIsASong) {
  struct Case {
    std::vector<std::string> arguments;
    Mode mode;
    std::string path;
  };
  const Case cases[] = {
      {{}, Mode::Exit, ""},
      {{""}, Mode::Exit, ""},
      {{"/i", "/home/u/song.kar"}, Mode::SongInfo, "/home/u/song.kar"},
      {{"-i", "song with blanks.kar"}, Mode::SongInfo, "song with blanks.kar"},
      {{"/i"}, Mode::SongInfo, ""},
      {{"/s"}, Mode::Setup, ""},
      {{"-s"}, Mode::Setup, ""},
      {{"-h"}, Mode::Usage, ""},
      {{"--help"}, Mode::Usage, ""},
      // A Linux path begins with '/': it is a song, never a switch.
      {{"/home/x/song.kar"}, Mode::Play, "/home/x/song.kar"},
      {{"/i/song.kar"}, Mode::Play, "/i/song.kar"},
      {{"/setup.kar"}, Mode::Play, "/setup.kar"},
      {{"/I", "x.kar"}, Mode::Play, "/I"},
      {{"song.kar"}, Mode::Play, "song.kar"},
      {{"\"quoted.kar\""}, Mode::Play, "\"quoted.kar\""},
  };
  for (const Case& c : cases) {
    const Command command = ParseCommandLine(c.arguments);
    // An empty argument list is labelled "(none)", because it has no element 0 to show.
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(command.mode, c.mode) << shown;
    EXPECT_EQ(command.path, c.path) << shown;
  }
}

// The catalogue that asks names its "File info" window after the song.
TEST(CommandLine, SongInformationNamesTheCatalogueThatAsks) {
  struct Case {
    std::vector<std::string> arguments;
    Mode mode;
    std::uint64_t catalogue;
  };
  // The catalogue may be written in decimal or in hex with a 0x or 0X prefix, must be nonzero and
  // must fit in 64 bits. 4294967297 is 2^32+1, which is 0x100000001. Zero, a bare "0x", a sign,
  // trailing letters and 2^64 all give BadUsage.
  const Case cases[] = {
      {{"/i", "a.kar"}, Mode::SongInfo, 0},
      {{"/i", "a.kar", "4294967297"}, Mode::SongInfo, 0x100000001},
      {{"-i", "a.kar", "0x0000123400000002"}, Mode::SongInfo, 0x0000123400000002},
      {{"/i", "a.kar", "0XfF"}, Mode::SongInfo, 0xFF},
      {{"/i", "a.kar", "0"}, Mode::BadUsage, 0},
      {{"/i", "a.kar", "0x"}, Mode::BadUsage, 0},
      {{"/i", "a.kar", "-5"}, Mode::BadUsage, 0},
      {{"/i", "a.kar", "12abc"}, Mode::BadUsage, 0},
      {{"/i", "a.kar", "18446744073709551616"}, Mode::BadUsage, 0},  // 2^64
      {{"/i", "a.kar", "0x10000000000000000"}, Mode::BadUsage, 0},
  };
  for (const Case& c : cases) {
    const Command command = ParseCommandLine(c.arguments);
    // The catalogue is the last argument in each row, so it identifies the row.
    const std::string shown = c.arguments.back();
    EXPECT_EQ(command.mode, c.mode) << shown;
    EXPECT_EQ(command.catalogue, c.catalogue) << shown;
    if (c.mode == Mode::SongInfo) {
      EXPECT_EQ(command.path, "a.kar") << shown;
    }
  }
}

TEST(CommandLine, PlayOptionsComeBeforeTheSong) {
  struct Case {
    std::vector<std::string> arguments;
    Mode mode;
    std::string path;
    bool fullScreen;
    std::string trace;
    // These defaults let shorter rows leave out fps, the sync offset and smooth.
    std::uint32_t fps = 0;
    std::optional<std::int32_t> syncOffset = std::nullopt;
    bool smooth = false;
  };
  // Options are read only up to the song: a later --fullscreen or --smooth is ignored, and so is a
  // second song. "--" ends the options, so "--odd.kar" is a path. The --fps value must be digits
  // within 1..1000, and --sync-offset a signed whole number within ±2000. --calibrate takes no
  // song.
  const Case cases[] = {
      {{"--fullscreen", "a.kar"}, Mode::Play, "a.kar", true, ""},
      {{"--trace", "t.txt", "a.kar"}, Mode::Play, "a.kar", false, "t.txt"},
      {{"--trace", "t.txt", "--fullscreen", "a.kar", "b.kar"}, Mode::Play, "a.kar", true, "t.txt"},
      {{"--", "--odd.kar"}, Mode::Play, "--odd.kar", false, ""},
      {{"a.kar", "--fullscreen"}, Mode::Play, "a.kar", false, ""},
      {{"--trace"}, Mode::BadUsage, "", false, ""},
      {{"--trace", ""}, Mode::BadUsage, "", false, ""},
      {{"--fullscreen"}, Mode::BadUsage, "", true, ""},
      {{"--full"}, Mode::BadUsage, "", false, ""},
      {{"--fps", "30", "--sync-offset", "-120", "a.kar"}, Mode::Play, "a.kar", false, "", 30, -120},
      {{"--sync-offset", "+2000", "a.kar"}, Mode::Play, "a.kar", false, "", 0, 2000},
      {{"--fps", "0", "a.kar"}, Mode::BadUsage, "", false, ""},
      {{"--fps", "1001", "a.kar"}, Mode::BadUsage, "", false, ""},
      {{"--fps", "6o", "a.kar"}, Mode::BadUsage, "", false, ""},
      {{"--sync-offset", "2001", "a.kar"}, Mode::BadUsage, "", false, ""},
      {{"--sync-offset", "-", "a.kar"}, Mode::BadUsage, "", false, ""},
      {{"--sync-offset"}, Mode::BadUsage, "", false, ""},
      {{"--calibrate", "--fullscreen", "--fps", "60"}, Mode::Calibrate, "", true, "", 60},
      {{"--calibrate", "a.kar"}, Mode::BadUsage, "", false, ""},
      {{"--smooth", "--fullscreen", "a.kar"}, Mode::Play, "a.kar", true, "", 0, {}, true},
      {{"a.kar", "--smooth"}, Mode::Play, "a.kar", false, "", 0, {}, false},
  };
  for (const Case& c : cases) {
    const Command command = ParseCommandLine(c.arguments);
    EXPECT_EQ(command.mode, c.mode) << c.arguments[0];
    // For BadUsage rows only a non-empty error is required; the other fields, such as fullScreen,
    // are not compared.
    if (c.mode == Mode::BadUsage) {
      EXPECT_FALSE(command.error.empty());
      continue;
    }
    EXPECT_EQ(command.path, c.path) << c.arguments[0];
    EXPECT_EQ(command.fullScreen, c.fullScreen) << c.arguments[0];
    EXPECT_EQ(command.tracePath, c.trace) << c.arguments[0];
    EXPECT_EQ(command.fps, c.fps) << c.arguments[0];
    EXPECT_EQ(command.syncOffset, c.syncOffset) << c.arguments[0];
    EXPECT_EQ(command.smooth, c.smooth) << c.arguments[0];
  }
}

// The guests' page's address for the "next up" screen: only an http://
// address of sensible length, since it is drawn as a QR code for phones.
TEST(CommandLine, GuestUrlIsAnHttpAddress) {
  const std::string longUrl = "http://10.0.0.2:8765/" + std::string(300, 'a');
  const struct {
    std::vector<std::string> arguments;
    Mode mode;
  } cases[] = {
      {{"--queue", "--guest-url", "http://192.168.1.4:8765/t0k3n/", "a.kar"}, Mode::Play},
      {{"--guest-url", "file:///etc/passwd", "a.kar"}, Mode::BadUsage},
      {{"--guest-url", "javascript:alert(1)", "a.kar"}, Mode::BadUsage},
      {{"--guest-url", longUrl, "a.kar"}, Mode::BadUsage},
      {{"--guest-url"}, Mode::BadUsage},
  };
  for (const auto& c : cases) {
    const Command command = ParseCommandLine(c.arguments);
    // Element 1 exists in every row. In the Play row it is --guest-url, and the address is element
    // 2.
    EXPECT_EQ(command.mode, c.mode) << c.arguments[1];
    if (c.mode == Mode::Play) {
      EXPECT_EQ(command.guestUrl, c.arguments[2]);
      EXPECT_EQ(command.path, "a.kar");
    }
  }
}

}  // namespace
}  // namespace app
