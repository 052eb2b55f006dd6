#include "host/window.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "host/event.h"
#include "host/window_link.h"

namespace host {
namespace {

using detail::ReplyChannel;
using detail::WireMessage;
using Clock = std::chrono::steady_clock;

// Messages a thread's queue takes from other programs while it holds this many
// posted messages: none (Windows caps a queue at 10,000 too).
constexpr std::size_t kMaxPostedFromPeers = 10000;

struct QueueItem {
  MSG msg;
  bool hasCopyData = false;
  std::uint64_t copyKind = 0;
  std::vector<std::uint8_t> payload;
  std::shared_ptr<ReplyChannel> reply;  // set for sent messages
};

struct ThreadQueue {
  std::uint64_t id = 0;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<QueueItem> sent;
  std::deque<QueueItem> posted;
  bool quit = false;
  int exitCode = 0;
  bool woken = false;               // a watched event was set since the last look
  MessageSource* source = nullptr;  // pumped by the owner thread
};

struct WindowRecord {
  std::string className;
  std::string title;
  WindowProc proc;
  std::shared_ptr<ThreadQueue> owner;
};

struct State {
  std::mutex mutex;
  std::unordered_map<HWND, WindowRecord> windows;
  std::unordered_map<std::uint64_t, std::weak_ptr<ThreadQueue>> threads;
  std::uint32_t nextSequence = 1;
  std::uint64_t nextThreadId = 1;
};

// Heap-allocated and never freed: the listener thread and late senders may
// reach it while the process exits, and a forked child swaps in a fresh one.
State* gState = nullptr;
thread_local std::shared_ptr<ThreadQueue> tQueue;

void AfterForkInChild() {
  gState = new State;  // the parent's windows and threads are not the child's
  tQueue.reset();
  detail::ForgetAfterFork();
}

State& GetState() {
  static const bool ready = [] {
    gState = new State;
    ::pthread_atfork(nullptr, nullptr, AfterForkInChild);
    return true;
  }();
  (void)ready;
  return *gState;
}

std::shared_ptr<ThreadQueue> CurrentQueue() {
  State& state = GetState();
  if (!tQueue) {
    auto queue = std::make_shared<ThreadQueue>();
    std::lock_guard lock(state.mutex);
    queue->id = state.nextThreadId++;
    state.threads[queue->id] = queue;
    tQueue = std::move(queue);
  }
  return tQueue;
}

bool IsLocalHandle(HWND window) {
  return static_cast<pid_t>(window >> 32) == ::getpid();
}

std::shared_ptr<ThreadQueue> OwnerOf(HWND window, WindowProc* proc = nullptr) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  auto it = state.windows.find(window);
  if (it == state.windows.end()) return nullptr;
  if (proc != nullptr) *proc = it->second.proc;
  return it->second.owner;
}

// Under the queue's lock, so that detaching a source waits for a Wake in flight.
// A thread that queues for itself is not waiting and needs no wake.
void WakeSourceLocked(ThreadQueue& queue) {
  if (queue.source != nullptr && tQueue.get() != &queue) queue.source->Wake();
}

void Enqueue(ThreadQueue& queue, QueueItem&& item) {
  {
    std::lock_guard lock(queue.mutex);
    (item.reply ? queue.sent : queue.posted).push_back(std::move(item));
    WakeSourceLocked(queue);
  }
  queue.changed.notify_all();
}

// A watched event was set.
void WakeQueue(ThreadQueue& queue) {
  {
    std::lock_guard lock(queue.mutex);
    queue.woken = true;
    WakeSourceLocked(queue);
  }
  queue.changed.notify_all();
}

void PumpSource(ThreadQueue& queue) {
  MessageSource* source = nullptr;
  {
    std::lock_guard lock(queue.mutex);
    source = queue.source;
  }
  // Only the owner thread attaches and detaches, so the source stays put here.
  if (source != nullptr) source->Pump();
}

bool HasPostedLocked(const ThreadQueue& queue) {
  return !queue.posted.empty() || queue.quit;
}

// Blocks the owner thread until its queue changes, a watched event is set, its
// source has something, or the deadline passes.
void WaitOnQueue(ThreadQueue& queue, Clock::time_point deadline) {
  std::unique_lock lock(queue.mutex);
  if (!queue.sent.empty() || HasPostedLocked(queue) || queue.woken) return;
  if (MessageSource* source = queue.source) {
    lock.unlock();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() > 0) source->WaitForEvents(static_cast<std::uint32_t>(left.count()));
    return;
  }
  queue.changed.wait_until(
      lock, deadline, [&] { return !queue.sent.empty() || HasPostedLocked(queue) || queue.woken; });
}

