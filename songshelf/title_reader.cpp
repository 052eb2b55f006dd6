#include "songshelf/title_reader.h"

#include "host/code_page.h"

namespace songshelf {
namespace {

constexpr std::uint64_t kCopyDataSongInfo = 1;

}  // namespace

TitleReader::TitleReader(EventLoop& loop, ProcessStarter& starter, std::string player)
    : loop_(loop), starter_(starter), player_(std::move(player)) {}

TitleReader::~TitleReader() {
  *alive_ = false;
  loop_.Cancel(settleTimer_);
  if (running_) {
    loop_.Cancel(running_->timer);
    starter_.Kill(running_->pid);
  }
  if (window_ != 0) host::DestroyWindow(window_);
}

bool TitleReader::Open() {
  if (window_ != 0) return true;
  window_ = host::CreateWindow(
      "Dialog", "File info",
      [this](host::HWND, std::uint32_t message, host::WPARAM wParam, host::LPARAM lParam) {
        return OnMessage(message, wParam, lParam);
      });
  return window_ != 0;
}

host::LRESULT TitleReader::OnMessage(std::uint32_t message, host::WPARAM, host::LPARAM lParam) {
  if (message != host::WM_COPYDATA) return 0;
  const auto* copyData = reinterpret_cast<const host::COPYDATASTRUCT*>(lParam);
  // Lines that come while no run is under way (late ones of a run that was
  // ended, or from a program we did not start) are nobody's: ignored.
  if (copyData == nullptr || !running_ || running_->timedOut) return 0;
  if (copyData->dwData != kCopyDataSongInfo) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(copyData->lpData);
  const std::u16string text =
      bytes == nullptr ? std::u16string() : host::Utf16FromLeBytes({bytes, copyData->cbData});
  running_->received = true;
  running_->titles = host::Utf16ToUtf8(text);
  return 1;
}

void TitleReader::Add(std::vector<Request> requests) {
  for (auto& request : requests) queue_.push_back(std::move(request));
  if (!running_ && settleTimer_ == 0) StartNext();
}

void TitleReader::Clear() {
  queue_.clear();
}

void TitleReader::StartNext() {
  while (!running_ && !queue_.empty()) {
    Run run;
    run.request = std::move(queue_.front());
    queue_.pop_front();
    if (window_ == 0 && !Open()) {
      if (onResult) onResult(Result{run.request.token, run.request.path, false, {}, "no window"});
      continue;
    }
    StartOptions options;
    // The player shows a message box when it finds no window; without a
    // display it prints instead, and nothing can wait for a user.
    options.withoutDisplay = true;
    options.discardOutput = true;
    std::string error;
    const std::weak_ptr<bool> alive = alive_;
    run.pid = starter_.Start(
        player_, {"melodeck", "/i", run.request.path}, options,
        [this, alive](ExitStatus status) {
          if (alive.lock() && *alive.lock()) Finish(status);
        },
        error);
    if (run.pid == 0) {
      if (onResult) onResult(Result{run.request.token, run.request.path, false, {}, error});
      continue;
    }
    run.timer = loop_.AddTimer(kRunTimeoutMs, [this] { TimedOut(); });
    running_ = std::move(run);
  }
}

void TitleReader::TimedOut() {
  if (!running_) return;
  running_->timer = 0;
  running_->timedOut = true;
  starter_.Kill(running_->pid);
}

void TitleReader::Finish(ExitStatus status) {
  if (!running_) return;
  Run run = std::move(*running_);
  running_.reset();
  loop_.Cancel(run.timer);
  Result result{run.request.token, run.request.path, false, {}, {}};
  if (run.timedOut) {
    result.problem = "the player did not answer in time";
  } else if (!status.Succeeded()) {
    result.problem = "the player could not read it (" + status.Describe() + ")";
  } else {
    result.ok = true;
    result.titles = std::move(run.titles);
  }
  if (run.timedOut) {
    // Let a late answer of the ended run arrive, and be ignored, first.
    settleTimer_ = loop_.AddTimer(kSettleMs, [this] {
      settleTimer_ = 0;
      StartNext();
    });
  }
  if (onResult) onResult(result);
  if (settleTimer_ == 0) StartNext();
}

}  // namespace songshelf
