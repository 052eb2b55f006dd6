#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "host/wave_out.h"
#include "player/audio/wave_output.h"
#include "player/synth_player.h"

// A metronome for measuring what an audio output delays: a number of short
// clicks a fixed time apart after a lead-in of silence, played through the
// player's audio output (and so its sound clock) on a thread of its own, so
// that the moment each click is heard is known as the songs' ticks are.
//
// Threads: construct, Start, Stop and destroy on one thread; the queries from
// any thread.
namespace player {

class ClickTrack {
 public:
  struct Plan {
    std::int32_t clicks = 16;
    std::int32_t intervalMs = 600;
    std::int32_t leadInMs = 1500;  // silence before the first click
    std::int32_t tailMs = 500;     // silence after the last one
    std::int32_t sampleRate = 22050;
  };

  explicit ClickTrack(std::unique_ptr<host::WaveOutDevice> device, Plan plan);
  ~ClickTrack();  // Stop
  ClickTrack(const ClickTrack&) = delete;
  ClickTrack& operator=(const ClickTrack&) = delete;

  // Opens the output and starts playing. False, with nothing started, when
  // the output cannot be opened.
  bool Start();
  // Ends the playing (the rest is discarded) and waits for the thread.
  void Stop();

  // When click `index` (from 0) is heard, once the output has handed it on.
  std::optional<std::int64_t> HeardAt(std::int32_t index) const;
  // The frame of the track at which a click begins.
  std::int64_t ClickFrame(std::int32_t index) const;
  // Every click and the tail have been handed over and played out.
  bool Finished() const { return finished_.load(); }
  const Plan& plan() const { return plan_; }

  // The click's sound: a 2 kHz tone dying away within some 25 ms, at half
  // of full scale (mixed values, full scale 2^28), frame by frame from its
  // start.
  static std::int32_t ClickValue(std::int64_t frameIntoClick, std::int32_t sampleRate);

 private:
  void Play();
  void FillBuffer(std::int64_t firstFrame, std::int32_t* mix) const;

  const Plan plan_;
  WaveOutput output_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
};

}  // namespace player