// Makes a wait the event's watcher for as long as it runs.
class EventWatch {
 public:
  EventWatch(Event* event, const std::shared_ptr<ThreadQueue>& queue) : event_(event) {
    if (event_ == nullptr) return;
    std::weak_ptr<ThreadQueue> weak = queue;
    event_->SetWatcher([weak] {
      if (auto target = weak.lock()) WakeQueue(*target);
    });
  }
  ~EventWatch() {
    if (event_ != nullptr) event_->SetWatcher({});
  }
  EventWatch(const EventWatch&) = delete;
  EventWatch& operator=(const EventWatch&) = delete;

 private:
  Event* event_;
};

// Runs one sent message on the owner's thread and answers its sender. A window
// that went away meanwhile drops the reply channel, which tells the sender.
void ServeSent(QueueItem& item) {
  WindowProc proc;
  if (!OwnerOf(item.msg.hwnd, &proc) || !proc) return;
  COPYDATASTRUCT copyData;
  LPARAM lParam = item.msg.lParam;
  if (item.hasCopyData) {
    copyData.dwData = item.copyKind;
    copyData.cbData = static_cast<std::uint32_t>(item.payload.size());
    copyData.lpData = item.payload.empty() ? nullptr : item.payload.data();
    lParam = reinterpret_cast<LPARAM>(&copyData);
  }
  const LRESULT result = proc(item.msg.hwnd, item.msg.message, item.msg.wParam, lParam);
  item.reply->Answer(result);
}

// Serves every sent message waiting for this thread. True when one was served.
bool ServeSentMessages(ThreadQueue& queue) {
  bool served = false;
  for (;;) {
    QueueItem item;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.sent.empty()) return served;
      item = std::move(queue.sent.front());
      queue.sent.pop_front();
    }
    ServeSent(item);
    served = true;
  }
}

bool TakePosted(ThreadQueue& queue, MSG& msg) {
  std::lock_guard lock(queue.mutex);
  if (!queue.posted.empty()) {
    msg = queue.posted.front().msg;
    queue.posted.pop_front();
    return true;
  }
  if (queue.quit) {
    queue.quit = false;
    msg = MSG{0, WM_QUIT, static_cast<WPARAM>(queue.exitCode), 0};
    return true;
  }
  return false;
}

bool DeliverFromPeer(WireMessage&& wire, std::shared_ptr<ReplyChannel> reply) {
  auto owner = OwnerOf(wire.target);
  if (!owner) return false;
  if (!reply) {
    // A thread that does not pump for a while must not have a program that
    // posts without end fill its memory: beyond this, posts are lost.
    std::lock_guard lock(owner->mutex);
    if (owner->posted.size() >= kMaxPostedFromPeers) return true;
  }
  QueueItem item;
  item.msg = MSG{wire.target, wire.message, wire.wParam, wire.lParam};
  if (wire.message == WM_COPYDATA) {
    item.hasCopyData = true;
    item.copyKind = wire.copyKind;
    item.payload = std::move(wire.payload);
    item.msg.lParam = 0;
  }
  item.reply = std::move(reply);
  Enqueue(*owner, std::move(item));
  return true;
}

