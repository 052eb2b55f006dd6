#pragma once

#include <string>
#include <vector>

// Play all without a window, for scripts and tests: the songs of the
// arguments are handed to the player one after another. Standard output gets
// "play PATH" for each song handed to the player (when it starts, and when it
// is the answer to the player's next or previous request) and "player exit N"
// (or "player signal N") each time the player ends; messages go to standard
// error. Returns 0 when every song played, 1 when the player failed on one or
// the list was empty. Needs no display (the player does). UI thread.
namespace songshelf {

int RunHeadless(const std::string& player, const std::vector<std::string>& arguments);

// The party queue without a window (`songshelf --no-window --play-queue`):
// plays the stored queue in order, printing "play PATH singer NAME" for each
// song handed to the player (control characters escaped) and "player exit N"
// each time the player ends, and exits once the queue has stopped: 0 when
// every song played, 1 when one failed, the queue was empty or another
// songshelf owns it. Songs added meanwhile (songshelf --queue-add) are played
// too. UI thread.
// countdown: the next-up countdown in seconds; -1 for the "Countdown" setting.
int RunHeadlessQueue(const std::string& player, const std::string& queueFile, int countdown = -1);

}  // namespace songshelf
