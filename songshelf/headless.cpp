/*
 * Runs the shelf without a window. A poll loop drives the player's child processes, and a console
 * observer reports to standard output and standard error. RunHeadless plays the argument songs,
 * and RunHeadlessQueue first opens the party queue file and then plays the queue. In both,
 * loop.Run returns the status that the observer's Finished hands to Quit, and that becomes the
 * function's result.
 */
#include "songshelf/headless.h"

#include <cstdio>

#include "host/printable_text.h"
#include "songshelf/host_pump.h"
#include "songshelf/party.h"
#include "songshelf/poll_loop.h"
#include "songshelf/shelf.h"

namespace songshelf {
namespace {

class ConsoleObserver : public ShelfObserver {
 public:
  explicit ConsoleObserver(EventLoop& loop) : loop_(loop) {}
  void HandedOver(const Song& song) override {
    // The path is printed unescaped here, unlike QueueHandedOver below, which escapes control
    // characters.
    std::printf("play %s\n", song.path.c_str());
    std::fflush(stdout);
  }
  void QueueHandedOver(const QueueEntry& entry) override {
    std::printf("play %s singer %s\n", host::EscapeControlCharacters(entry.path).c_str(),
                host::EscapeControlCharacters(entry.singer).c_str());
    std::fflush(stdout);
  }
  void PlayerEnded(const ExitStatus& status) override {
    std::printf("player %s\n", status.Describe().c_str());
    std::fflush(stdout);
  }
  void Message(const std::string& text) override {
    std::fprintf(stderr, "songshelf: %s\n", text.c_str());
  }
  // Ends loop.Run, which then returns this status.
  void Finished(int status) override { loop_.Quit(status); }

 private:
  EventLoop& loop_;
};

}  // namespace

int RunHeadless(const std::string& player, const std::vector<std::string>& arguments) {
  PollLoop loop;
  HostPump pump(loop);
  ChildProcesses children(loop);
  TitleCache cache{std::string()};  // titles are not read: nothing is shown
  ConsoleObserver observer(loop);
  ShelfOptions options;
  options.player = player;
  options.readTitles = false;
  options.rememberFolder = false;
  Shelf shelf(loop, children, cache, options, observer);
  shelf.Open(arguments, true);
  return loop.Run();
}

int RunHeadlessQueue(const std::string& player, const std::string& queueFile, int countdown) {
  PollLoop loop;
  HostPump pump(loop);
  ChildProcesses children(loop);
  TitleCache cache{std::string()};
  ConsoleObserver observer(loop);
  Party party(queueFile);
  // Party messages reach standard error through the observer, which outlives party in this
  // function.
  party.onMessage = [&](const std::string& text) { observer.Message(text); };
  if (const std::string problem = party.Open(); !problem.empty()) {
    observer.Message(problem);
    // When the queue cannot be opened, for instance because another songshelf owns it, the
    // function returns 1 before the loop ever runs.
    return 1;
  }
  ShelfOptions options;
  options.player = player;
  options.readTitles = false;
  options.rememberFolder = false;
  options.queue = &party.queue();
  // A negative countdown selects the stored setting, while 0 and above are used as given.
  options.countdownSeconds = countdown >= 0 ? countdown : QueueCountdownSetting();
  Shelf shelf(loop, children, cache, options, observer);
  // From inside the loop, so that an empty queue's Finished ends its run.
  loop.Post([&shelf] { shelf.PlayQueue(true); });
  return loop.Run();
}

}  // namespace songshelf