// Fills the payload fields from a sender's COPYDATASTRUCT. False when it is
// missing or names bytes it does not have.
bool CopyPayload(LPARAM lParam, QueueItem& item) {
  const auto* copyData = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  if (copyData == nullptr || (copyData->cbData != 0 && copyData->lpData == nullptr)) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(copyData->lpData);
  item.hasCopyData = true;
  item.copyKind = copyData->dwData;
  item.payload.assign(bytes, bytes + copyData->cbData);
  return true;
}

}  // namespace

HWND CreateWindow(std::string_view className, std::string_view title, WindowProc proc) {
  if (className.empty() || !proc) return 0;
  auto owner = CurrentQueue();
  State& state = GetState();
  HWND window = 0;
  {
    std::lock_guard lock(state.mutex);
    window =
        (static_cast<HWND>(static_cast<std::uint32_t>(::getpid())) << 32) | state.nextSequence++;
    state.windows[window] = WindowRecord{std::string(className), std::string(title), proc, owner};
  }
  proc(window, WM_CREATE, 0, 0);
  // Published only after WM_CREATE, so no peer's message arrives before it.
  detail::PublishWindow(window, className, title, DeliverFromPeer);
  return window;
}

bool DestroyWindow(HWND window) {
  WindowProc proc;
  auto owner = OwnerOf(window, &proc);
  if (!owner || owner != tQueue) return false;
  detail::WithdrawWindow(window);
  proc(window, WM_DESTROY, 0, 0);
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  state.windows.erase(window);
  return true;
}

bool IsWindow(HWND window) {
  if (window == 0) return false;
  if (IsLocalHandle(window)) return OwnerOf(window) != nullptr;
  return detail::PeerWindowExists(window);
}

HWND FindWindow(std::string_view className, std::string_view title) {
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    HWND found = 0;
    for (const auto& [handle, record] : state.windows) {
      // The oldest matching window, as a stable choice.
      if (record.className == className && record.title == title && (found == 0 || handle < found))
        found = handle;
    }
    if (found != 0) return found;
  }
  return detail::FindPeerWindow(className, title);
}

bool IsWindowNamed(HWND window, std::string_view className, std::string_view title) {
  if (window == 0) return false;
  if (IsLocalHandle(window)) {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    const auto it = state.windows.find(window);
    return it != state.windows.end() && it->second.className == className &&
           it->second.title == title;
  }
  return detail::PeerWindowNamed(window, className, title);
}

bool PostMessage(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (window == 0 || message == WM_COPYDATA) return false;
  if (IsLocalHandle(window)) {
    auto owner = OwnerOf(window);
    if (!owner) return false;
    QueueItem item;
    item.msg = MSG{window, message, wParam, lParam};
    Enqueue(*owner, std::move(item));
    return true;
  }
  WireMessage wire;
  wire.kind = detail::kWirePost;
  wire.target = window;
  wire.message = message;
  wire.wParam = wParam;
  wire.lParam = lParam;
  return detail::PostToPeer(wire);
}

