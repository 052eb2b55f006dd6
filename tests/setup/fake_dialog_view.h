#pragma once

#include <string>
#include <vector>

#include "setup/setup_dialog.h"

namespace setup {

// The controls of the dialog as plain fields, and a chooser that answers what
// the test says.
class FakeDialogView : public DialogView {
 public:
  std::string PathText() const override { return path; }
  void SetPathText(std::string_view text) override { path = text; }
  void SetTuneText(std::string_view text) override {
    tune = text;
    ++tuneWrites;
  }
  OpenFileResult ChooseFile(const OpenFileRequest& request) override {
    requests.push_back(request);
    return answer;
  }
  void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
  LyricsChoice Lyrics() const override { return lyrics; }
  void SetLyrics(const LyricsChoice& choice) override { lyrics = choice; }

  std::string path;
  std::string tune;
  LyricsChoice lyrics;
  int tuneWrites = 0;
  OpenFileResult answer;
  std::vector<OpenFileRequest> requests;
  std::vector<std::string> messages;
};

}  // namespace setup
