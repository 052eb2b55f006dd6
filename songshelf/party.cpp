/*
 * Builds queue entries from song files and carries songs into the stored party queue by two
 * routes. Inside the owning songshelf, Party loads the file under QueueLock, saves after every
 * change and accepts WM_COPYDATA hand-overs through its window. From scripts, QueueAddCommand
 * either takes the lock and edits the file itself, or sends the song to the owner's window. The
 * file also reads and writes the countdown setting and lists the stored queue.
 */
#include "songshelf/party.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "host/code_page.h"
#include "host/printable_text.h"
#include "host/regular_file.h"
#include "platform/settings_store.h"
#include "song/song_info.h"
#include "songshelf/song_length.h"
#include "songshelf/song_list.h"
#include "songshelf/song_sources.h"

namespace songshelf {
namespace {

// How long a --queue-add waits for the queue's owner or its lock.
constexpr std::uint32_t kHandOverWaitMs = 5000;

// Only '/' counts as a separator: "a/b.kar" gives "b.kar", and a name without a slash is returned
// whole.
std::string FileName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Empty when the file cannot be read, has no info text or has no title line; LookAtSong then falls
// back to the file name.
std::string FirstTitleLine(const std::string& path) {
  auto image = song::ReadSongImage(path);
  if (!image) return {};
  const auto text = song::ScanSongInfo(*image);
  if (!text) return {};
  const auto lines = TitleLines(host::Utf16ToUtf8(*text));
  return lines.empty() ? std::string() : lines.front();
}

// Builds the wire form that Party::OnMessage parses. For example, singer "Ann" and path "/s.kar"
// give "Ann", NUL, "/s.kar", NUL: 11 bytes.
std::vector<std::uint8_t> EncodeQueueAdd(const std::string& singer, const std::string& path) {
  std::vector<std::uint8_t> payload(singer.begin(), singer.end());
  payload.push_back(0);
  payload.insert(payload.end(), path.begin(), path.end());
  payload.push_back(0);
  return payload;
}

// Adds to the stored queue; the caller holds its lock.
int AddToStoredQueue(const std::string& file, const std::string& singer, const QueuedSong& song,
                     std::string& error) {
  // Load, add and save all happen under the caller's lock, so no other writer can slip in between.
  // A damaged file makes Load fail, and the command then stops with status 1.
  SingerQueue queue;
  QueueStore store(file);
  if (const std::string problem = store.Load(queue); !problem.empty()) {
    error = problem;
    return 1;
  }
  const auto id = queue.Add(singer, song.path, song.title, song.lengthMs, std::time(nullptr));
  if (!id) {
    error = id.error();
    return 1;
  }
  error = store.Save(queue);
  return error.empty() ? 0 : 1;
}

}  // namespace

// Out-of-range stored values are clamped: 900 becomes 600 and -5 becomes 0.
int QueueCountdownSetting() {
  const int seconds =
      platform::ReadNumberSetting("Countdown", kDefaultCountdownSeconds, "Songshelf");
  return std::clamp(seconds, 0, kMaxCountdownSeconds);
}

void StoreQueueCountdown(int seconds) {
  platform::WriteSetting("Countdown", std::to_string(std::clamp(seconds, 0, kMaxCountdownSeconds)),
                         "Songshelf");
}

host::Result<QueuedSong> LookAtSong(const std::string& path) {
  QueuedSong song;
  song.path = AbsolutePath(path);
  if (!IsSongFileName(FileName(song.path)))
    return host::Error{"not a song file (.kar, .mid, .midi, .rmi): " +
                       host::EscapeControlCharacters(path)};
  // The file is opened only to learn whether it can be; the reason for a failure goes into the
  // error.
  const host::RegularFile file(song.path);
  if (!file.ok())
    return host::Error{"cannot open " + host::EscapeControlCharacters(path) + ": " + file.error()};
  song.title = FirstTitleLine(song.path);
  if (song.title.empty()) song.title = FileName(song.path);
  // An unknown length is stored as 0.
  song.lengthMs = SongFileLengthMs(song.path).value_or(0);
  return song;
}

// Every queue change runs Saved, which writes the file when this party is the owner and then
// notifies the listeners.
Party::Party(std::string file) : store_(std::move(file)) {
  queue_.onChanged = [this] { Saved(); };
}

Party::~Party() {
  if (window_ != 0) host::DestroyWindow(window_);
}

std::string Party::Open() {
  // The lock stays in lock_ for the party's life. When another process holds it, lock_ exists but
  // is not held: owner() is false, nothing is loaded and the window is not created.
  lock_ = std::make_unique<QueueLock>(store_.file());
  if (!lock_->held())
    return "another songshelf plays the queue " + store_.file() + "; it is not opened here";
  // A load problem does not stop Open. Load has already restored an empty state and tried to
  // rename the damaged file aside, so the party starts with an empty queue.
  if (const std::string problem = store_.Load(queue_); !problem.empty() && onMessage)
    onMessage(problem);
  // The window is created only by the owner and only after the load, so songs handed over land on
  // the loaded queue.
  window_ = host::CreateWindow(kQueueWindowClass, kQueueWindowTitle,
                               [this](host::HWND, std::uint32_t message, host::WPARAM,
                                      host::LPARAM lParam) { return OnMessage(message, lParam); });
  return {};
}

host::Result<std::uint64_t> Party::AddSong(std::string_view singer, const std::string& path,
                                           Requester requester) {
  host::Result<QueuedSong> song = LookAtSong(path);
  if (!song) return host::Error{song.error()};
  return queue_.Add(singer, song->path, song->title, song->lengthMs, std::time(nullptr), requester);
}

host::LRESULT Party::OnMessage(std::uint32_t message, host::LPARAM lParam) {
  if (message != host::WM_COPYDATA) return 0;
  const auto* copyData = reinterpret_cast<const host::COPYDATASTRUCT*>(lParam);
  if (copyData == nullptr || copyData->dwData != kCopyDataQueueAdd) return 0;
  const auto* bytes = static_cast<const char*>(copyData->lpData);
  // Exactly cbData bytes are copied, so the embedded NULs are kept. A null data pointer becomes an
  // empty payload, which the check below rejects.
  const std::string payload(bytes == nullptr ? "" : bytes, bytes == nullptr ? 0 : copyData->cbData);
  // NAME NUL PATH NUL, nothing after.
  const auto first = payload.find('\0');
  // "Ann", NUL (4 bytes, first NUL at 3) fails the size test. "Ann", NUL, "/s.kar", NUL passes,
  // and the path becomes substr(4, 11-3-2), which is "/s.kar".
  if (first == std::string::npos || payload.size() < first + 2 || payload.back() != '\0' ||
      payload.find('\0', first + 1) != payload.size() - 1)
    return 0;
  const auto added =
      AddSong(payload.substr(0, first), payload.substr(first + 1, payload.size() - first - 2));
  // The failure is reported here but answered with 0, so the sending QueueAddCommand prints its
  // own error as well.
  if (!added && onMessage) onMessage("A song handed over was not queued: " + added.error());
  return added ? 1 : 0;
}

void Party::Saved() {
  // Only the owner writes the file; another songshelf's queue stays in memory.
  const std::string problem = owner() ? store_.Save(queue_) : std::string();
  // Said once, not at every change, until a save works again.
  if (problem != lastSaveProblem_ && !problem.empty() && onMessage) onMessage(problem);
  lastSaveProblem_ = problem;
  // Listeners run after every change, whether or not the save worked.
  for (const auto& listener : listeners_) listener();
}

int QueueAddCommand(const std::string& file, const std::string& singer, const std::string& song,
                    std::string& error) {
  // The song is checked before the singer's name and before any lock, so a bad file fails without
  // touching the queue.
  const host::Result<QueuedSong> looked = LookAtSong(song);
  if (!looked) {
    error = looked.error();
    return 1;
  }
  const host::Result<std::string> name = CleanSingerName(singer);
  if (!name) {
    error = name.error();
    return 1;
  }
  const auto payload = EncodeQueueAdd(*name, looked->path);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandOverWaitMs);
  // Each pass makes a fresh QueueLock and drops it at the end of the inner block, before looking
  // for the owner's window. So the lock file is not held while waiting on another process.
  for (;;) {
    {
      QueueLock lock(file);
      if (lock.held()) return AddToStoredQueue(file, *name, *looked, error);
    }
    // Held: by the songshelf that owns the queue (hand the song over), or by
    // another --queue-add for a moment (try again).
    if (const host::HWND owner = host::FindWindow(kQueueWindowClass, kQueueWindowTitle)) {
      host::COPYDATASTRUCT copyData;
      copyData.dwData = kCopyDataQueueAdd;
      copyData.cbData = static_cast<std::uint32_t>(payload.size());
      copyData.lpData = payload.data();
      // No result (the send timed out or failed) is treated like no owner: retry until the
      // deadline. An answer other than 1 is a refusal and is not retried.
      if (const auto result = host::SendMessageTimeout(owner, host::WM_COPYDATA, 0,
                                                       reinterpret_cast<host::LPARAM>(&copyData))) {
        if (*result == 1) return 0;
        error = "the running songshelf did not queue the song";
        return 1;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      error = "the queue is held by another songshelf that does not answer";
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int QueueListCommand(const std::string& file, std::string& out, std::string& error) {
  SingerQueue queue;
  // An empty file name gives an empty list and status 0. Unlike QueueStore::Load, this takes no
  // lock and renames nothing; a damaged file is only reported.
  if (!file.empty()) {
    const host::FileBytes bytes = host::ReadRegularFile(file, kMaxQueueFileBytes);
    if (bytes.bytes) {
      auto state =
          ParseQueue({reinterpret_cast<const char*>(bytes.bytes->data()), bytes.bytes->size()});
      if (!state) {
        error = "cannot read the queue " + file + ": " + state.error();
        return 1;
      }
      queue.Restore(std::move(*state));
    } else if (host::IdentityOf(file)) {
      error = "cannot read the queue " + file + ": " + bytes.error;
      return 1;
    }
  }
  // Positions start at 1, so the first song in play order is printed as "1", tab, "Ann", tab,
  // "/s.kar".
  std::size_t position = 0;
  for (const QueueEntry& entry : queue.Order()) {
    out += std::to_string(++position) + "\t" + host::EscapeControlCharacters(entry.singer) + "\t" +
           host::EscapeControlCharacters(entry.path) + "\n";
  }
  return 0;
}

}  // namespace songshelf
