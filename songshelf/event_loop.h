#pragma once

#include <cstdint>
#include <functional>

// The catalogue's event loop: the desktop toolkit's loop when the window is
// shown, a plain poll loop without it. Everything the catalogue does runs in
// its callbacks, on the thread that runs the loop (the UI thread).
namespace songshelf {

class EventLoop {
 public:
  using Id = std::uint64_t;  // 0 names nothing
  virtual ~EventLoop() = default;

  // Calls ready on the UI thread whenever fd can be read, until cancelled.
  virtual Id WatchReadable(int fd, std::function<void()> ready) = 0;
  // Calls due once, after ms milliseconds.
  virtual Id AddTimer(std::uint32_t ms, std::function<void()> due) = 0;
  // Stops a watch or a timer that has not fired; anything else is ignored.
  virtual void Cancel(Id id) = 0;
  // Any thread: runs work on the UI thread soon.
  virtual void Post(std::function<void()> work) = 0;
  // Ends the loop's run with this status.
  virtual void Quit(int status) = 0;
};

}  // namespace songshelf
