#include "songshelf/headless.h"

#include <cstdio>

#include "host/printable_text.h"
#include "songshelf/host_pump.h"
#include "songshelf/poll_loop.h"
#include "songshelf/shelf.h"

namespace songshelf {
namespace {

class ConsoleObserver : public ShelfObserver {
 public:
  explicit ConsoleObserver(EventLoop& loop) : loop_(loop) {}
  void HandedOver(const Song& song) override {
    // A line feed in a file name must not forge a line of its own.
    std::printf("play %s\n", host::EscapeControlCharacters(song.path).c_str());
    std::fflush(stdout);
  }
  void PlayerEnded(const ExitStatus& status) override {
    std::printf("player %s\n", status.Describe().c_str());
    std::fflush(stdout);
  }
  void Message(const std::string& text) override {
    std::fprintf(stderr, "songshelf: %s\n", host::EscapeControlCharacters(text).c_str());
  }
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

}  // namespace songshelf
