// What the screen keeps of each song between runs: the key, the tempo and the
// character set the singer chose, recalled when the song is loaded again
// (platform/song_memory.h), and the R key that gives a song its defaults.
#include <algorithm>

#include "host/code_page.h"
#include "karaoke/karaoke_screen.h"
#include "platform/settings_store.h"

namespace karaoke {
namespace {

constexpr std::string_view kAppKey = "Melodeck";
constexpr std::string_view kTuneSetting = "tune";

}  // namespace

// Frame thread, before the song starts: what the song had kept, if anything.
// A song without memory starts at 100 % and, as before, at the last key chosen.
void KaraokeScreen::RecallSong() {
  songHash_ = platform::SongFileHash(songPath_);
  std::optional<platform::SongSettings> kept =
      songHash_ ? songMemory_.Recall(*songHash_) : std::nullopt;
  hasMemory_ = kept.has_value();
  changedBySinger_ = false;
  keyChanged_ = false;
  recalled_ = kept.value_or(platform::SongSettings{});
  if (!kept) recalled_.key = platform::ReadNumberSetting(kTuneSetting, 0, kAppKey);
  recalled_.tempo = std::clamp(recalled_.tempo, kMinTempo, kMaxTempo);
  recalled_.characterSet = recalled_.characterSet == 1 ? 1 : 0;
}

// Frame thread, after the song was released: the song's settings are kept
// when the singer changed one or it had some already (it then becomes the
// most recently played); the key is the next new song's default unless it
// merely came from this song's memory.
void KaraokeScreen::RememberSong() {
  if (!hasMemory_ || keyChanged_) {
    platform::WriteSetting(kTuneSetting, std::to_string(keyShift.load()), kAppKey);
  }
  if (!songHash_ || (!hasMemory_ && !changedBySinger_)) return;
  platform::SongSettings settings = recalled_;
  settings.key = keyShift;
  settings.tempo = tempo;
  settings.characterSet = fontSetIndex;
  songMemory_.Remember(*songHash_, settings);
}

// UI thread, with controlMutex_ held: the song's defaults at once, and
// nothing kept for it any more.
void KaraokeScreen::ResetSong() {
  keyShift = 0;
  tempo = 100;
  fontSetIndex = 0;
  if (player_ != nullptr) {
    player_->SetKeyShift(0);
    player_->SetTempo(100);
    if (songHash_) songMemory_.Forget(*songHash_);
  }
  hasMemory_ = false;
  changedBySinger_ = false;
  keyChanged_ = true;  // the key 0 is the next new song's default
  banner.Post(u"Song settings reset");
}

}  // namespace karaoke
