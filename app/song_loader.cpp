/*
 * Reads a song file into a lyric timeline, and runs one such read at a time on a thread of its
 * own. Start gives each load a new shared State, which the thread fills with its result before
 * setting done. Cancel sets that State's flag under the mutex, and Take joins the thread and moves
 * the result out. The destructor cancels and polls briefly, and detaches a thread that is still
 * running; that thread keeps its own State alive.
 */
#include "app/song_loader.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <utility>
#include <vector>

#include "host/regular_file.h"
#include "melodeck/version.h"
#include "song/byte_source.h"

namespace app {
namespace {

// A megabyte a step: a few milliseconds of reading between looks at cancel.
constexpr std::size_t kReadStep = std::size_t{1} << 20;

}  // namespace

LoadedSong ReadSongFile(const std::string& path, const std::atomic<bool>& cancel) {
  host::RegularFile file(path);
  if (!file.ok()) return {nullptr, file.error()};
  if (file.size() > song::kMaxSongFileBytes) {
    return {nullptr, "larger than " + host::DescribeSize(song::kMaxSongFileBytes)};
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(file.size()));
  // The size at open bounds the read, should the file grow meanwhile.
  while (bytes.size() < file.size()) {
    // Checked before each step, so at most one megabyte is read after cancel is set.
    if (cancel) return {nullptr, "cancelled"};
    const std::size_t want =
        std::min<std::size_t>(kReadStep, static_cast<std::size_t>(file.size()) - bytes.size());
    const auto step = file.Read(want);
    if (!step) return {nullptr, file.error()};
    // An empty step means the file ended before its size at open; the bytes read so far still go
    // to the timeline.
    if (step->empty()) break;
    bytes.insert(bytes.end(), step->begin(), step->end());
  }
  // Checked once more because building the timeline is one long, uninterruptible step.
  if (cancel) return {nullptr, "cancelled"};
  auto timeline = std::make_unique<song::LyricTimeline>(std::span<const std::uint8_t>(bytes),
                                                        melodeck::VersionLine());
  // A timeline that did not load, or that has no syllable, is reported the same way as a file that
  // is not MIDI.
  if (timeline->isLoaded == 0 || timeline->FirstSyllable() == nullptr) {
    return {nullptr, "not a MIDI file"};
  }
  return {std::move(timeline), {}};
}

SongLoader::SongLoader(SongReader reader) : reader_(std::move(reader)) {}

SongLoader::~SongLoader() {
  if (!thread_.joinable()) return;
  Cancel();
  // One-millisecond sleeps, so with kLongestWaitMs at 100 this is about 100 polls of done.
  for (int waited = 0; !state_->done && waited < kLongestWaitMs; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (state_->done) {
    thread_.join();
  } else {
    thread_.detach();  // it owns what it uses and drops its result
  }
}

void SongLoader::Run(std::shared_ptr<State> state, std::string path) {
  state->result = state->reader(path, state->cancel);
  state->done = true;
}

void SongLoader::Start(const std::string& path) {
  Cancel();
  // Assigning a new thread to a joinable std::thread would terminate the program, so the old one
  // is joined first.
  if (thread_.joinable()) thread_.join();
  auto state = std::make_shared<State>();
  state->reader = reader_;
  {
    std::lock_guard lock(stateMutex_);
    state_ = state;
  }
  thread_ = std::thread(Run, std::move(state), path);
}

bool SongLoader::Done() const {
  return state_ != nullptr && state_->done.load();
}

LoadedSong SongLoader::Take() {
  if (thread_.joinable()) thread_.join();
  if (state_ == nullptr) return {nullptr, "nothing was loaded"};
  LoadedSong result = std::move(state_->result);
  // Cancel may read state_ from another thread, so the reset is made under the lock.
  std::lock_guard lock(stateMutex_);
  state_.reset();
  return result;
}

void SongLoader::Cancel() {
  std::lock_guard lock(stateMutex_);
  if (state_ != nullptr) state_->cancel = true;
}

}  // namespace app
