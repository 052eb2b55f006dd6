/*
 * Implements EventLoop on GLib's default main context. Each watch or timer is a Source record
 * owned by sources_ under its EventLoop id. The record's address is the user data GLib hands back
 * to the static OnReadable and OnTimer trampolines. Cancel and the destructor remove the GLib
 * source and the record together, while a timer drops its own record before its callback runs.
 * Post uses a separate idle source that deletes its own work and is not tracked.
 */
#include "songshelf/glib_loop.h"

#include <glib-unix.h>
#include <glib.h>

namespace songshelf {

GLibLoop::GLibLoop(std::function<void()> stop) : stop_(std::move(stop)) {}

GLibLoop::~GLibLoop() {
  // Removes every pending source, so GLib cannot call back into a freed Source.
  for (auto& [id, source] : sources_) g_source_remove(source->tag);
}

EventLoop::Id GLibLoop::WatchReadable(int fd, std::function<void()> ready) {
  Source* source = NewSource(std::move(ready));
  source->tag = g_unix_fd_add(
      fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](gint descriptor, GIOCondition condition, gpointer data) -> gboolean {
        return OnReadable(descriptor, static_cast<int>(condition), data);
      },
      source);
  // Ids start at 1 and only grow, so 0 is never handed out.
  return source->id;
}

EventLoop::Id GLibLoop::AddTimer(std::uint32_t ms, std::function<void()> due) {
  Source* source = NewSource(std::move(due));
  source->tag = g_timeout_add(
      ms, [](gpointer data) -> gboolean { return OnTimer(data); }, source);
  return source->id;
}

void GLibLoop::Cancel(Id id) {
  const auto it = sources_.find(id);
  if (it == sources_.end()) return;
  // The GLib source goes before the record, so GLib is never left holding a pointer to a freed
  // Source.
  g_source_remove(it->second->tag);
  sources_.erase(it);
}

void GLibLoop::Post(std::function<void()> work) {
  // g_idle_add is safe from any thread; the work runs on the main context's.
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
        (*work)();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)));
}

void GLibLoop::Quit(int status) {
  status_ = status;
  if (stop_) stop_();
}

GLibLoop::Source* GLibLoop::NewSource(std::function<void()> call) {
  auto source = std::make_unique<Source>();
  source->loop = this;
  source->id = nextId_++;
  source->call = std::move(call);
  Source* raw = source.get();
  sources_[raw->id] = std::move(source);
  return raw;
}

int GLibLoop::OnReadable(int, int, void* data) {
  auto* source = static_cast<Source*>(data);
  // The call may cancel this very watch: keep what it needs.
  auto call = source->call;
  call();
  return G_SOURCE_CONTINUE;
}

int GLibLoop::OnTimer(void* data) {
  auto* source = static_cast<Source*>(data);
  GLibLoop* loop = source->loop;
  auto call = std::move(source->call);
  // Erasing before the call makes a Cancel of this id from inside the call a no-op.
  loop->sources_.erase(source->id);  // GLib forgets it when this returns
  call();
  return G_SOURCE_REMOVE;
}

}  // namespace songshelf
