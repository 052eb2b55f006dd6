#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "song/lyric_timeline.h"

// Reading a song's lyrics off the frame thread. Play mode shows its banner
// frames while a song loads, and a singer who closes the window, presses
// Escape or sends SIGTERM during a long load (a song near the 16 MiB limit)
// is not kept waiting for it: the read stops at its next step.
namespace app {

// What reading a song gave: its timeline, or why there is none in a few words
// ("not a regular file", "larger than 16 MiB", "not a MIDI file", ...).
struct LoadedSong {
  std::unique_ptr<song::LyricTimeline> timeline;
  std::string error;
};

// Reads one song; returns early (with an error) once cancel is set. Called on
// the loader's thread.
using SongReader =
    std::function<LoadedSong(const std::string& path, const std::atomic<bool>& cancel)>;

// The real reader: a regular file of at most song::kMaxSongFileBytes, never
// waited on, read in steps of a megabyte with cancel looked at between them,
// then its lyric timeline.
LoadedSong ReadSongFile(const std::string& path, const std::atomic<bool>& cancel);

// One load at a time, on a thread of its own. Start, Done, Take and the
// destructor come from one owner thread (the frame thread); Cancel from any
// thread. The reader looks at cancel between steps, but reading the lyrics of
// a read file is one step (a second or more for a song near the limit): the
// destructor waits for it at most kLongestWaitMs, then leaves the thread to
// finish by itself with the state it shares, so the program can end at once.
class SongLoader {
 public:
  static constexpr int kLongestWaitMs = 100;

  explicit SongLoader(SongReader reader = ReadSongFile);
  ~SongLoader();
  SongLoader(const SongLoader&) = delete;
  SongLoader& operator=(const SongLoader&) = delete;

  // Begins reading path; a load still running is cancelled and waited for.
  void Start(const std::string& path);
  // Whether a load was started and not taken yet.
  bool Active() const { return thread_.joinable(); }
  // Whether the started load has finished (Take then returns at once).
  bool Done() const;
  // Waits for the load and hands its result over.
  LoadedSong Take();
  // Asks the running load to stop; returns at once. Any thread.
  void Cancel();

 private:
  // What the loader's thread shares with its owner; the thread keeps it alive.
  struct State {
    SongReader reader;
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    LoadedSong result;  // written by the thread before done
  };
  static void Run(std::shared_ptr<State> state, std::string path);

  SongReader reader_;
  std::mutex stateMutex_;  // guards state_ itself against Cancel
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace app