std::optional<LRESULT> SendMessageTimeout(HWND window, std::uint32_t message, WPARAM wParam,
                                          LPARAM lParam, std::uint32_t timeoutMs) {
  if (window == 0) return std::nullopt;
  if (!IsLocalHandle(window)) {
    WireMessage wire;
    wire.kind = detail::kWireSend;
    wire.target = window;
    wire.message = message;
    wire.wParam = wParam;
    wire.lParam = lParam;
    if (message == WM_COPYDATA) {
      QueueItem payload;
      if (!CopyPayload(lParam, payload) || payload.payload.size() > kMaxCopyDataBytes)
        return std::nullopt;
      wire.copyKind = payload.copyKind;
      wire.payload = std::move(payload.payload);
      wire.lParam = 0;
    }
    return detail::SendToPeer(wire, timeoutMs);
  }

  WindowProc proc;
  auto owner = OwnerOf(window, &proc);
  if (!owner) return std::nullopt;
  auto self = CurrentQueue();
  if (owner == self) return proc(window, message, wParam, lParam);

  QueueItem item;
  item.msg = MSG{window, message, wParam, lParam};
  // The payload is copied: the receiver may run after a timed-out sender left.
  if (message == WM_COPYDATA && !CopyPayload(lParam, item)) return std::nullopt;
  struct Outcome {
    bool done = false;
    std::optional<LRESULT> result;
  };
  auto outcome = std::make_shared<Outcome>();
  std::weak_ptr<ThreadQueue> waiter = self;
  item.reply = std::make_shared<ReplyChannel>([outcome, waiter](std::optional<LRESULT> result) {
    auto queue = waiter.lock();
    if (!queue) return;
    {
      std::lock_guard lock(queue->mutex);
      outcome->done = true;
      outcome->result = result;
    }
    queue->changed.notify_all();
  });
  Enqueue(*owner, std::move(item));

  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Serving our own sent messages while we wait keeps two threads that send
    // to each other from waiting out the time-out.
    ServeSentMessages(*self);
    std::unique_lock lock(self->mutex);
    if (outcome->done) return outcome->result;
    if (Clock::now() >= deadline) return std::nullopt;
    self->changed.wait_until(lock, deadline, [&] { return outcome->done || !self->sent.empty(); });
  }
}

LRESULT SendMessage(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  return SendMessageTimeout(window, message, wParam, lParam, kSendTimeoutMs).value_or(0);
}

bool GetMessage(MSG& msg) {
  auto queue = CurrentQueue();
  for (;;) {
    PumpSource(*queue);
    ServeSentMessages(*queue);
    if (TakePosted(*queue, msg)) return msg.message != WM_QUIT;
    WaitOnQueue(*queue, Clock::now() + std::chrono::hours(1));
  }
}

bool PeekMessage(MSG& msg) {
  auto queue = CurrentQueue();
  PumpSource(*queue);
  ServeSentMessages(*queue);
  return TakePosted(*queue, msg);
}

LRESULT DispatchMessage(const MSG& msg) {
  WindowProc proc;
  if (msg.hwnd == 0 || !OwnerOf(msg.hwnd, &proc) || !proc) return 0;
  return proc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

void PostQuitMessage(int exitCode) {
  auto queue = CurrentQueue();
  {
    std::lock_guard lock(queue->mutex);
    queue->quit = true;
    queue->exitCode = exitCode;
  }
  queue->changed.notify_all();
}

std::uint64_t CurrentThreadId() {
  return CurrentQueue()->id;
}

bool PostThreadMessage(std::uint64_t threadId, std::uint32_t message, WPARAM wParam,
                       LPARAM lParam) {
  std::shared_ptr<ThreadQueue> queue;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    auto it = state.threads.find(threadId);
    if (it != state.threads.end()) queue = it->second.lock();
  }
  if (!queue || message == WM_COPYDATA) return false;
  QueueItem item;
  item.msg = MSG{0, message, wParam, lParam};
  Enqueue(*queue, std::move(item));
  return true;
}

WaitResult WaitForMessage(std::uint32_t timeoutMs, Event* event) {
  auto queue = CurrentQueue();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  EventWatch watch(event, queue);
  for (;;) {
    PumpSource(*queue);
    ServeSentMessages(*queue);
    {
      std::lock_guard lock(queue->mutex);
      // Cleared before the event is looked at: a Set after this point leaves
      // it true and the wait below returns at once.
      queue->woken = false;
      if (HasPostedLocked(*queue)) return WaitResult::Message;
    }
    if (event != nullptr && event->Wait(0)) return WaitResult::Event;
    if (Clock::now() >= deadline) return WaitResult::Timeout;
    WaitOnQueue(*queue, deadline);
  }
}

void SetMessageSource(MessageSource* source) {
  auto queue = CurrentQueue();
  std::lock_guard lock(queue->mutex);
  queue->source = source;
}

LRESULT DefWindowProc(HWND, std::uint32_t, WPARAM, LPARAM) {
  return 0;
}

}  // namespace host
