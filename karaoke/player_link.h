#pragma once

#include <cstdint>
#include <string>

// The karaoke screen's link to the player. The screen never talks to the
// player service directly: it goes through a PlayerLink, which forwards to a
// PlayerBackend. The real backend is the process-wide player service
// (player/synth_player.h); tests and melodeck-frames put a ScriptedPlayer
// (scripted_player.h) in its place and decide the play state and tick of
// every frame themselves.
namespace karaoke {

// The player's state as the screen sees it.
enum LinkState : std::int32_t {
  LinkStopped = 1,
  LinkPlaying = 2,
  LinkPaused = 3,
  LinkLoading = 4,  // playing or paused, but nothing past tick 0 rendered yet
};

// The operations of the player service that the link uses, with the player
// service's names and meanings. The screen serialises its calls (one at a
// time, from the frame thread or the UI thread), so a backend needs no lock
// of its own for them; playState and currentTick must be safe to read while
// the backend's own threads run.
class PlayerBackend {
 public:
  virtual ~PlayerBackend() = default;

  // Sets the synthesizer up for a song (UTF-8 path of its timidity.cfg).
  virtual int initialize(const std::string& configPath) = 0;
  // Starts playing a song; 0 started, 1 the file cannot be opened.
  virtual int start(const std::string& songPath) = 0;
  virtual void togglePause() = 0;
  // Ends the song and waits until it has stopped.
  virtual void stop() = 0;
  virtual void setKeyShift(std::int32_t semitones) = 0;
  // The song's speed in percent of its own tempo (50..200), any time: the
  // next song starts at it; a playing one takes it after its current buffer.
  virtual void setTempo(std::int32_t percent) = 0;
  // 0 stopped, 1 playing, 2 paused.
  virtual std::int32_t playState() = 0;
  // MIDI tick of the event rendered last; -1 before the first event of a song.
  virtual std::int32_t currentTick() = 0;
  // The tick heard at a moment (microseconds of host::MonotonicMicros),
  // fractional; -1 before anything of the song is heard.
  virtual double heardTick(std::int64_t atMicros) = 0;
  // The name of the audio output the songs play on: the key of its stored
  // sync offset.
  virtual std::string outputName() = 0;
  // stop, then release what initialize set up.
  virtual void shutdown() = 0;
};

// The real player service. One instance for the process.
PlayerBackend& SynthPlayerBackend();

// One song's hold on the player: constructing it initialises the backend with
// the configuration file, destroying it shuts the backend down. It keeps no
// state of its own. Not thread-safe: its owner serialises the calls.
class PlayerLink {
 public:
  PlayerLink(PlayerBackend& backend, const std::string& configPath);
  ~PlayerLink();
  PlayerLink(const PlayerLink&) = delete;
  PlayerLink& operator=(const PlayerLink&) = delete;

  // Starts the song: 0 started, 1 it could not be opened (the player stays
  // stopped, which the screen reads as the end of the song).
  std::int32_t Play(const std::string& songPath);
  void SetKeyShift(std::int32_t semitones);
  void SetTempo(std::int32_t percent);
  void Stop();
  void TogglePause();

  // The backend's play state as a LinkState (see StateOf).
  LinkState GetState();
  // The backend's current tick while it plays or is paused; -1 when stopped.
  std::int32_t GetPosition();
  // The tick heard at a moment while the backend plays or is paused; -1 when
  // stopped or before the song is heard.
  double GetHeardPosition(std::int64_t atMicros);
  std::string OutputName();

  // playState 0, 1, 2 gives LinkStopped, LinkPlaying, LinkPaused; while
  // playing or paused, a tick of 0 or below (nothing rendered past the start
  // yet) gives LinkLoading. A stopped player is always LinkStopped, so a song
  // whose last event lies at tick 0 still ends.
  static LinkState StateOf(std::int32_t playState, std::int32_t currentTick);
  static std::int32_t PositionOf(std::int32_t playState, std::int32_t currentTick);

 private:
  PlayerBackend& backend_;
};

}  // namespace karaoke
