#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "setup/open_file_request.h"

// The Setup dialog's behaviour, apart from how it is drawn: the settings it
// reads at start, the transposition being edited, and what each command does.
// A view shows the controls and hands every command to SetupDialog::Command;
// the dialog reads and writes the controls through the DialogView interface,
// as a dialog procedure reads and writes its dialog items. UI thread only.
namespace setup {

// Commands, with the numbers of the dialog and its menu.
inline constexpr int IDOK = 1;               // "Done", Enter in the path field: save and end
inline constexpr int IDCANCEL = 2;           // what an Escape key sends: ignored
inline constexpr int IDC_BACKGROUND = 1000;  // the path field (not a command)
inline constexpr int IDC_BROWSE = 1002;      // "Browse"
inline constexpr int IDC_TUNE = 1003;        // the "Tune: N" text (not a command)
inline constexpr int IDC_TUNE_DOWN = 1004;   // "<-"
inline constexpr int IDC_TUNE_UP = 1005;     // "->"
inline constexpr int IDM_EXIT = 40004;       // "File" > "Exit", closing the window: end unsaved

// The settings, under the application key "Melodeck".
inline constexpr const char* kAppKey = "Melodeck";
inline constexpr const char* kBackgroundSetting = "background";
inline constexpr const char* kTuneSetting = "tune";
// The lyric screen's look: 0 classic, 1 smooth; the smooth look's font family
// and the number of lines that fill the window.
inline constexpr const char* kLyricsLookSetting = "LyricsLook";
inline constexpr const char* kLyricsFontSetting = "LyricsFont";
inline constexpr const char* kLyricsLinesSetting = "LyricsLines";
inline constexpr int kLyricsLinesMin = 4;
inline constexpr int kLyricsLinesMax = 10;

// The lyric screen's look as the controls show it.
struct LyricsChoice {
  bool smooth = false;
  std::string font = "DejaVu Sans";
  int lines = 6;
  bool operator==(const LyricsChoice&) const = default;
};

// The longest background path the dialog saves, in UTF-16 units (what the
// settings store counts), so a saved path always reads back.
inline constexpr std::size_t kMaxPathCharacters = 254;
// The buttons move the transposition within these limits; a stored value
// outside them is shown and kept as it is.
inline constexpr int kTuneMin = -12;
inline constexpr int kTuneMax = 12;

// The controls as the dialog sees them.
class DialogView {
 public:
  virtual ~DialogView() = default;
  virtual std::string PathText() const = 0;  // field IDC_BACKGROUND, UTF-8
  virtual void SetPathText(std::string_view text) = 0;
  virtual void SetTuneText(std::string_view text) = 0;  // field IDC_TUNE
  // The lyric look's controls: classic / smooth, the font, the lines.
  virtual LyricsChoice Lyrics() const = 0;
  virtual void SetLyrics(const LyricsChoice& choice) = 0;
  // The desktop's own file chooser, used when no open-file library answers.
  virtual OpenFileResult ChooseFile(const OpenFileRequest& request) = 0;
  // Tells the user about a choice that cannot be used; one sentence.
  virtual void ShowMessage(std::string_view text) = 0;
};

class SetupDialog {
 public:
  enum class End {
    Open,       // still editing
    Saved,      // ended by OK: every setting written (when they cannot be, the
                // view is told and the dialog stays open, so nothing typed is lost)
    Discarded,  // ended by Exit: nothing written
  };

  // defaultBackground: the path proposed when "background" is not set.
  // libraryFolder: where the optional open-file library is looked for (the
  // executable's folder; empty for none). owner: the window handle handed to it.
  SetupDialog(DialogView& view, std::string defaultBackground, std::string libraryFolder,
              std::uint64_t owner = 0);

  // Dialog start: reads "background", "tune" and the lyric look's settings
  // (a stored number of lines outside 4..10 is brought into range, an empty
  // font is DejaVu Sans) and fills the controls.
  void Start();

  // Carries out a command; unknown commands (IDCANCEL among them) do nothing.
  // Returns how the dialog stands afterwards. Once ended, every later command
  // is ignored.
  End Command(int id);

  int tuneValue() const { return tuneValue_; }
  End end() const { return end_; }

  // "Tune: N".
  static std::string TuneText(int value);
  // The first kMaxPathCharacters UTF-16 units of text, never cutting a
  // character in two.
  static std::string LimitPath(std::string_view text);

 private:
  bool Save();
  LyricsChoice ReadLyrics();
  bool SaveLyrics(LyricsChoice choice);
  void Browse();
  void MoveTune(int step);

  DialogView& view_;
  std::string defaultBackground_;
  std::string libraryFolder_;
  std::uint64_t owner_;
  int tuneValue_ = 0;
  End end_ = End::Open;
};

}  // namespace setup
