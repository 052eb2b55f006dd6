#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "host/window.h"
#include "songshelf/child_process.h"
#include "songshelf/event_loop.h"

// Asks the player for songs' title lines: `melodeck /i SONG` hands them to the
// window of class "Dialog" titled "File info", which this object owns. The
// copy data does not say which song it is about, so one song is asked about
// at a time, in the background: the lines that arrive while a run is under way
// are that run's song. UI thread.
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
    // The player read the file: titles holds the lines it sent (UTF-8, line
    // feeds between them), empty when it sent none (a file without title
    // lines, or not a MIDI file).
    bool ok = false;
    std::string titles;
    std::string problem;  // when not ok: what went wrong, in a few words
  };

  // A run that takes longer than this is ended and counts as failed.
  static constexpr std::uint32_t kRunTimeoutMs = 15000;
  // After a run was ended by force, its copy data may still be on the way:
  // the next run waits this long, with the window ignoring what comes.
  static constexpr std::uint32_t kSettleMs = 250;

  TitleReader(EventLoop& loop, ProcessStarter& starter, std::string player);
  ~TitleReader();
  TitleReader(const TitleReader&) = delete;
  TitleReader& operator=(const TitleReader&) = delete;

  // Creates the "File info" window. False when it cannot be made.
  bool Open();

  // Adds requests at the end of the queue and starts the next run if idle.
  void Add(std::vector<Request> requests);
  // Forgets the requests not yet started; a run under way finishes.
  void Clear();

  // Runs still to do, the one under way included.
  std::size_t pending() const { return queue_.size() + (running_ ? 1 : 0); }

  std::function<void(const Result&)> onResult;

 private:
  struct Run {
    Request request;
    int pid = 0;
    bool received = false;
    std::string titles;
    bool timedOut = false;
    EventLoop::Id timer = 0;
  };
  host::LRESULT OnMessage(std::uint32_t message, host::WPARAM wParam, host::LPARAM lParam);
  void StartNext();
  void Finish(ExitStatus status);
  void TimedOut();

  EventLoop& loop_;
  ProcessStarter& starter_;
  std::string player_;
  host::HWND window_ = 0;
  std::deque<Request> queue_;
  std::optional<Run> running_;
  EventLoop::Id settleTimer_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace songshelf
