/*
 * A single-threaded poll(2) loop. Watches and timers live in maps keyed by ids from one counter.
 * Each Turn waits for the nearest timer or a readable descriptor, then runs posted work, ready
 * watches and due timers, in that order. Post alone takes a mutex and writes the eventfd, so it
 * can wake a poll already in progress.
 */
#include "songshelf/poll_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace songshelf {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

PollLoop::PollLoop() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PollLoop::~PollLoop() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

EventLoop::Id PollLoop::WatchReadable(int fd, std::function<void()> ready) {
  // Watches and timers share one id counter starting at 1, so Cancel may erase from both maps. Id
  // 0 is never handed out; Turn uses it for the wake descriptor.
  const Id id = nextId_++;
  watches_[id] = Watch{fd, std::move(ready)};
  return id;
}

EventLoop::Id PollLoop::AddTimer(std::uint32_t ms, std::function<void()> due) {
  const Id id = nextId_++;
  // A timer of 0 ms runs at the end of the next Turn.
  timers_[id] = Timer{NowMs() + ms, std::move(due)};
  return id;
}

void PollLoop::Cancel(Id id) {
  watches_.erase(id);
  timers_.erase(id);
}

void PollLoop::Post(std::function<void()> work) {
  {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(work));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void PollLoop::Quit(int status) {
  quit_ = true;
  status_ = status;
}

void PollLoop::RunPosted() {
  std::uint64_t count = 0;
  // One read takes the counts of all pending Posts. Swapping under the lock lets a work item Post
  // more; that work waits for the next Turn, and its write keeps the eventfd readable.
  [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(postedMutex_);
    work.swap(posted_);
  }
  for (auto& item : work) item();
}

void PollLoop::Turn(std::int64_t maxWaitMs) {
  std::int64_t wait = maxWaitMs;
  const std::int64_t now = NowMs();
  // For example, with a maximum wait of 3600000 and timers due in 250 ms and -10 ms, the wait
  // becomes 0.
  for (const auto& [id, timer] : timers_)
    wait = std::min(wait, std::max<std::int64_t>(0, timer.dueMs - now));

  std::vector<pollfd> fds;
  std::vector<Id> ids;
  fds.push_back(pollfd{wakeFd_, POLLIN, 0});
  ids.push_back(0);
  for (const auto& [id, watch] : watches_) {
    fds.push_back(pollfd{watch.fd, POLLIN, 0});
    ids.push_back(id);
  }
  const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait));
  // On EINTR the code goes on to the timers; on any other failure it returns at once, and Run
  // simply calls Turn again.
  if (ready < 0 && errno != EINTR) return;

  if (ready > 0) {
    if (fds[0].revents != 0) RunPosted();
    for (std::size_t i = 1; i < fds.size() && !quit_; ++i) {
      if (fds[i].revents == 0) continue;
      // A callback may cancel any watch, this one included: look it up again.
      const auto it = watches_.find(ids[i]);
      if (it == watches_.end()) continue;
      // The callback is copied, so it survives even if it cancels its own watch.
      auto callback = it->second.ready;
      callback();
    }
  }
  const std::int64_t after = NowMs();
  std::vector<Id> due;
  for (const auto& [id, timer] : timers_) {
    if (timer.dueMs <= after) due.push_back(id);
  }
  for (Id id : due) {
    const auto it = timers_.find(id);
    if (it == timers_.end() || quit_) continue;
    // The timer is erased before its call, so timers are one-shot and the callback may add or
    // cancel timers freely.
    auto call = std::move(it->second.due);
    timers_.erase(it);
    call();
  }
}

int PollLoop::Run() {
  quit_ = false;
  while (!quit_) Turn(60 * 60 * 1000);
  return status_;
}

bool PollLoop::RunUntil(const std::function<bool()>& done, std::uint32_t timeoutMs) {
  quit_ = false;
  const std::int64_t deadline = NowMs() + timeoutMs;
  while (!quit_ && !done()) {
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    Turn(left);
  }
  return true;
}

}  // namespace songshelf
