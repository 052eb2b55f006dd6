#pragma once

#include <atomic>
#include <functional>
#include <memory>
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

// One load at a time, on a thread of its own. Start, Done, Take and Cancel
// come from one owner thread (the frame thread); the destructor cancels and
// waits for the thread, which then holds no more than one step of reading.
class SongLoader {
 public:
  explicit SongLoader(SongReader reader = ReadSongFile);
  ~SongLoader();
  SongLoader(const SongLoader&) = delete;
  SongLoader& operator=(const SongLoader&) = delete;

  // Begins reading path; a load still running is cancelled first.
  void Start(const std::string& path);
  // Whether a load was started and not taken yet.
  bool Active() const { return thread_.joinable(); }
  // Whether the started load has finished (Take then returns at once).
  bool Done() const { return done_.load(); }
  // Waits for the load and hands its result over.
  LoadedSong Take();
  // Asks the running load to stop; returns at once.
  void Cancel() { cancel_ = true; }

 private:
  void Finish();

  SongReader reader_;
  std::thread thread_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> done_{false};
  LoadedSong result_;  // written by the thread before done_, read after the join
};

}  // namespace app
