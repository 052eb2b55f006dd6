#pragma once

#include <functional>
#include <map>
#include <memory>

#include "songshelf/event_loop.h"

// The event loop as GLib runs it: the default main context, which GTK's main
// loop runs when the window is shown and a GMainLoop runs without it (the
// guests' page without a window). Watches, timers and posted work are GLib
// sources on that context. UI thread, except Post (any thread).
namespace songshelf {

class GLibLoop : public EventLoop {
 public:
  // stop ends the run of whatever runs the default context (gtk_main_quit,
  // g_main_loop_quit); Quit calls it.
  explicit GLibLoop(std::function<void()> stop);
  ~GLibLoop() override;
  GLibLoop(const GLibLoop&) = delete;
  GLibLoop& operator=(const GLibLoop&) = delete;

  Id WatchReadable(int fd, std::function<void()> ready) override;
  Id AddTimer(std::uint32_t ms, std::function<void()> due) override;
  void Cancel(Id id) override;
  void Post(std::function<void()> work) override;
  void Quit(int status) override;

  int status() const { return status_; }

 private:
  struct Source {
    GLibLoop* loop = nullptr;
    Id id = 0;
    unsigned tag = 0;
    std::function<void()> call;
  };
  Source* NewSource(std::function<void()> call);
  static int OnReadable(int fd, int condition, void* data);
  static int OnTimer(void* data);

  std::function<void()> stop_;
  Id nextId_ = 1;
  std::map<Id, std::unique_ptr<Source>> sources_;
  int status_ = 0;
};

}  // namespace songshelf
