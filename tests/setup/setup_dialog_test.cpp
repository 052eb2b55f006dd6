/*
 * Tests SetupDialog through FakeDialogView, with settings read and written in the temporary XDG
 * folders of TemporaryXdg. Start loads the stored background, tune and lyric look into the view.
 * Each Command returns the dialog's End state: IDOK saves and ends Saved, IDM_EXIT ends Discarded
 * without writing, and other commands leave it Open. Once the dialog has ended, later commands
 * change nothing. The cases cover the tune limits, a save that fails, the 254-unit path limit,
 * browsing and the lyric look.
 */
#include "setup/setup_dialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "../platform/platform_fixture.h"
#include "fake_dialog_view.h"
#include "host/registry.h"
#include "platform/settings_store.h"

namespace setup {
namespace {

constexpr const char* kDefault = "/opt/melodeck/share/melodeck/background.gif";

class SetupDialogTest : public TemporaryXdg {
 protected:
  // A setting that ReadSetting cannot return becomes nullopt, so a setting that was never written
  // differs from one stored empty.
  static std::optional<std::string> Stored(const char* name) {
    std::string text;
    if (platform::ReadSetting(name, text, kAppKey) != 0) return std::nullopt;
    return text;
  }
  static void Store(const char* name, const std::string& text) {
    platform::WriteSetting(name, text, kAppKey);
  }

