#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "karaoke/player_link.h"

// A player backend whose state and tick are set by its owner instead of a
// synthesizer: the karaoke screen's tests and melodeck-frames drive it frame
// by frame, and it records every call the screen makes.
//
//   karaoke::ScriptedPlayer player;
//   karaoke::KaraokeScreen screen(player);   // the player outlives the screen
//   screen.LoadSong(config, song);           // "starts" the song: playing, tick -1
//   player.Set(1, 480);                      // playing at tick 480
//   screen.DrawFrame(target, 0);
//
// start puts it into playing at tick -1 (or keeps it stopped when told to
// refuse); stop and shutdown put it into stopped, keeping the tick as the
// real player does; togglePause switches between playing and paused. The tick
// heard is the tick set, whenever asked, unless a function of the moment
// gives it (SetHeardTicks). Any thread: every member is safe to use while
// another thread calls the backend, except SetHeardTicks (before the screen
// draws).
namespace karaoke {

class ScriptedPlayer : public PlayerBackend {
 public:
  // What the backend has been asked, in order: "initialize CFG", "start SONG",
  // "togglePause", "stop", "setKeyShift N", "setTempo N", "shutdown".
  std::vector<std::string> Calls() const;
  void ClearCalls();

  // Sets the play state (0 stopped, 1 playing, 2 paused) and the tick.
  void Set(std::int32_t playState, std::int32_t tick);
  // While true, start fails as for a missing file and the player stays stopped.
  void RefuseStart(bool refuse) { refuseStart_ = refuse; }
  // The tick heard at a moment (microseconds); empty: the tick set.
  void SetHeardTicks(std::function<double(std::int64_t atMicros)> heard) {
    heard_ = std::move(heard);
  }
  void SetOutputName(std::string name);

  // Counts and the last values, for checks.
  int CountOf(const std::string& call) const;
  std::int32_t KeyShift() const { return keyShift_; }
  std::int32_t Tempo() const { return tempo_; }
  bool Initialised() const { return initialised_; }

  int initialize(const std::string& configPath) override;
  int start(const std::string& songPath) override;
  void togglePause() override;
  void stop() override;
  void setKeyShift(std::int32_t semitones) override;
  void setTempo(std::int32_t percent) override;
  std::int32_t playState() override { return playState_; }
  std::int32_t currentTick() override { return tick_; }
  double heardTick(std::int64_t atMicros) override;
  std::string outputName() override;
  void shutdown() override;

 private:
  void Record(std::string call);

  std::atomic<std::int32_t> playState_{0};
  std::atomic<std::int32_t> tick_{-1};
  std::atomic<std::int32_t> keyShift_{0};
  std::atomic<std::int32_t> tempo_{100};
  std::atomic<bool> initialised_{false};
  std::atomic<bool> refuseStart_{false};
  std::function<double(std::int64_t)> heard_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::string outputName_ = "scripted output";
};

}  // namespace karaoke
