#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/result.h"
#include "songshelf/singer_queue.h"

// The party queue kept on disk: $XDG_STATE_HOME/melodeck/queue (default
// ~/.local/state/melodeck/queue), a text file replaced atomically (written
// to a temporary file, synced, renamed over the old one) on every change, so
// that a kill or a power cut leaves either the state before the change or
// the state after it. Beside it, queue.lock is held by the songshelf that owns
// the queue (the one that plays it); another songshelf that finds it held
// hands its changes to the owner instead of writing the file. UI thread.
namespace songshelf {

// The largest queue file read.
inline constexpr std::uint64_t kMaxQueueFileBytes = std::uint64_t{16} << 20;

// The state as text ("melodeck queue 1", then one line a record, fields
// separated by tabs; tabs, line ends and backslashes escaped).
std::string SerializeQueue(const SingerQueue::State& state);
// The state of a text SerializeQueue wrote; lines it does not know are
// skipped. Why not, for a text of another format.
host::Result<SingerQueue::State> ParseQueue(std::string_view text);

// Tonight's history as CSV (RFC 4180: a header line, fields quoted where
// needed, CRLF line ends): started (local time, YYYY-MM-DD HH:MM:SS), singer,
// title, file, length in seconds. A text field that a spreadsheet would take
// for a formula (starting with =, +, -, @, a tab or a carriage return) gets a
// leading apostrophe.
std::string HistoryCsv(const std::vector<HistoryEntry>& history);

class QueueStore {
 public:
  // A store in file; an empty name keeps nothing.
  explicit QueueStore(std::string file);

  // $XDG_STATE_HOME/melodeck/queue (~/.local/state when the variable is unset
  // or relative); empty when no home is known.
  static std::string DefaultFile();

  // Fills the queue from the file. A missing file leaves it empty. A file
  // that cannot be read, or is not a queue file, leaves it empty too and
  // returns why (one line); such a file is set aside as FILE.damaged-TIME so
  // that it is not overwritten. "" when all went well.
  std::string Load(SingerQueue& queue);
  // Replaces the file with the queue's state; why not, or "".
  std::string Save(const SingerQueue& queue);

  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

// The owner's lock, file + ".lock", taken without waiting.
class QueueLock {
 public:
  // waitMs: how long to keep trying while another process holds it.
  QueueLock(const std::string& queueFile, std::uint32_t waitMs = 0);
  ~QueueLock();
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;

  // True when this process holds it (also when no file is used).
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace songshelf
