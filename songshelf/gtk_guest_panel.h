#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "songshelf/guest_desk.h"
#include "songshelf/party.h"
#include "graphics/qr_code.h"
#include "songshelf/remote_server.h"

// The guests' page as the host sees it, in GTK 3: the "Guests can add songs"
// switch (for the window's bar) and, while it is on, a box (for the queue's
// panel) with the page's address, its QR code, "New link", the number of
// songs a name may have waiting, and the names blocked from the page. The
// page is served by a RemoteServer on GTK's main loop while the switch is on.
// UI thread.
namespace songshelf {

class GuestPanel {
 public:
  // party and list outlive the panel.
  GuestPanel(Party& party, const SongList& list, GtkWindow* window);
  ~GuestPanel();
  GuestPanel(const GuestPanel&) = delete;
  GuestPanel& operator=(const GuestPanel&) = delete;

  GtkWidget* toggle() const { return toggle_; }
  GtkWidget* widget() const { return box_; }

  // Turns the page on (a new address) or off.
  void SetOn(bool on);
  bool on() const { return server_.running(); }
  // Seconds between songs, for the estimated starts guests see.
  void SetGapSeconds(int seconds) { desk_.SetGapSeconds(seconds); }
  // The address given to guests; empty while off.
  std::string Url() const { return server_.Url(); }

  // A line for the window's status bar; called when the page is turned on, so
  // that the window shows the queue's panel.
  std::function<void(const std::string&)> onMessage;
  std::function<void()> onTurnedOn;
  // The address changed (turned on, off, or a new link): empty while off.
  std::function<void(const std::string&)> onAddress;

 private:
  void Build();
  void ShowAddress();
  void ShowBlocked();
  void BlockName();
  static gboolean DrawCode(GtkWidget* area, cairo_t* cr, gpointer self);

  Party& party_;
  GtkWindow* window_;
  GuestDesk desk_;
  RemoteServer server_;
  graphics::QrCode code_;
  GtkWidget* toggle_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* address_ = nullptr;
  GtkWidget* codeArea_ = nullptr;
  GtkWidget* limit_ = nullptr;
  GtkWidget* blocked_ = nullptr;
  bool updating_ = false;
};

}  // namespace songshelf
