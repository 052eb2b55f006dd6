#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/result.h"
#include "host/window.h"
#include "songshelf/queue_store.h"
#include "songshelf/singer_queue.h"

// The party as one songshelf runs it: the singer queue, loaded from its file
// and saved on every change, the lock that makes this songshelf its owner,
// and the window through which other processes (`songshelf --queue-add`, the
// guests' page of another songshelf) add songs to it: class "SONGSHELF",
// title "Queue", WM_COPYDATA of kind kCopyDataQueueAdd whose payload is the
// singer's name, a NUL, the song's absolute path and a NUL; the result is 1
// when the song was added, 0 when not. UI thread.
namespace songshelf {

inline constexpr const char* kQueueWindowClass = "SONGSHELF";
inline constexpr const char* kQueueWindowTitle = "Queue";
inline constexpr std::uint64_t kCopyDataQueueAdd = 0x51414444;  // "QADD"

// A song file as the queue shows it: its first title line (else its file
// name) and its length. The path is made absolute. Why not, when it is no
// song file that can be read.
struct QueuedSong {
  std::string path;
  std::string title;
  std::uint32_t lengthMs = 0;
};
host::Result<QueuedSong> LookAtSong(const std::string& path);

class Party {
 public:
  // The queue of file (QueueStore::DefaultFile() by default; empty: kept in
  // memory only).
  explicit Party(std::string file);
  ~Party();
  Party(const Party&) = delete;
  Party& operator=(const Party&) = delete;

  // Takes the lock and loads the queue, and opens the window for other
  // processes. Why not (one line) when another songshelf owns the queue; a
  // damaged file is only reported through onMessage.
  std::string Open();
  bool owner() const { return lock_ && lock_->held(); }

  SingerQueue& queue() { return queue_; }
  const std::string& file() const { return store_.file(); }

  // Adds a song file for a singer, with its title and length.
  host::Result<std::uint64_t> AddSong(std::string_view singer, const std::string& path,
                                      Requester requester = Requester::Host);

  // A line for the user: a save that failed, a file set aside.
  std::function<void(const std::string&)> onMessage;
  // Calls listener after every change of the queue (saved already), for as
  // long as the party lives: the window's panel, the guests' page.
  void Listen(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }
  void ClearListeners() { listeners_.clear(); }

 private:
  host::LRESULT OnMessage(std::uint32_t message, host::LPARAM lParam);
  void Saved();

  QueueStore store_;
  std::unique_ptr<QueueLock> lock_;
  SingerQueue queue_;
  host::HWND window_ = 0;
  std::string lastSaveProblem_;
  std::vector<std::function<void()>> listeners_;
};

// The "next up" countdown between queued songs, in seconds (0 to 600): the
// setting "Countdown" under the application key "Songshelf", 15 when absent.
inline constexpr int kDefaultCountdownSeconds = 15;
inline constexpr int kMaxCountdownSeconds = 600;
int QueueCountdownSetting();
void StoreQueueCountdown(int seconds);

// `songshelf --queue-add NAME SONG`: hands the song to the songshelf that owns
// the queue, or, when none runs, adds it to the stored queue under its lock.
// 0, or 1 with a one-line reason in error.
int QueueAddCommand(const std::string& file, const std::string& singer, const std::string& song,
                    std::string& error);

// `songshelf --queue-list`: the stored queue in play order, one line an entry:
// POSITION, a tab, the singer, a tab, the path (control characters escaped).
int QueueListCommand(const std::string& file, std::string& out, std::string& error);

}  // namespace songshelf
