/*
 * The backend is implemented with atomics for the state, tick, key shift, tempo and flags, and
 * with a mutex guarding the call log and the output name. Each operation that changes state
 * appends a line to the log first, so tests can check both the order of calls and their effects.
 */
#include "karaoke/scripted_player.h"

#include <algorithm>
#include <utility>

namespace karaoke {

// A copy is taken under the lock, so the caller can inspect it while the screen keeps calling.
std::vector<std::string> ScriptedPlayer::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void ScriptedPlayer::ClearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

int ScriptedPlayer::CountOf(const std::string& call) const {
  std::lock_guard lock(mutex_);
  // Only whole lines match: "setTempo 110" is counted, and "setTempo" alone matches nothing.
  return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
}

// The two stores are separate atomics, so another thread may briefly see the new state with the
// old tick.
void ScriptedPlayer::Set(std::int32_t playState, std::int32_t tick) {
  playState_ = playState;
  tick_ = tick;
}

double ScriptedPlayer::heardTick(std::int64_t atMicros) {
  // With no function set, Set(1, 480) makes this return 480 at any moment.
  return heard_ ? heard_(atMicros) : tick_.load();
}

void ScriptedPlayer::SetOutputName(std::string name) {
  std::lock_guard lock(mutex_);
  outputName_ = std::move(name);
}

std::string ScriptedPlayer::outputName() {
  std::lock_guard lock(mutex_);
  return outputName_;
}

int ScriptedPlayer::initialize(const std::string& configPath) {
  Record("initialize " + configPath);
  initialised_ = true;
  return 0;
}

int ScriptedPlayer::start(const std::string& songPath) {
  Record("start " + songPath);
  if (refuseStart_) {
    // When refused, the player is stopped, the tick is left unchanged, and 1 is returned, as the
    // real start does for a file it cannot open.
    playState_ = 0;
    return 1;
  }
  // Tick -1 means nothing has been rendered yet, so the link reports LinkLoading until Set moves
  // the tick past 0.
  tick_ = -1;
  playState_ = 1;
  return 0;
}

void ScriptedPlayer::togglePause() {
  Record("togglePause");
  // Only playing (1) and paused (2) swap; a stopped player stays stopped.
  if (playState_ == 1) {
    playState_ = 2;
  } else if (playState_ == 2) {
    playState_ = 1;
  }
}

void ScriptedPlayer::stop() {
  Record("stop");
  playState_ = 0;
}

void ScriptedPlayer::setKeyShift(std::int32_t semitones) {
  Record("setKeyShift " + std::to_string(semitones));
  keyShift_ = semitones;
}

void ScriptedPlayer::setTempo(std::int32_t percent) {
  Record("setTempo " + std::to_string(percent));
  tempo_ = percent;
}

void ScriptedPlayer::shutdown() {
  Record("shutdown");
  // The tick is left as it was, as in stop.
  playState_ = 0;
  initialised_ = false;
}

void ScriptedPlayer::Record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

}  // namespace karaoke
