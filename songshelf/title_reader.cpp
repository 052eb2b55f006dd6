#include "songshelf/title_reader.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "host/code_page.h"
#include "song/character_set.h"
#include "song/lyric_text.h"
#include "song/song_info.h"

namespace songshelf {

// What the UI thread and the worker share, under the mutex. The worker holds
// it too, so it may outlive the reader.
struct TitleReader::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Request> queue;
  std::uint64_t generation = 0;  // counts Clear(): results of an older one are dropped
  bool stop = false;
  bool stopped = false;  // the worker has returned
  // Hands a batch to the UI thread; empty once the reader has gone.
  std::function<void(std::uint64_t, std::vector<Result>)> deliver;
};

TitleReader::TitleReader(EventLoop& loop) : shared_(std::make_shared<Shared>()) {
  shared_->deliver = [this, &loop](std::uint64_t generation, std::vector<Result> batch) {
    const std::weak_ptr<Shared> shared = shared_;
    loop.Post([this, shared, generation, batch = std::move(batch)] {
      const auto state = shared.lock();
      if (!state) return;
      {
        std::lock_guard lock(state->mutex);
        // The reader went, or the requests were cleared, since it was read.
        if (!state->deliver || generation != state->generation) return;
      }
      Deliver(generation, std::move(batch));
    });
  };
  std::thread(Work, shared_).detach();
}

TitleReader::~TitleReader() {
  std::unique_lock lock(shared_->mutex);
  shared_->stop = true;
  shared_->queue.clear();
  shared_->deliver = nullptr;
  shared_->changed.notify_all();
  shared_->changed.wait_for(lock, std::chrono::milliseconds(kStopWaitMs),
                            [&] { return shared_->stopped; });
}

void TitleReader::Add(std::vector<Request> requests) {
  if (requests.empty()) return;
  pending_ += requests.size();
  {
    std::lock_guard lock(shared_->mutex);
    for (auto& request : requests) shared_->queue.push_back(std::move(request));
  }
  shared_->changed.notify_all();
}

void TitleReader::Clear() {
  std::lock_guard lock(shared_->mutex);
  shared_->queue.clear();
  ++shared_->generation;
  pending_ = 0;
}

TitleReader::Result TitleReader::Read(const Request& request) {
  Result result{request.token, request.path, false, {}, {}};
  auto image = song::ReadSongImage(request.path);
  if (!image) {
    result.problem = image.error();
    return result;
  }
  // As the player: no header can be recognised in fewer than 4 bytes.
  if (image->size() < 4) {
    result.problem = "not a MIDI file";
    return result;
  }
  result.ok = true;
  // The titles in the character set the smooth lyric screen reads the song in.
  const std::string set = song::SongCharacterSet(*image);
  // Lyrics in plain ASCII read as UTF-8 and say nothing of a title's accented
  // letters: a title that is not UTF-8 then has its own set found.
  const auto decode = [&set](std::string_view bytes) {
    const bool own = set == song::kUtf8 && !song::IsValidUtf8(bytes);
    return host::Utf8ToUtf16(song::ToUtf8(bytes, own ? song::DetectCharacterSet(bytes) : set));
  };
  if (const auto text = song::ScanSongInfo(*image, decode)) {
    // What a catalogue takes from the player's copy data: up to the first NUL.
    result.titles = host::Utf16ToUtf8(std::u16string_view(*text).substr(0, text->find(u'\0')));
  }
  return result;
}

void TitleReader::Work(std::shared_ptr<Shared> shared) {
  using Clock = std::chrono::steady_clock;
  std::vector<Result> batch;
  Clock::time_point batchStarted;
  std::uint64_t batchGeneration = 0;
  std::unique_lock lock(shared->mutex);
  for (;;) {
    if (shared->stop) break;
    const bool idle = shared->queue.empty();
    const bool due =
        batch.size() >= kBatchSize ||
        (!batch.empty() && Clock::now() - batchStarted >= std::chrono::milliseconds(kBatchAgeMs));
    if (!batch.empty() && (idle || due || batchGeneration != shared->generation)) {
      // Posted under the lock, so the reader cannot go while it is handed on.
      if (shared->deliver) shared->deliver(batchGeneration, std::move(batch));
      batch.clear();
      continue;
    }
    if (idle) {
      shared->changed.wait(lock, [&] { return shared->stop || !shared->queue.empty(); });
      continue;
    }
    const Request request = std::move(shared->queue.front());
    shared->queue.pop_front();
    const std::uint64_t generation = shared->generation;
    lock.unlock();
    Result result = Read(request);
    lock.lock();
    if (generation != shared->generation) continue;  // cleared meanwhile
    if (batch.empty()) {
      batchStarted = Clock::now();
      batchGeneration = generation;
    }
    batch.push_back(std::move(result));
  }
  shared->stopped = true;
  shared->changed.notify_all();
}

void TitleReader::Deliver(std::uint64_t, std::vector<Result> batch) {
  pending_ -= std::min(pending_, batch.size());
  if (onResults) onResults(batch);
}

}  // namespace songshelf
