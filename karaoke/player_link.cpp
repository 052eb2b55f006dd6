/*
 * Each PlayerLink call is passed to the PlayerBackend the link was given, and the backend's raw
 * play state and tick are turned into what the screen reads. The link's lifetime brackets the
 * backend's setup: the constructor calls initialize and the destructor calls shutdown.
 * SynthBackend adapts the player namespace's free functions to the backend interface.
 */
#include "karaoke/player_link.h"

#include "player/synth_player.h"

namespace karaoke {
namespace {

// Each override passes its arguments straight to the same-named function of the player namespace;
// only playState's result is cast to a 32-bit integer.
class SynthBackend final : public PlayerBackend {
 public:
  int initialize(const std::string& configPath) override { return player::initialize(configPath); }
  int start(const std::string& songPath) override { return player::start(songPath); }
  void togglePause() override { player::togglePause(); }
  void stop() override { player::stop(); }
  void setKeyShift(std::int32_t semitones) override { player::setKeyShift(semitones); }
  void setTempo(std::int32_t percent) override { player::setTempo(percent); }
  std::int32_t playState() override { return static_cast<std::int32_t>(player::playState()); }
  std::int32_t currentTick() override { return player::currentTick(); }
  double heardTick(std::int64_t atMicros) override { return player::heardTick(atMicros); }
  std::string outputName() override { return player::outputName(); }
  void shutdown() override { player::shutdown(); }
};

}  // namespace

// A function-local static is built on the first call, and every later caller gets the same object.
PlayerBackend& SynthPlayerBackend() {
  static SynthBackend backend;
  return backend;
}

PlayerLink::PlayerLink(PlayerBackend& backend, const std::string& configPath) : backend_(backend) {
  // A configuration that cannot be read leaves the song without the
  // instruments it would have mapped; the song still plays.
  backend_.initialize(configPath);
}

PlayerLink::~PlayerLink() {
  backend_.shutdown();
}

std::int32_t PlayerLink::Play(const std::string& songPath) {
  // Any nonzero result of start becomes 1, so the caller only ever sees 0 or 1.
  return backend_.start(songPath) == 0 ? 0 : 1;
}

void PlayerLink::SetKeyShift(std::int32_t semitones) {
  backend_.setKeyShift(semitones);
}

void PlayerLink::SetTempo(std::int32_t percent) {
  backend_.setTempo(percent);
}

void PlayerLink::Stop() {
  backend_.stop();
}

void PlayerLink::TogglePause() {
  backend_.togglePause();
}

LinkState PlayerLink::GetState() {
  // State and tick come from two separate calls, so the tick may be read a moment after the state.
  const std::int32_t state = backend_.playState();
  return StateOf(state, backend_.currentTick());
}

std::int32_t PlayerLink::GetPosition() {
  const std::int32_t state = backend_.playState();
  return PositionOf(state, backend_.currentTick());
}

double PlayerLink::GetHeardPosition(std::int64_t atMicros) {
  const std::int32_t state = backend_.playState();
  // The heard tick is asked for only while playing (1) or paused (2); any other state gives -1
  // without calling heardTick.
  return state == 1 || state == 2 ? backend_.heardTick(atMicros) : -1;
}

std::string PlayerLink::OutputName() {
  return backend_.outputName();
}

LinkState PlayerLink::StateOf(std::int32_t playState, std::int32_t currentTick) {
  switch (playState) {
    case 1:
      // For example, playing at tick -1 (just started) or at 0 gives LinkLoading, and playing at
      // 480 gives LinkPlaying.
      return currentTick <= 0 ? LinkLoading : LinkPlaying;
    case 2:
      return currentTick <= 0 ? LinkLoading : LinkPaused;
    default:
      // State 0 and any unknown value count as stopped, whatever the tick.
      return LinkStopped;
  }
}

std::int32_t PlayerLink::PositionOf(std::int32_t playState, std::int32_t currentTick) {
  // For example, (2, 960) gives 960 and (0, 960) gives -1, even though a stopped backend keeps its
  // last tick.
  return playState == 1 || playState == 2 ? currentTick : -1;
}

}  // namespace karaoke
