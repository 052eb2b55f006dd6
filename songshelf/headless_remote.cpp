/*
 * Runs the shelf without a window under a GLib main loop, while a RemoteServer serves the guests'
 * page through a GuestDesk built on the shelf's list and the party queue. All the objects live
 * inside one block, so they are destroyed before the GMainLoop is unreferenced. The run ends when
 * SIGTERM, SIGINT or SIGHUP quits the main loop, or when GLibLoop calls its quit function. After
 * that the server stops and the title cache is saved.
 */
#include "songshelf/headless_remote.h"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdio>

#include "host/printable_text.h"
#include "songshelf/glib_loop.h"
#include "songshelf/guest_desk.h"
#include "songshelf/host_pump.h"
#include "songshelf/party.h"
#include "songshelf/remote_server.h"
#include "songshelf/shelf.h"

namespace songshelf {
namespace {

class QuietObserver : public ShelfObserver {
 public:
  void Message(const std::string& text) override {
    std::fprintf(stderr, "songshelf: %s\n", host::EscapeControlCharacters(text).c_str());
  }
};

// Returning G_SOURCE_CONTINUE keeps the handler installed; it is removed by hand once
// g_main_loop_run returns.
gboolean OnSignal(gpointer data) {
  g_main_loop_quit(static_cast<GMainLoop*>(data));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int RunHeadlessRemote(const std::string& player, const std::vector<std::string>& arguments,
                      int countdown) {
  GMainLoop* main = g_main_loop_new(nullptr, FALSE);
  // Stays 1 unless the party opens, the server starts and the loop runs to its end.
  int status = 1;
  {
    GLibLoop loop([main] { g_main_loop_quit(main); });
    HostPump pump(loop);
    ChildProcesses children(loop);
    TitleCache cache(TitleCache::DefaultFile());
    // A cache that fails to load is reported, but the run still goes on.
    if (const std::string problem = cache.Load(); !problem.empty())
      std::fprintf(stderr, "songshelf: %s\n", problem.c_str());
    QuietObserver observer;
    Party party(QueueStore::DefaultFile());
    party.onMessage = [&](const std::string& text) { observer.Message(text); };
    ShelfOptions options;
    options.player = player;
    options.rememberFolder = false;
    options.queue = &party.queue();
    options.countdownSeconds = countdown >= 0 ? countdown : QueueCountdownSetting();
    Shelf shelf(loop, children, cache, options, observer);
    GuestDesk desk(shelf.list(), party);
    desk.SetGapSeconds(options.countdownSeconds);
    RemoteServer server(desk);
    std::string problem = party.Open();
    // The server starts only once the party has opened, and the first problem found is reported
    // before returning 1.
    if (problem.empty()) problem = server.Start();
    if (!problem.empty()) {
      observer.Message(problem);
    } else {
      shelf.SetGuestUrl(server.Url());
      shelf.Open(arguments, false);
      // The "remote URL" line appears only after the server has started and the songs are opened,
      // so a script reading it can connect at once.
      std::printf("remote %s\n", server.Url().c_str());
      std::fflush(stdout);
      const guint term = g_unix_signal_add(SIGTERM, &OnSignal, main);
      const guint interrupt = g_unix_signal_add(SIGINT, &OnSignal, main);
      const guint hangUp = g_unix_signal_add(SIGHUP, &OnSignal, main);
      g_main_loop_run(main);
      g_source_remove(term);
      g_source_remove(interrupt);
      g_source_remove(hangUp);
      server.Stop();
      shelf.SaveCache();
      status = 0;
    }
    party.onMessage = nullptr;
  }
  // Unreferenced only after the block, once every object whose callback captured main has been
  // destroyed.
  g_main_loop_unref(main);
  return status;
}

}  // namespace songshelf
