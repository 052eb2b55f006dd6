#pragma once

#include <string>
#include <vector>

// The guests' page without a window (`songshelf --no-window --remote FOLDER`):
// lists the songs of the arguments (titles read as in the window), owns the
// party queue and serves the page until SIGTERM, SIGINT or SIGHUP. The first
// line on standard output is "remote URL", the page's full address with its
// token; messages go to standard error. Returns 0 after a signal (the queue is
// written at every change, so nothing is lost), 1 when the queue belongs to
// another songshelf or no port is free. UI thread.
namespace songshelf {

int RunHeadlessRemote(const std::string& player, const std::vector<std::string>& arguments,
                      int countdown);

}  // namespace songshelf