  // Declared before dialog_, so it exists when dialog_ takes it by reference.
  FakeDialogView view_;
  // No open-file library: the view's chooser answers.
  SetupDialog dialog_{view_, kDefault, ""};
};

TEST_F(SetupDialogTest, CommandsAsATable) {
  // Thirteen presses, one more than the 12 steps to each limit.
  const std::vector<int> up13(13, IDC_TUNE_UP), down13(13, IDC_TUNE_DOWN);
  auto then = [](std::vector<int> commands, int last) {
    commands.push_back(last);
    return commands;
  };
  struct Case {
    const char* name;
    std::optional<std::string> storedTune;
    std::vector<int> commands;
    const char* shown;  // the tune text after the commands
    SetupDialog::End end;
    std::optional<std::string> tuneAfter;  // the "tune" setting afterwards
  };
  // The presses stop at 12 and -12 but never pull a larger stored value into range: from 20, ->
  // keeps 20 and <- gives 19. Text that is not a number starts at 0. After Exit or OK, the
  // commands that follow have no effect.
  const Case cases[] = {
      {"first run, OK", std::nullopt, {IDOK}, "Tune: 0", SetupDialog::End::Saved, "0"},
      {"thirteen presses of -> end at 12", std::nullopt, then(up13, IDOK), "Tune: 12",
       SetupDialog::End::Saved, "12"},
      {"<- stops at -12", std::nullopt, then(down13, IDOK), "Tune: -12", SetupDialog::End::Saved,
       "-12"},
      {"a stored 20 shows 20 and -> leaves it",
       "20",
       {IDC_TUNE_UP, IDOK},
       "Tune: 20",
       SetupDialog::End::Saved,
       "20"},
      {"<- lowers a stored 20",
       "20",
       {IDC_TUNE_DOWN, IDOK},
       "Tune: 19",
       SetupDialog::End::Saved,
       "19"},
      {"a stored -5", "-5", {IDC_TUNE_UP, IDOK}, "Tune: -4", SetupDialog::End::Saved, "-4"},
      {"text that is no number leaves 0", "loud", {IDOK}, "Tune: 0", SetupDialog::End::Saved, "0"},
      {"Exit after a change keeps the old setting",
       "3",
       {IDC_TUNE_UP, IDC_TUNE_UP, IDM_EXIT},
       "Tune: 5",
       SetupDialog::End::Discarded,
       "3"},
      {"cancel and unknown commands are ignored",
       "3",
       {IDCANCEL, 0, IDC_BACKGROUND, IDC_TUNE, 40005, -1},
       "Tune: 3",
       SetupDialog::End::Open,
       "3"},
      {"nothing after the end",
       std::nullopt,
       {IDM_EXIT, IDC_TUNE_UP, IDOK},
       "Tune: 0",
       SetupDialog::End::Discarded,
       std::nullopt},
      {"nothing after OK",
       std::nullopt,
       {IDOK, IDC_TUNE_UP, IDM_EXIT},
       "Tune: 0",
       SetupDialog::End::Saved,
       "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without stored settings, so a save from an earlier case cannot leak into
    // the next.
    std::filesystem::remove_all(root_ + "/config");
    if (c.storedTune) Store(kTuneSetting, *c.storedTune);
    FakeDialogView view;
    SetupDialog dialog(view, kDefault, "");
    dialog.Start();
    // Open is the result when no command ends the dialog.
    SetupDialog::End end = SetupDialog::End::Open;
    for (int id : c.commands) end = dialog.Command(id);
    EXPECT_EQ(view.tune, c.shown);
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(Stored(kTuneSetting), c.tuneAfter);
  }
}

// Starting from 12, -> keeps 12 twice and <- gives 11, and each press still rewrites the text: 1
// write from Start plus 3 makes 4. Cancel writes nothing.
TEST_F(SetupDialogTest, TheTuneTextIsRewrittenAfterEveryPress) {
  Store(kTuneSetting, "12");
  dialog_.Start();
  EXPECT_EQ(view_.tuneWrites, 1);
  for (int id : {IDC_TUNE_UP, IDC_TUNE_UP, IDC_TUNE_DOWN}) dialog_.Command(id);
  EXPECT_EQ(view_.tuneWrites, 4);  // also for the presses that changed nothing
  EXPECT_EQ(view_.tune, "Tune: 11");
  dialog_.Command(IDCANCEL);
  EXPECT_EQ(view_.tuneWrites, 4);
}

TEST_F(SetupDialogTest, FirstRunProposesTheDefaultAndOkWritesBoth) {
  dialog_.Start();
  EXPECT_EQ(view_.path, kDefault);
  EXPECT_EQ(dialog_.Command(IDOK), SetupDialog::End::Saved);
  EXPECT_EQ(Stored(kBackgroundSetting), kDefault);  // whether or not the file exists
  EXPECT_EQ(Stored(kTuneSetting), "0");
}

// Done with a settings file that cannot be written: the user is told, the
// dialog stays with what was typed, and Done works once the file can be.
TEST_F(SetupDialogTest, ASaveThatFailsIsSaidAndTheDialogStaysOpen) {
  // With the settings file replaced by a named pipe, Done cannot write it, and the message names
  // that file.
  Store(kTuneSetting, "2");
  dialog_.Start();
  const std::string file = host::RegistryFilePath(host::RegistryRoot::CurrentUser);
  ASSERT_EQ(::unlink(file.c_str()), 0);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  view_.path = "/pictures/kept.gif";
  // The tune goes from 2 to 3. It survives the failed save and is stored as 3 by the second Done,
  // with no further press.
  dialog_.Command(IDC_TUNE_UP);
  ::testing::internal::CaptureStderr();
  // Whatever the failing save prints on stderr is captured, which keeps it out of the test log.
  EXPECT_EQ(dialog_.Command(IDOK), SetupDialog::End::Open);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_NE(view_.messages[0].find("could not be saved"), std::string::npos) << view_.messages[0];
  EXPECT_NE(view_.messages[0].find(file), std::string::npos) << view_.messages[0];
  EXPECT_EQ(view_.path, "/pictures/kept.gif");

  ::unlink(file.c_str());
  EXPECT_EQ(dialog_.Command(IDOK), SetupDialog::End::Saved);
  EXPECT_EQ(Stored(kBackgroundSetting), "/pictures/kept.gif");
  EXPECT_EQ(Stored(kTuneSetting), "3");
}

TEST_F(SetupDialogTest, PathsAreSavedAsTypedUpTo254Characters) {
  const std::string utf8 = "/home/m\u00e9lodie/fonds d'\u00e9cran/\u65e5\u672c \U0001F3A4.gif";
  const std::string exact(254, 'p');
  // Astral characters count two units each; a cut never splits one.
  std::string astral = "/";
  while (astral.size() < 1 + 4 * 130) astral += "\U0001F3B5";
  const std::string astralKept =
      "/" + std::string(astral.begin() + 1, astral.begin() + 1 + 4 * 126);
  struct Case {
    std::string typed;
    std::string saved;
  };
  // The empty path is stored empty and shown empty on the next start, not replaced by the default;
  // a relative name that is not a GIF is kept as typed.
  const Case cases[] = {{utf8, utf8},
                        {exact, exact},
                        {exact + "tail", exact},
                        {astral, astralKept},
                        {"", ""},
                        {"relative/and not a gif.txt", "relative/and not a gif.txt"}};
  for (const Case& c : cases) {
    FakeDialogView view;
    SetupDialog dialog(view, kDefault, "");
    dialog.Start();
    view.path = c.typed;
    dialog.Command(IDOK);
    EXPECT_EQ(Stored(kBackgroundSetting), c.saved) << c.typed;
    // What was saved is what the next start shows.
    FakeDialogView next;
    SetupDialog again(next, kDefault, "");
    again.Start();
    EXPECT_EQ(next.path, c.saved);
  }
}

TEST_F(SetupDialogTest, BrowseAsksTheViewAndOnlyAChosenFileReplacesTheField) {
  Store(kBackgroundSetting, "/pictures/old.gif");
  Store(kTuneSetting, "4");
  dialog_.Start();
  EXPECT_EQ(view_.path, "/pictures/old.gif");

  // A nullopt answer stands for a cancelled chooser.
  view_.answer = std::nullopt;  // cancelled
  dialog_.Command(IDC_BROWSE);
  ASSERT_EQ(view_.requests.size(), 1u);
  const OpenFileRequest& request = view_.requests[0];
  EXPECT_EQ(request.title, "Open");
  ASSERT_EQ(request.filters.size(), 2u);
  EXPECT_EQ(request.filters[0].name, "GIF File (*.gif)");
  EXPECT_EQ(request.filters[0].pattern, "*.gif");
  EXPECT_EQ(request.filters[1].name, "All Files (*.*)");
  EXPECT_EQ(request.filters[1].pattern, "*.*");
  EXPECT_EQ(request.selectedFilter, 0);
  EXPECT_EQ(request.initialFile, "/pictures/old.gif");
  EXPECT_EQ(request.defaultExtension, "gif");
  EXPECT_EQ(view_.path, "/pictures/old.gif");

  view_.answer = "/pictures/new \u00e9t\u00e9.gif";
  dialog_.Command(IDC_BROWSE);
  EXPECT_EQ(view_.path, "/pictures/new \u00e9t\u00e9.gif");

  // A path too long to save whole is refused with a word to the user.
  view_.answer = "/" + std::string(300, 'x') + ".gif";
  dialog_.Command(IDC_BROWSE);
  EXPECT_EQ(view_.path, "/pictures/new \u00e9t\u00e9.gif");
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_NE(view_.messages[0].find("254 characters"), std::string::npos);

  // Exit after browsing keeps the old settings.
  EXPECT_EQ(dialog_.Command(IDM_EXIT), SetupDialog::End::Discarded);
  EXPECT_EQ(Stored(kBackgroundSetting), "/pictures/old.gif");
  EXPECT_EQ(Stored(kTuneSetting), "4");
}

}  // namespace
}  // namespace setup

namespace setup {
namespace {

// The lyric look's controls: what is stored comes back into them, what they
// hold is stored by Done (the player reads the same names), and Exit keeps
// what was stored.
TEST_F(SetupDialogTest, TheLyricLookIsShownAndSavedAsATable) {
  // The defaults are classic, DejaVu Sans and 6 lines. In the last case a stored 40 is shown as 10
  // and a chosen 2 is stored as 4, and an empty font comes back and is saved as DejaVu Sans.
  const struct {
    const char* name;
    std::optional<std::string> look, font, lines;  // stored before the dialog
    LyricsChoice shown;
    LyricsChoice chosen;  // what the user leaves in the controls
    std::string storedLook, storedFont, storedLines;
  } cases[] = {
      {"first run: classic, DejaVu Sans, 6", {}, {}, {}, {false, "DejaVu Sans", 6},
       {false, "DejaVu Sans", 6}, "0", "DejaVu Sans", "6"},
      {"smooth chosen with a font and 8 lines", {}, {}, {}, {false, "DejaVu Sans", 6},
       {true, "Noto Sans CJK JP", 8}, "1", "Noto Sans CJK JP", "8"},
      {"a stored look comes back", "1", "Noto Sans", "4", {true, "Noto Sans", 4},
       {true, "Noto Sans", 4}, "1", "Noto Sans", "4"},
      {"lines out of range are brought in", "1", "", "40", {true, "DejaVu Sans", 10},
       {true, "", 2}, "1", "DejaVu Sans", "4"},
  };
  for (const auto& c : cases) {
    FakeDialogView view;
    SetupDialog dialog{view, kDefault, ""};
    // Only settings that have a value are written; the rest stay absent, so Start uses its
    // defaults for them.
    for (const auto& [name, value] : {std::pair{kLyricsLookSetting, c.look},
                                      std::pair{kLyricsFontSetting, c.font},
                                      std::pair{kLyricsLinesSetting, c.lines}}) {
      if (value) Store(name, *value);
    }
    dialog.Start();
    EXPECT_EQ(view.lyrics, c.shown) << c.name;
    view.lyrics = c.chosen;
    ASSERT_EQ(dialog.Command(IDOK), SetupDialog::End::Saved) << c.name;
    EXPECT_EQ(Stored(kLyricsLookSetting), c.storedLook) << c.name;
    EXPECT_EQ(Stored(kLyricsFontSetting), c.storedFont) << c.name;
    EXPECT_EQ(Stored(kLyricsLinesSetting), c.storedLines) << c.name;
  }
}

}  // namespace
}  // namespace setup
