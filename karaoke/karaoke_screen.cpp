// Song loading and unloading, and the controls (keys, taps, the panel).
#include "karaoke/karaoke_screen.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "host/printable_text.h"
#include "host/code_page.h"
#include "host/trace_log.h"
#include "host/virtual_key.h"
#include "melodeck/version.h"
#include "platform/settings_store.h"
#include "platform/sync_offsets.h"
#include "smooth/lyric_canvas.h"
#include "song/byte_source.h"

namespace karaoke {
namespace {

// Virtual-key codes of [ and ] (VK_OEM_4, VK_OEM_6).
constexpr std::int32_t kSyncEarlierKey = host::VK_OEM_4;
constexpr std::int32_t kSyncLaterKey = host::VK_OEM_6;
constexpr std::int32_t kSyncStepMs = 10;
constexpr std::int32_t kResetKey = host::VK_R;
// The transposition's range, Setup's: an octave either way.
constexpr std::int32_t kMostKeyShift = 12;

bool Inside(const graphics::Rect& r, std::int32_t x, std::int32_t y) {
  return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

// The song's timeline, or null with the reason on standard error.
std::unique_ptr<song::LyricTimeline> ReadTimeline(const std::string& songPath) {
  std::error_code ignored;
  if (std::filesystem::is_directory(songPath, ignored)) {
    std::fprintf(stderr, "cannot open song %s: %s\n",
                 host::EscapeControlCharacters(songPath).c_str(), std::strerror(EISDIR));
    return nullptr;
  }
  errno = 0;
  song::ByteSource source = song::ByteSource::FromFile(songPath);
  if (!source.IsOpen()) {
    const int error = errno != 0 ? errno : ENOENT;
    std::fprintf(stderr, "cannot open song %s: %s\n",
                 host::EscapeControlCharacters(songPath).c_str(), std::strerror(error));
    return nullptr;
  }
  auto timeline = std::make_unique<song::LyricTimeline>(std::move(source), melodeck::VersionLine());
  if (timeline->isLoaded == 0 || timeline->FirstSyllable() == nullptr) {
    std::fprintf(stderr, "song %s is not a MIDI file\n",
                 host::EscapeControlCharacters(songPath).c_str());
    return nullptr;
  }
  return timeline;
}

}  // namespace

KaraokeScreen::KaraokeScreen() : KaraokeScreen(SynthPlayerBackend()) {}

KaraokeScreen::KaraokeScreen(PlayerBackend& backend) : backend_(backend) {}

KaraokeScreen::~KaraokeScreen() {
  // A song left playing (the program closed in mid-song) is stopped before
  // the player goes, and the singer's transposition is kept.
  if (ReleaseSong()) StoreTune();
}

std::int32_t KaraokeScreen::LoadSong(const std::string& configPath, const std::string& songPath) {
  BeginLoad(configPath, songPath);
  auto link = std::make_unique<PlayerLink>(backend_, configPath_);
  std::unique_ptr<song::LyricTimeline> timeline = ReadTimeline(songPath_);
  // On failure the link goes here, which shuts the player down again.
  if (timeline == nullptr) return 1;
  StartSong(std::move(link), std::move(timeline));
  return 0;
}

std::int32_t KaraokeScreen::LoadTimeline(const std::string& configPath, const std::string& songPath,
                                         std::unique_ptr<song::LyricTimeline> timeline) {
  BeginLoad(configPath, songPath);
  auto link = std::make_unique<PlayerLink>(backend_, configPath_);
  if (timeline == nullptr || timeline->isLoaded == 0 || timeline->FirstSyllable() == nullptr) {
    return 1;
  }
  StartSong(std::move(link), std::move(timeline));
  return 0;
}

void KaraokeScreen::BeginLoad(const std::string& configPath, const std::string& songPath) {
  stopRequested = 0;
  songRequest = 0;
  if (ReleaseSong()) StoreTune();
  configPath_ = configPath;
  songPath_ = songPath;
}

void KaraokeScreen::StartSong(std::unique_ptr<PlayerLink> link,
                              std::unique_ptr<song::LyricTimeline> timeline) {
  for (song::LyricSyllable& syllable : timeline->Syllables()) syllable.screenY = 0;
  timeline_ = std::move(timeline);
  nextSyllable = firstVisible = timeline_->FirstSyllable();
  {
    std::lock_guard lock(controlMutex_);
    RecallSong();
    player_ = std::move(link);
    // The tempo is in place before the song starts, so it never begins at
    // the previous song's pace.
    tempo = recalled_.tempo;
    player_->SetTempo(tempo);
    // A song the player cannot open leaves it stopped: the screen then ends
    // the song after its usual delay.
    player_->Play(songPath_);
  }
  panelShown = 0;
  stopFrame = 0;
  ball = BallState{};
  nextX = 0;
  nextY = 0;
  fontSetIndex = recalled_.characterSet;
  frameCount = 0;
  targetTime = 0;
  timeAtLastSyllable = 0;
  displayTime = 0;
  linkState = LinkStopped;
  linkPosition = -1;
  heardTick = -1;
  firstFrame_ = true;
  elapsedMs_ = kClassicStepMs;
  stopTime_ = 0;
  lastScrollTime_ = std::numeric_limits<std::int64_t>::min() / 2;
  glideY_.assign(timeline_->Syllables().size(), 0.0);
  pageValid_ = false;
  banner.Clear();
  {
    std::lock_guard lock(controlMutex_);
    outputName_ = player_->OutputName();
  }
  if (canvas_ != nullptr) StartSmoothSong();
  syncOffset = runSyncOffset_ ? std::clamp(*runSyncOffset_, -kMaxSyncOffset, kMaxSyncOffset)
                              : platform::ReadSyncOffset(outputName_, kMaxSyncOffset);

  // The song already plays, so the transposition reaches it as a command.
  keyShift = std::clamp(recalled_.key, -kMostKeyShift, kMostKeyShift);
  std::lock_guard lock(controlMutex_);
  player_->SetKeyShift(keyShift);
}

std::int32_t KaraokeScreen::UnloadSong() {
  if (ReleaseSong()) StoreTune();
  return 0;
}

bool KaraokeScreen::ReleaseSong() {
  if (timeline_ == nullptr && player_ == nullptr) return false;
  {
    std::lock_guard lock(controlMutex_);
    if (player_ != nullptr) player_->Stop();
    timeline_.reset();
    player_.reset();  // shuts the player service down
  }
  nextSyllable = nullptr;
  firstVisible = nullptr;
  return true;
}

void KaraokeScreen::StoreTune() {
  RememberSong();
}

std::int32_t KaraokeScreen::IndexOf(const song::LyricSyllable* syllable) const {
  if (syllable == nullptr || timeline_ == nullptr) return -1;
  const auto& list = timeline_->Syllables();
  if (list.empty() || syllable < list.data() || syllable >= list.data() + list.size()) return -1;
  return static_cast<std::int32_t>(syllable - list.data());
}

void KaraokeScreen::MoveKeyShiftLocked(std::int32_t step) {
  const std::int32_t shift = std::clamp(keyShift + step, -kMostKeyShift, kMostKeyShift);
  keyShift = shift;
  if (player_ != nullptr) player_->SetKeyShift(shift);
}

void KaraokeScreen::TogglePauseLocked() {
  // Between songs there is no player: the panel still opens and closes.
  if (player_ != nullptr) player_->TogglePause();
}

std::int32_t KaraokeScreen::OnKeyDown(std::int32_t key, const framework::KeyList& keys) {
  host::TraceKey(key);
  std::lock_guard lock(controlMutex_);
  // Each test stands alone: a key list may give one code several meanings.
  if (key == framework::VK_SPACE) {
    if (panelShown == 1) {
      TogglePauseLocked();
      panelShown = 0;
    } else {
      panelShown = 1;
      TogglePauseLocked();
    }
  }
  if (key == framework::VK_ESCAPE) {
    if (panelShown == 1) {
      TogglePauseLocked();
      panelShown = 0;
    }
    stopRequested = 1;
  }
  if (key == keys.down || key == keys.up || key == keys.left || key == keys.right ||
      key == keys.start) {
    changedBySinger_ = true;
  }
  if (key == keys.down || key == keys.up) keyChanged_ = true;
  if (key == kResetKey) ResetSong();
  if (key == keys.down) MoveKeyShiftLocked(1);
  if (key == keys.up) MoveKeyShiftLocked(-1);
  if (key == keys.buttonA) stopRequested = 1;
  if (key == keys.start) {
    // The classic look's two fonts; the smooth look steps through character sets.
    if (canvas_ != nullptr) {
      ++characterSetSteps;
    } else {
      fontSetIndex = fontSetIndex == 0 ? 1 : 0;
    }
  }
  if (key == kSyncEarlierKey) ChangeSyncOffset(-kSyncStepMs);
  if (key == kSyncLaterKey) ChangeSyncOffset(kSyncStepMs);
  if (key == keys.left) ChangeTempo(-kTempoStep);
  if (key == keys.right) ChangeTempo(kTempoStep);
  return 0;
}

// UI thread, with controlMutex_ held: the player takes the new tempo after
// the buffer it is rendering, and the next frame shows it.
void KaraokeScreen::ChangeTempo(std::int32_t by) {
  const std::int32_t percent = std::clamp(tempo + by, kMinTempo, kMaxTempo);
  tempo = percent;
  if (player_ != nullptr) player_->SetTempo(percent);
  banner.Post(TempoText(percent));
}

std::u16string KaraokeScreen::TempoText(std::int32_t percent) {
  return host::Utf8ToUtf16("Tempo " + std::to_string(percent) + " %");
}

// UI thread, with controlMutex_ held: the offset moves, the next frame shows
// it, and it is kept for the audio output unless this run has its own.
void KaraokeScreen::ChangeSyncOffset(std::int32_t by) {
  const std::int32_t offset = std::clamp(syncOffset + by, -kMaxSyncOffset, kMaxSyncOffset);
  syncOffset = offset;
  banner.Post(SyncText(offset));
  if (player_ != nullptr && !runSyncOffset_) platform::WriteSyncOffset(outputName_, offset);
}

std::u16string KaraokeScreen::SyncText(std::int32_t milliseconds) {
  std::string text = "Sync ";
  if (milliseconds > 0) text += '+';
  text += std::to_string(milliseconds) + " ms";
  return host::Utf8ToUtf16(text);
}

std::int32_t KaraokeScreen::OnKeyUp(std::int32_t /*key*/, const framework::KeyList& /*keys*/) {
  return 0;
}

std::int32_t KaraokeScreen::OnStylusDown(std::int32_t x, std::int32_t y) {
  std::lock_guard lock(controlMutex_);
  if (panelShown != 1) {
    panelShown = 1;
    TogglePauseLocked();
    return 0;
  }
  // Previous song, next song, end: resume, then leave the song.
  constexpr std::int32_t kLeaveRequest[3] = {-1, 1, 0};
  for (int i = 0; i < 3; ++i) {
    if (Inside(panelButtons[i], x, y)) {
      TogglePauseLocked();
      stopRequested = 1;
      songRequest = kLeaveRequest[i];
      panelShown = 0;
      return 0;
    }
  }
  if (Inside(panelButtons[3], x, y)) {
    TogglePauseLocked();
    panelShown = 0;
  }
  return 0;
}

std::int32_t KaraokeScreen::OnStylusUp(std::int32_t /*x*/, std::int32_t /*y*/) {
  return 0;
}

std::int32_t KaraokeScreen::OnStylusDoubleTap(std::int32_t /*x*/, std::int32_t /*y*/) {
  return 0;
}

std::int32_t KaraokeScreen::OnStylusMove(std::int32_t /*x*/, std::int32_t /*y*/) {
  return 0;
}

}  // namespace karaoke
