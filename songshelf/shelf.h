#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/copy_data_path.h"
#include "host/window.h"
#include "songshelf/child_process.h"
#include "songshelf/event_loop.h"
#include "songshelf/singer_queue.h"
#include "songshelf/song_list.h"
#include "songshelf/song_sources.h"
#include "songshelf/title_cache.h"
#include "songshelf/title_reader.h"

// The catalogue itself, apart from how it is shown: the list, the titles read
// with the player's song information scan (title_reader.h), and the player
// while it runs.
//
// While a player started here runs, the catalogue owns the window of class
// "SONGSHELF" titled "SHLF". The player posts WM_COMMAND 40016 (next) or 40017
// (previous) to it with its own main window in the second parameter; the answer
// is WM_COPYDATA sent to that window: the following (preceding) song of the
// list as shown, as kind 1 (a UTF-16LE path, for a file name that is UTF-8)
// or kind 2 (the path's bytes, for one that is not), or kind 0 when there is
// none, after which the player ends (host/copy_data_path.h). Requests from a
// window of another process than the player's are answered with kind 0 and
// change nothing.
//
// The party queue: PlayQueue starts the player with the queue's first song
// and its singer (`melodeck --queue --countdown S --singer NAME SONG`); the
// player then asks for the next song whenever one ends, and is answered from
// the queue with kind 3 (song with singer), kind 0 once it is empty. Previous
// sings the song before again (the one now singing goes back to the top), or
// the same song when there is none before. The player ending by itself
// (the singer ended the party) stops the queue; a player that fails is passed
// over to the next queued song, as in Play all.
//
// When the player ends by itself (status 0, not told to end by a kind-0
// answer) and Play all is on, the next song of the list as shown starts. A
// player that fails (another status) is passed over with a message; after
// kMaxFailuresInARow failures in a row Play all stops, since the player then
// cannot play at all (no display, no sound device).
//
// Everything runs on the UI thread, in the event loop's callbacks.
namespace songshelf {

inline constexpr std::uint32_t kCommandNext = host::kCommandNextSong;
inline constexpr std::uint32_t kCommandPrevious = host::kCommandPreviousSong;
inline constexpr std::uint64_t kCopyDataNoSong = host::kCopyDataNoSong;
inline constexpr std::uint64_t kCopyDataSong = host::kCopyDataSongPath;
inline constexpr int kMaxFailuresInARow = 3;

// What the view is told. Every call is on the UI thread.
class ShelfObserver {
 public:
  virtual ~ShelfObserver() = default;
  // The songs or the filter changed: the rows shown are the list's shown().
  virtual void ListChanged() {}
  // A song's titles arrived, whether it is shown or not. When that changes
  // which songs are shown, ListChanged follows (once for a batch of titles).
  virtual void SongChanged(std::size_t /*index*/) {}
  // Title lines read so far of those asked for; total 0 when nothing is asked.
  virtual void Progress(std::size_t /*done*/, std::size_t /*total*/) {}
  // Looking for songs in folders (a walk in the background) began or ended.
  virtual void Collecting(bool /*busy*/) {}
  // The song the player has now (none: the player ended).
  virtual void NowPlaying(std::optional<std::size_t> /*index*/) {}
  // A song was handed to the player, by starting it or by an answer.
  virtual void HandedOver(const Song& /*song*/) {}
  // A queued song was handed to the player, with its singer.
  virtual void QueueHandedOver(const QueueEntry& /*entry*/) {}
  // The player paused or resumed (it says so itself), or started or ended.
  virtual void PlayerState(bool /*running*/, bool /*paused*/) {}
  virtual void PlayerEnded(const ExitStatus& /*status*/) {}
  virtual void PlayAllChanged(bool /*on*/) {}
  // One line for the user: what happened, what failed.
  virtual void Message(const std::string& /*text*/) {}
  // Nothing more will be played after a Play all that was asked for at start:
  // status 0 when every song handed over played, 1 otherwise.
  virtual void Finished(int /*status*/) {}
};

struct ShelfOptions {
  std::string player;          // the player's absolute path
  bool readTitles = true;      // ask the player for titles (the list is shown)
  bool rememberFolder = true;  // keep the folder opened as the next start's default
  SingerQueue* queue = nullptr;  // the party queue, when there is one; outlives the shelf
  int countdownSeconds = 15;     // the player's "next up" countdown between queued songs
  std::string guestUrl;          // the guests' page's address, shown by "next up"; empty: off
};

class Shelf {
 public:
  Shelf(EventLoop& loop, ProcessStarter& starter, TitleCache& cache, ShelfOptions options,
        ShelfObserver& observer);
  ~Shelf();
  Shelf(const Shelf&) = delete;
  Shelf& operator=(const Shelf&) = delete;

