#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "songshelf/event_loop.h"

// Reads songs' title lines in the background, in this process, with the
// player's own song information scan (song/song_info.h): the first 32 KiB of
// a regular file, the leading meta events of each track, the same limits and
// the same decoding as `melodeck /i` hands to a catalogue. One worker thread
// reads the requests in order; their results come back on the UI thread, in
// batches, through the event loop.
//
// Threads: every member is called on the UI thread; onResults runs there too.
// The worker only reads files and posts to the loop.
namespace songshelf {

class TitleReader {
 public:
  struct Request {
    std::uint64_t token = 0;  // the caller's, handed back with the result
    std::string path;
  };
  struct Result {
    std::uint64_t token = 0;
    std::string path;
    // The song's file was read: titles holds its lines (UTF-8, a line feed
    // after each), empty when it has none or is not a MIDI file.
    bool ok = false;
    std::string titles;
    std::string problem;  // when not ok: why, in a few words
  };

  // A batch is handed over once it holds this many results, or once it is
  // this old, whichever comes first, and whenever the worker runs out of work.
  static constexpr std::size_t kBatchSize = 256;
  static constexpr std::uint32_t kBatchAgeMs = 100;

  // How long going waits for the worker to finish the song it is reading.
  static constexpr std::uint32_t kStopWaitMs = 2000;

  explicit TitleReader(EventLoop& loop);
  // Stops the worker after the song it is reading and waits for it, at most
  // kStopWaitMs: a read that hangs (a dead network mount) is left behind,
  // and nothing it finds is handed over any more.
  ~TitleReader();
  TitleReader(const TitleReader&) = delete;
  TitleReader& operator=(const TitleReader&) = delete;

  // Adds requests at the end of the queue.
  void Add(std::vector<Request> requests);
  // Forgets the requests not yet read; no result of a request made before
  // is handed over after this returns.
  void Clear();

  // Requests not yet handed back.
  std::size_t pending() const { return pending_; }

  std::function<void(std::span<const Result>)> onResults;

  // What reading one song gives: the song information scan's lines. Any thread.
  static Result Read(const Request& request);

 private:
  struct Shared;
  static void Work(std::shared_ptr<Shared> shared);
  void Deliver(std::uint64_t generation, std::vector<Result> batch);

  std::shared_ptr<Shared> shared_;
  std::size_t pending_ = 0;
};

}  // namespace songshelf
