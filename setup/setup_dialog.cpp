/*
 * Carries out the Setup dialog's commands against the settings store and a DialogView. Start
 * copies the stored background path, transposition and lyric look into the controls, and Command
 * sends each button to Save, Browse or MoveTune. end_ stays fixed once OK has saved or Exit was
 * chosen. The transposition lives in tuneValue_, while the path and the lyric look are read back
 * from the view only when saving. Paths are cut to kMaxPathCharacters UTF-16 units before they are
 * saved or handed to a chooser as the starting file.
 */
#include "setup/setup_dialog.h"

#include <algorithm>

#include "host/code_page.h"
#include "host/registry.h"
#include "platform/settings_store.h"
#include "setup/open_file_library.h"

namespace setup {
namespace {

// Units 0xD800..0xDBFF open a surrogate pair, so the unit after one belongs to the same character.
bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

OpenFileRequest BrowseRequest(std::string initialFile) {
  OpenFileRequest request;
  request.title = "Open";
  // The GIF filter comes first, so selectedFilter 0 makes the chooser start on it.
  request.filters = {{"GIF File (*.gif)", "*.gif"}, {"All Files (*.*)", "*.*"}};
  request.selectedFilter = 0;
  request.initialFile = std::move(initialFile);
  request.defaultExtension = "gif";
  return request;
}

}  // namespace

SetupDialog::SetupDialog(DialogView& view, std::string defaultBackground, std::string libraryFolder,
                         std::uint64_t owner)
    : view_(view),
      defaultBackground_(std::move(defaultBackground)),
      libraryFolder_(std::move(libraryFolder)),
      owner_(owner) {}

void SetupDialog::Start() {
  std::string background;
  // A non-zero status means the setting could not be read, and the default path is shown instead.
  if (platform::ReadSetting(kBackgroundSetting, background, kAppKey) != 0)
    background = defaultBackground_;
  view_.SetPathText(background);
  // Text that is not a number leaves the value as it was.
  tuneValue_ = platform::ReadNumberSetting(kTuneSetting, tuneValue_, kAppKey);
  view_.SetTuneText(TuneText(tuneValue_));
  view_.SetLyrics(ReadLyrics());
}

LyricsChoice SetupDialog::ReadLyrics() {
  LyricsChoice choice;
  // Only a stored 1 chooses the smooth look; 0, any other number or a missing setting gives
  // classic.
  choice.smooth = platform::ReadNumberSetting(kLyricsLookSetting, 0, kAppKey) == 1;
  std::string font;
  // A failed read or an empty stored font keeps the LyricsChoice default family.
  if (platform::ReadSetting(kLyricsFontSetting, font, kAppKey) == 0 && !font.empty()) {
    choice.font = font;
  }
  // The default of 6 is used when nothing is stored, and a stored 12 is shown as 10.
  choice.lines = std::clamp(platform::ReadNumberSetting(kLyricsLinesSetting, choice.lines, kAppKey),
                            kLyricsLinesMin, kLyricsLinesMax);
  return choice;
}

SetupDialog::End SetupDialog::Command(int id) {
  // Checked before the switch, so a dialog that has ended answers every later command with the
  // same End and does nothing.
  if (end_ != End::Open) return end_;
  switch (id) {
    case IDOK:
      // A failed Save leaves end_ Open, so the dialog stays up with what was typed.
      if (Save()) end_ = End::Saved;
      break;
    case IDC_BROWSE:
      Browse();
      break;
    case IDC_TUNE_DOWN:
      MoveTune(-1);
      break;
    case IDC_TUNE_UP:
      MoveTune(+1);
      break;
    case IDM_EXIT:
      end_ = End::Discarded;
      break;
    default:  // IDCANCEL included: only Exit leaves without saving
      break;
  }
  return end_;
}

std::string SetupDialog::TuneText(int value) {
  return "Tune: " + std::to_string(value);
}

std::string SetupDialog::LimitPath(std::string_view text) {
  std::u16string wide = host::Utf8ToUtf16(text);
  // The size is counted in UTF-16 units, so a path that fits is returned byte for byte unchanged.
  if (wide.size() <= kMaxPathCharacters) return std::string(text);
  std::size_t length = kMaxPathCharacters;
  // If the last unit kept would be a high surrogate, for example at index 253, it is dropped with
  // its partner and 253 units remain.
  if (IsHighSurrogate(wide[length - 1])) --length;
  wide.resize(length);
  return host::Utf16ToUtf8(wide);
}

bool SetupDialog::Save() {
  // The && chain stops at the first failed write, and settings written before it stay written.
  const bool saved =
      platform::WriteSetting(kBackgroundSetting, LimitPath(view_.PathText()), kAppKey) == 0 &&
      platform::WriteSetting(kTuneSetting, std::to_string(tuneValue_), kAppKey) == 0 &&
      SaveLyrics(view_.Lyrics());
  if (!saved) {
    const std::string file = host::RegistryFilePath(host::RegistryRoot::CurrentUser);
    view_.ShowMessage("The settings could not be saved in " +
                      (file.empty() ? std::string("the settings file") : file) +
                      ". Done tries again; File > Exit leaves without saving.");
  }
  return saved;
}

bool SetupDialog::SaveLyrics(LyricsChoice choice) {
  // Clamped again because the view's controls may hand back a number of lines outside 4..10.
  choice.lines = std::clamp(choice.lines, kLyricsLinesMin, kLyricsLinesMax);
  if (choice.font.empty()) choice.font = LyricsChoice{}.font;
  return platform::WriteSetting(kLyricsLookSetting, choice.smooth ? "1" : "0", kAppKey) == 0 &&
         platform::WriteSetting(kLyricsFontSetting, choice.font, kAppKey) == 0 &&
         platform::WriteSetting(kLyricsLinesSetting, std::to_string(choice.lines), kAppKey) == 0;
}

void SetupDialog::Browse() {
  const OpenFileRequest request = BrowseRequest(LimitPath(view_.PathText()));
  const OpenFileLibrary library(libraryFolder_);
  // The outside library is used when its folder holds one; otherwise the desktop's chooser
  // answers.
  const OpenFileResult chosen =
      library.available() ? library.GetOpenFileName(request, owner_) : view_.ChooseFile(request);
  if (!chosen) return;  // cancelled: the field stays as it was
  if (LimitPath(*chosen) != *chosen) {
    // Saving it cut short would name another file.
    view_.ShowMessage("The path of the chosen file is longer than " +
                      std::to_string(kMaxPathCharacters) +
                      " characters; please choose a file with a shorter path.");
    return;
  }
  view_.SetPathText(*chosen);
}

void SetupDialog::MoveTune(int step) {
  // Moves one step at most, and only while inside the limits; a stored 15 cannot rise, but "<-"
  // takes it to 14.
  if (step < 0 && tuneValue_ > kTuneMin) --tuneValue_;
  if (step > 0 && tuneValue_ < kTuneMax) ++tuneValue_;
  // Rewritten on every press, also when the value stayed.
  view_.SetTuneText(TuneText(tuneValue_));
}

}  // namespace setup