  // Replaces the list with the songs of the arguments (folders, playlists,
  // songs), found in the background. With playAll, Play all is switched on and
  // the first song plays as soon as the list is in; once nothing more plays,
  // the observer's Finished is called.
  void Open(std::vector<std::string> arguments, bool playAll = false);

  void SetFilter(std::string_view text);

  // Plays the song: starts the player with its path, or, while the player
  // runs, ends it and starts it again with this song. False (with a message)
  // when it cannot.
  bool Play(std::size_t index);

  void SetPlayAll(bool on);
  bool playAll() const { return playAll_; }

  // Plays the party queue from its first song (ending a player that plays
  // something else first). False, with a message, when there is no queue or
  // it is empty. With finishWhenDone, the observer's Finished is called once
  // the queue has stopped: 0 when every song handed over played.
  bool PlayQueue(bool finishWhenDone = false);
  // True while the player plays the queue.
  bool playingQueue() const { return playerPid_ != 0 && queueMode_; }
  void SetCountdown(int seconds) { options_.countdownSeconds = seconds; }
  int countdown() const { return options_.countdownSeconds; }
  // The guests' page's address for the next player started for the queue
  // (its "next up" screen shows it as a QR code); empty while the page is off.
  void SetGuestUrl(std::string url) { options_.guestUrl = std::move(url); }

  // The desktop's media controls: a command for the running player
  // (host::kPlayer*). False when no player of ours runs.
  bool ControlPlayer(std::uint32_t command);
  bool playerPaused() const { return playerPaused_; }

  const SongList& list() const { return list_; }
  // The song the player has, while it runs.
  std::optional<std::size_t> playing() const { return playerPid_ != 0 ? current_ : std::nullopt; }
  // The last song handed to the player, running or not.
  std::optional<std::size_t> current() const { return current_; }
  bool playerRunning() const { return playerPid_ != 0; }
  bool collecting() const { return collecting_; }
  // The arguments of the list shown.
  const std::vector<std::string>& arguments() const { return arguments_; }

  // Writes the title cache now (it is also written a little after titles
  // arrive, and when the catalogue goes).
  void SaveCache();

 private:
  void OnCollected(std::uint64_t generation, Collected collected);
  void OnTitles(std::span<const TitleReader::Result> results);
  host::LRESULT OnShelfMessage(std::uint32_t message, host::WPARAM wParam, host::LPARAM lParam);
  void Answer(host::HWND sender, bool forward);
  std::optional<QueueEntry> QueueAnswer(bool forward);
  bool StartPlayer(std::size_t index);
  bool StartQueuePlayer();
  bool LaunchPlayer(const std::vector<std::string>& argv);
  void EnsureShelfWindow();
  void ClosePlayer();
  void ContinueQueue(bool byItself, const ExitStatus& status);
  void OnPlayerExit(ExitStatus status);
  void FinishPlayAll();
  void ScheduleCacheSave();
  void StopCollector();

  EventLoop& loop_;
  ProcessStarter& starter_;
  TitleCache& cache_;
  ShelfOptions options_;
  ShelfObserver& observer_;
  TitleReader reader_;

  SongList list_;
  std::vector<std::string> arguments_;
  std::uint64_t generation_ = 0;
  std::thread collector_;
  std::shared_ptr<std::atomic<bool>> cancelCollect_;
  bool collecting_ = false;
  bool playFirst_ = false;
  std::size_t titlesAsked_ = 0;
  std::size_t titlesDone_ = 0;
  EventLoop::Id cacheTimer_ = 0;

  bool playAll_ = false;
  bool finishWhenDone_ = false;  // Play all asked for at start: report the end
  bool anyFailed_ = false;
  int failuresInARow_ = 0;
  std::optional<std::size_t> current_;
  std::string currentPath_;
  int playerPid_ = 0;
  host::HWND shelfWindow_ = 0;
  bool endRequested_ = false;            // a kind-0 answer told the player to end
  std::optional<std::size_t> switchTo_;  // the song to start once this player has ended
  bool switchToQueue_ = false;           // the queue starts once this player has ended
  bool queueMode_ = false;               // the running player plays the queue
  bool finishQueue_ = false;             // PlayQueue asked for Finished
  bool playerPaused_ = false;
  std::string lastPlayerError_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace songshelf
