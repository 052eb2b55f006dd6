/*
 * Runs the song catalogue. It collects songs on a background thread, posts the result to the event
 * loop, fills the list from the title cache and asks the TitleReader for the rest. It starts the
 * external player, one at a time, through ProcessStarter. It answers the player's next and
 * previous requests on a hidden window with WM_COPYDATA. When the player exits, it chooses what
 * comes next: a pending switch, the next queued song, the next list song under Play all, or
 * Finished. A generation number tags each Open, so results from older collects and title reads are
 * dropped. The shared alive_ flag keeps callbacks from reaching a destroyed Shelf.
 */
#include "songshelf/shelf.h"

#include <signal.h>

#include <ctime>

#include "host/code_page.h"
#include "platform/settings_store.h"
#include "songshelf/shelf_settings.h"

namespace songshelf {
namespace {

// Titles are written to the cache this long after the first of a batch arrives.
constexpr std::uint32_t kCacheSaveDelayMs = 3000;
// How long an answer to the player may take before it counts as lost.
constexpr std::uint32_t kAnswerTimeoutMs = 3000;

// The player's main window: the framework's class is its title and " WndCls".
constexpr std::string_view kPlayerClass = "Melodeck WndCls";
constexpr std::string_view kPlayerTitle = "Melodeck";

// Reads the handle's upper 32 bits; comparing them with playerPid_ tells whether a window belongs
// to the player this Shelf started.
int OwnerPid(host::HWND window) {
  return static_cast<int>(window >> 32);
}

// The generation goes in the upper 32 bits and the list index in the lower ones; generation 3 with
// index 5 gives 0x0000000300000005, which OnTitles splits apart again.
std::uint64_t Token(std::uint64_t generation, std::size_t index) {
  return (generation << 32) | static_cast<std::uint32_t>(index);
}

}  // namespace

Shelf::Shelf(EventLoop& loop, ProcessStarter& starter, TitleCache& cache, ShelfOptions options,
             ShelfObserver& observer)
    : loop_(loop),
      starter_(starter),
      cache_(cache),
      options_(std::move(options)),
      observer_(observer),
      reader_(loop) {
  reader_.onResults = [this](std::span<const TitleReader::Result> results) { OnTitles(results); };
}

// Cleared first, so callbacks that were already posted find the flag false or expired and do
// nothing.
Shelf::~Shelf() {
  *alive_ = false;
  // Joins the collector thread before the members it uses are destroyed.
  StopCollector();
  loop_.Cancel(cacheTimer_);
  // Writes out titles that the pending timer would otherwise have saved.
  cache_.Save();
  if (shelfWindow_ != 0) host::DestroyWindow(shelfWindow_);
}

void Shelf::StopCollector() {
  // The flag lets CollectSongs stop early, so the join does not wait for a full scan.
  if (cancelCollect_) cancelCollect_->store(true);
  if (collector_.joinable()) collector_.join();
}

void Shelf::Open(std::vector<std::string> arguments, bool playAll) {
  StopCollector();
  // A result posted by an earlier collect now carries an old generation and is ignored by
  // OnCollected.
  ++generation_;
  arguments_ = arguments;
  playFirst_ = playAll;
  if (playAll) {
    finishWhenDone_ = true;
    SetPlayAll(true);
  }
  collecting_ = true;
  observer_.Collecting(true);
  cancelCollect_ = std::make_shared<std::atomic<bool>>(false);
  const std::uint64_t generation = generation_;
  std::weak_ptr<bool> alive = alive_;
  // The thread holds its own copies of the generation, the weak flag and the cancel pointer, so
  // cancelCollect_ can be replaced without touching the flag this thread checks.
  collector_ = std::thread(
      [this, alive, generation, arguments = std::move(arguments), cancel = cancelCollect_] {
        Collected collected = CollectSongs(arguments, cancel.get());
        if (cancel->load()) return;
        // The result goes back to the loop. There the alive flag is checked again, because the
        // Shelf may have been destroyed while the collect ran.
        loop_.Post([this, alive, generation, collected = std::move(collected)]() mutable {
          const auto live = alive.lock();
          if (live && *live) OnCollected(generation, std::move(collected));
        });
      });
}

void Shelf::OnCollected(std::uint64_t generation, Collected collected) {
  if (generation != generation_) return;
  collecting_ = false;
  observer_.Collecting(false);
  for (const std::string& problem : collected.problems) observer_.Message(problem);

  std::vector<TitleReader::Request> requests;
  for (std::size_t i = 0; i < collected.songs.size(); ++i) {
    Song& song = collected.songs[i];
    // A song with a stamp and a cache entry gets its titles at once; all others go to the reader,
    // but only when readTitles is set.
    if (song.stamp) {
      if (auto titles = cache_.Find(song.path, *song.stamp)) {
        song.titles = std::move(*titles);
        song.titlesKnown = true;
        continue;
      }
    }
    // Tokens use positions in collected.songs, which Assign keeps as list positions; OnTitles also
    // compares the path before trusting the index.
    if (options_.readTitles) requests.push_back({Token(generation, i), song.path});
  }
  list_.Assign(std::move(collected.songs));

  // The song the player has keeps its place if the new list holds it.
  current_.reset();
  if (!currentPath_.empty()) {
    for (std::size_t i = 0; i < list_.size(); ++i) {
      if (list_.at(i).path == currentPath_) {
        current_ = i;
        break;
      }
    }
  }
  observer_.ListChanged();
  if (playerPid_ != 0) observer_.NowPlaying(current_);

  if (options_.rememberFolder && arguments_.size() == 1) RememberFolder(arguments_[0]);

  // Requests from the previous list are dropped; results still on their way are filtered out by
  // generation.
  reader_.Clear();
  titlesAsked_ = requests.size();
  titlesDone_ = 0;
  observer_.Progress(0, titlesAsked_);
  if (!requests.empty()) reader_.Add(std::move(requests));

  if (list_.size() == 0) {
    observer_.Message(arguments_.empty() ? "No songs." : "No songs found.");
  }
  // Play all started from Open: the list's first song, or FinishPlayAll when there is none or it
  // cannot start.
  if (playFirst_) {
    playFirst_ = false;
    const auto first = list_.Next(std::nullopt);
    if (!first || !Play(*first)) FinishPlayAll();
  }
}

void Shelf::OnTitles(std::span<const TitleReader::Result> results) {
  // A batch at a time: one refilter and one redraw of the list at most.
  std::vector<std::pair<std::size_t, std::string>> titles;
  for (const TitleReader::Result& result : results) {
    const std::uint64_t generation = result.token >> 32;
    const std::size_t index = result.token & 0xFFFFFFFFu;
    const bool ours =
        generation == generation_ && index < list_.size() && list_.at(index).path == result.path;
    // Only results for the current list, with a stamp, go into the cache; each one starts or joins
    // the delayed save.
    if (result.ok && ours && list_.at(index).stamp) {
      cache_.Store(result.path, *list_.at(index).stamp, result.titles);
      ScheduleCacheSave();
    }
    // A failed read still counts as done and leaves the song with empty titles.
    if (!ours) continue;
    if (!result.ok) observer_.Message("No titles for " + result.path + ": " + result.problem);
    titles.emplace_back(index, result.ok ? result.titles : std::string());
  }
  if (titles.empty()) return;
  std::vector<std::size_t> changed;
  for (const auto& [index, text] : titles) changed.push_back(index);
  titlesDone_ += titles.size();
  const bool shownChanged = list_.SetTitles(std::move(titles));
  for (const std::size_t index : changed) observer_.SongChanged(index);
  if (shownChanged) observer_.ListChanged();
  observer_.Progress(titlesDone_, titlesAsked_);
  // Once every requested title has come, the cache is saved immediately instead of waiting for the
  // timer.
  if (titlesDone_ == titlesAsked_) SaveCache();
}

void Shelf::ScheduleCacheSave() {
  // The first store of a batch starts the timer; later stores within the delay are written by the
  // same save.
  if (cacheTimer_ != 0) return;
  cacheTimer_ = loop_.AddTimer(kCacheSaveDelayMs, [this] {
    cacheTimer_ = 0;
    cache_.Save();
  });
}

void Shelf::SaveCache() {
  loop_.Cancel(cacheTimer_);
  cacheTimer_ = 0;
  cache_.Save();
}

void Shelf::SetFilter(std::string_view text) {
  if (list_.SetFilter(text)) observer_.ListChanged();
}

void Shelf::SetPlayAll(bool on) {
  if (playAll_ == on) return;
  playAll_ = on;
  // Toggling Play all starts the failure count again from zero.
  failuresInARow_ = 0;
  observer_.PlayAllChanged(on);
}

bool Shelf::Play(std::size_t index) {
  if (index >= list_.size()) return false;
  if (playerPid_ != 0) {
    // One player at a time: this one is asked to close, and the song starts
    // when it has.
    switchTo_ = index;
    switchToQueue_ = false;
    ClosePlayer();
    return true;
  }
  return StartPlayer(index);
}

bool Shelf::StartPlayer(std::size_t index) {
  const Song& song = list_.at(index);
  if (!LaunchPlayer({"melodeck", "--pause-notices", "--", song.path})) return false;
  queueMode_ = false;
  current_ = index;
  currentPath_ = song.path;
  observer_.HandedOver(song);
  observer_.NowPlaying(current_);
  return true;
}

// On a failed launch, the queue's now-singing state is cleared again and false is returned.
bool Shelf::StartQueuePlayer() {
  if (options_.queue == nullptr) return false;
  const std::optional<QueueEntry> entry = options_.queue->TakeNext(std::time(nullptr));
  if (!entry) return false;
  std::vector<std::string> argv = {"melodeck", "--queue", "--pause-notices", "--countdown",
                                   std::to_string(options_.countdownSeconds), "--singer",
                                   entry->singer};
  if (!options_.guestUrl.empty()) {
    argv.push_back("--guest-url");
    argv.push_back(options_.guestUrl);
  }
  argv.push_back("--");
  argv.push_back(entry->path);
  const bool started = LaunchPlayer(argv);
  if (!started) {
    options_.queue->ClearNowSinging();
    return false;
  }
  queueMode_ = true;
  // A queued song is not a list position, so the list's current song is forgotten.
  current_.reset();
  currentPath_.clear();
  observer_.QueueHandedOver(*entry);
  observer_.NowPlaying(std::nullopt);
  return true;
}

// The hidden window receives the player's WM_COMMAND messages through OnShelfMessage. It is made
// on the first launch and destroyed on a failed launch or a player exit.
void Shelf::EnsureShelfWindow() {
  if (shelfWindow_ != 0) return;
  shelfWindow_ = host::CreateWindow(
      "SONGSHELF", "SHLF",
      [this](host::HWND, std::uint32_t message, host::WPARAM wParam, host::LPARAM lParam) {
        return OnShelfMessage(message, wParam, lParam);
      });
}

// Starts the player with argv; false (with a message) when it cannot.
bool Shelf::LaunchPlayer(const std::vector<std::string>& argv) {
  // The player runs once per user; one started elsewhere would take the song
  // and end at once, and this catalogue would take that for the song's end.
  const host::HWND other = host::FindWindow(kPlayerClass, kPlayerTitle);
  if (other != 0) {
    observer_.Message("Melodeck is already playing a song; close it first.");
    return false;
  }
  EnsureShelfWindow();
  lastPlayerError_.clear();
  StartOptions options;
  // Keeps the player's last non-empty error line for the failure message built when it exits.
  options.errorLine = [this](const std::string& line) {
    if (!line.empty()) lastPlayerError_ = line;
  };
  std::string error;
  const std::weak_ptr<bool> alive = alive_;
  const int pid = starter_.Start(
      options_.player, argv, options,
      [this, alive](ExitStatus status) {
        const auto live = alive.lock();
        if (live && *live) OnPlayerExit(status);
      },
      error);
  // A pid of 0 means the start failed: the hidden window goes, and anyFailed_ makes Finished
  // report 1 later.
  if (pid == 0) {
    if (shelfWindow_ != 0) host::DestroyWindow(shelfWindow_);
    shelfWindow_ = 0;
    observer_.Message(error);
    anyFailed_ = true;
    return false;
  }
  playerPid_ = pid;
  // Each new player starts with no end requested, so its exit counts as ending by itself unless
  // Answer says otherwise.
  endRequested_ = false;
  playerPaused_ = false;
  observer_.PlayerState(true, false);
  return true;
}

bool Shelf::PlayQueue(bool finishWhenDone) {
  // Once it is set, finishQueue_ stays set until Finished is reported.
  if (finishWhenDone) finishQueue_ = true;
  if (options_.queue == nullptr || options_.queue->empty()) {
    observer_.Message("The queue is empty.");
    if (finishQueue_) {
      finishQueue_ = false;
      observer_.Finished(1);
    }
    return false;
  }
  failuresInARow_ = 0;
  if (playerPid_ != 0) {
    if (queueMode_) return true;  // already playing it
    switchToQueue_ = true;
    switchTo_.reset();
    ClosePlayer();
    return true;
  }
  if (StartQueuePlayer()) return true;
  // Handled as though a player had ended by itself with ExitStatus{1, 0}, so ContinueQueue can try
  // the queued songs that follow.
  ContinueQueue(true, ExitStatus{1, 0});
  return false;
}

bool Shelf::ControlPlayer(std::uint32_t command) {
  if (playerPid_ == 0) return false;
  const host::HWND player = host::FindWindow(kPlayerClass, kPlayerTitle);
  // Commands go only to a window owned by the process this Shelf started.
  if (player == 0 || OwnerPid(player) != playerPid_) return false;
  return host::PostMessage(player, host::WM_COMMAND, command, 0);
}

void Shelf::ClosePlayer() {
  const host::HWND player = host::FindWindow(kPlayerClass, kPlayerTitle);
  if (player != 0 && OwnerPid(player) == playerPid_) {
    host::PostMessage(player, host::WM_SYSCOMMAND, host::SC_CLOSE, 0);
  } else {
    ::kill(playerPid_, SIGTERM);  // still starting: no window to ask yet
  }
}

host::LRESULT Shelf::OnShelfMessage(std::uint32_t message, host::WPARAM wParam,
                                    host::LPARAM lParam) {
  if (message != host::WM_COMMAND) return 0;
  // The command id is the low 16 bits of wParam; lParam carries the sender's window.
  const auto id = static_cast<std::uint32_t>(wParam & 0xFFFF);
  if (id == host::kCataloguePlayerPaused || id == host::kCataloguePlayerResumed) {
    // Pause and resume notices from any other process are ignored.
    if (playerPid_ != 0 && OwnerPid(static_cast<host::HWND>(lParam)) == playerPid_) {
      playerPaused_ = id == host::kCataloguePlayerPaused;
      observer_.PlayerState(true, playerPaused_);
    }
    return 0;
  }
  if (id != kCommandNext && id != kCommandPrevious) return 0;
  Answer(static_cast<host::HWND>(lParam), id == kCommandNext);
  return 0;
}

// Every sender gets a reply, an empty answer when the sender is not this Shelf's player, but only
// this player's requests change any state.
void Shelf::Answer(host::HWND sender, bool forward) {
  if (sender == 0) return;
  const bool ours = playerPid_ != 0 && OwnerPid(sender) == playerPid_;
  std::optional<std::size_t> song;
  std::optional<QueueEntry> queued;
  host::CopyDataAnswer answer;
  if (ours && queueMode_) {
    queued = QueueAnswer(forward);
    if (queued) answer = host::EncodeCatalogueAnswer(queued->path, queued->singer);
  } else if (ours) {
    song = forward ? list_.Next(current_) : list_.Previous(current_);
    if (song) answer = host::EncodeCatalogueAnswer(list_.at(*song).path);
  }
  host::COPYDATASTRUCT copyData;
  copyData.dwData = answer.kind;
  copyData.cbData = static_cast<std::uint32_t>(answer.payload.size());
  copyData.lpData = answer.payload.empty() ? nullptr : answer.payload.data();
  // Waits at most kAnswerTimeoutMs for the player to take the answer.
  const bool delivered =
      host::SendMessageTimeout(sender, host::WM_COPYDATA, 0,
                               reinterpret_cast<host::LPARAM>(&copyData), kAnswerTimeoutMs)
          .has_value();
  if (!ours) return;
  if (!delivered) {
    observer_.Message("The player did not take the answer to its request.");
    return;
  }
  if (queued) {
    playerPaused_ = false;
    observer_.QueueHandedOver(*queued);
    return;
  }
  if (!song) {
    // With nothing to give, the player's coming exit is marked as requested, so neither Play all
    // nor the queue continues after it.
    endRequested_ = true;
    if (queueMode_) {
      observer_.Message("The queue is empty.");
    } else {
      observer_.Message(forward ? "That was the last song." : "That was the first song.");
    }
    return;
  }
  playerPaused_ = false;
  current_ = song;
  currentPath_ = list_.at(*song).path;
  observer_.HandedOver(list_.at(*song));
  observer_.NowPlaying(current_);
}

// The queue's answer: the next song, or for "previous" the song sung before
// (the same one again when there is none before).
std::optional<QueueEntry> Shelf::QueueAnswer(bool forward) {
  SingerQueue& queue = *options_.queue;
  const std::int64_t now = std::time(nullptr);
  if (forward) return queue.TakeNext(now);
  if (auto previous = queue.TakePrevious(now)) return previous;
  // When there is no earlier song, the song being sung now is sent again.
  if (queue.nowSinging()) return queue.nowSinging()->entry;
  return std::nullopt;
}

// Clears the player's state, then tries a pending switch to the queue, a pending switch to a list
// song, and finally queue continuation or Play all, in that order.
void Shelf::OnPlayerExit(ExitStatus status) {
  playerPid_ = 0;
  playerPaused_ = false;
  if (shelfWindow_ != 0) host::DestroyWindow(shelfWindow_);
  shelfWindow_ = 0;
  const bool wasQueue = queueMode_;
  queueMode_ = false;
  if (wasQueue && options_.queue != nullptr) options_.queue->ClearNowSinging();
  observer_.PlayerEnded(status);
  observer_.PlayerState(false, false);
  observer_.NowPlaying(std::nullopt);

  // If the queue cannot start after a switch from a list song, the exit is handled as a list
  // player's exit below.
  if (switchToQueue_) {
    switchToQueue_ = false;
    if (StartQueuePlayer()) return;
  }
  if (wasQueue) {
    const bool byItself = !endRequested_;
    endRequested_ = false;
    // A list song chosen while the queue played takes over; if it cannot start, the queue
    // continues instead.
    if (switchTo_) {
      const std::size_t index = *switchTo_;
      switchTo_.reset();
      if (index < list_.size() && StartPlayer(index)) return;
    }
    ContinueQueue(byItself, status);
    return;
  }
  if (switchTo_) {
    const std::size_t index = *switchTo_;
    switchTo_.reset();
    if (index < list_.size()) {
      StartPlayer(index);
      return;
    }
  }
  if (status.Succeeded()) {
    failuresInARow_ = 0;
  } else {
    anyFailed_ = true;
    ++failuresInARow_;
    std::string text = "The player ended with " + status.Describe();
    if (current_ && *current_ < list_.size()) text += " on " + list_.at(*current_).fileName;
    if (!lastPlayerError_.empty()) text += ": " + lastPlayerError_;
    observer_.Message(text);
  }
  const bool byItself = !endRequested_;
  endRequested_ = false;
  // Play all goes on only after an exit that was not requested.
  if (playAll_ && byItself) {
    if (failuresInARow_ >= kMaxFailuresInARow) {
      observer_.Message("The player failed " + std::to_string(failuresInARow_) +
                        " times in a row; Play all stopped.");
      SetPlayAll(false);
    } else if (const auto next = list_.Next(current_)) {
      // A song that cannot be started is passed over like one that failed.
      std::optional<std::size_t> candidate = next;
      // Each song that cannot be started adds to the same count as failed exits, so the two kinds
      // of failure together reach kMaxFailuresInARow.
      while (candidate && !StartPlayer(*candidate)) {
        if (++failuresInARow_ >= kMaxFailuresInARow) break;
        candidate = list_.Next(candidate);
      }
      // No player was started, so the run ends through FinishPlayAll.
      if (playerPid_ != 0) return;
    }
  }
  FinishPlayAll();
}

// After a queued song's player has ended: a failure is passed over to the next
// queued song (three in a row stop the queue); anything else ends the queue.
void Shelf::ContinueQueue(bool byItself, const ExitStatus& status) {
  if (status.Succeeded()) {
    failuresInARow_ = 0;
  } else {
    anyFailed_ = true;
    ++failuresInARow_;
    std::string text = "The player ended with " + status.Describe();
    if (!lastPlayerError_.empty()) text += ": " + lastPlayerError_;
    observer_.Message(text);
    // Only an exit that happened by itself passes on to the following queued songs.
    if (byItself && failuresInARow_ < kMaxFailuresInARow && options_.queue != nullptr) {
      // Each failed start counts; the loop ends when the queue is empty or the limit is reached.
      while (!options_.queue->empty()) {
        if (StartQueuePlayer()) return;
        if (++failuresInARow_ >= kMaxFailuresInARow) break;
      }
    }
    if (failuresInARow_ >= kMaxFailuresInARow)
      observer_.Message("The player failed " + std::to_string(failuresInARow_) +
                        " times in a row; the queue stopped.");
  }
  // The finish asked for by PlayQueue is reported even after a success, with 1 when anything
  // failed.
  if (finishQueue_) {
    finishQueue_ = false;
    observer_.Finished(anyFailed_ ? 1 : 0);
  }
}

void Shelf::FinishPlayAll() {
  // Finished comes only when it was asked for, no player is running and no collect is under way;
  // an empty list also reports 1.
  if (!finishWhenDone_ || playerPid_ != 0 || collecting_) return;
  finishWhenDone_ = false;
  observer_.Finished(anyFailed_ || list_.size() == 0 ? 1 : 0);
}

}  // namespace songshelf
