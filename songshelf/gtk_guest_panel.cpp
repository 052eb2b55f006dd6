/*
 * Builds and drives the host's GTK controls for the guests' page. A check button turns a
 * RemoteServer on and off. A box, shown only while the server runs, holds the address, its QR
 * code, a new-link button, the per-guest limit and the blocked names. The constructor builds the
 * desk and server from the party and the song list, and the widgets write straight into the
 * party's queue. SetOn is the one place that starts or stops the server and resets the widgets,
 * guarded by updating_ against its own signal handlers. onMessage, onTurnedOn and onAddress report
 * to the window.
 */
#include "songshelf/gtk_guest_panel.h"

#include <algorithm>

namespace songshelf {
namespace {

// Light modules around the symbol, as QR readers expect.
constexpr int kQuietModules = 4;
// The drawing area's requested width and height; DrawCode scales the code to whatever size it is
// given.
constexpr int kCodePixels = 196;
// Upper bound of the per-guest spin button, which runs from 1.
constexpr int kMaxLimit = 20;

}  // namespace

GuestPanel::GuestPanel(Party& party, const SongList& list, GtkWindow* window)
    : party_(party), window_(window), desk_(list, party), server_(desk_) {
  Build();
}

GuestPanel::~GuestPanel() { server_.Stop(); }

void GuestPanel::Build() {
  toggle_ = gtk_check_button_new_with_mnemonic("_Guests can add songs");
  gtk_widget_set_tooltip_text(toggle_,
                              "Serve a page on the local network where guests search the songs "
                              "and queue them from their phones");
  // The + turns the captureless lambda into a plain function pointer for G_CALLBACK.
  g_signal_connect(toggle_, "toggled", G_CALLBACK(+[](GtkToggleButton* button, gpointer data) {
                     auto* self = static_cast<GuestPanel*>(data);
                     // updating_ is set while SetOn moves the switch itself, so that change does
                     // not re-enter SetOn.
                     if (!self->updating_) self->SetOn(gtk_toggle_button_get_active(button));
                   }),
                   this);

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  // Keeps the box hidden when the window runs show_all; SetOn lifts this when the page turns on.
  gtk_widget_set_no_show_all(box_, TRUE);
  GtkWidget* heading = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(heading), "<b>Guests' page</b> — scan to add songs");
  gtk_label_set_xalign(GTK_LABEL(heading), 0.0f);
  gtk_box_pack_start(GTK_BOX(box_), heading, FALSE, FALSE, 0);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  codeArea_ = gtk_drawing_area_new();
  gtk_widget_set_size_request(codeArea_, kCodePixels, kCodePixels);
  g_signal_connect(codeArea_, "draw", G_CALLBACK(&GuestPanel::DrawCode), this);
  gtk_box_pack_start(GTK_BOX(row), codeArea_, FALSE, FALSE, 0);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  address_ = gtk_label_new("");
  gtk_label_set_selectable(GTK_LABEL(address_), TRUE);
  gtk_label_set_line_wrap(GTK_LABEL(address_), TRUE);
  // Char wrapping lets a URL with no spaces break anywhere, within about 28 characters.
  gtk_label_set_line_wrap_mode(GTK_LABEL(address_), PANGO_WRAP_CHAR);
  gtk_label_set_xalign(GTK_LABEL(address_), 0.0f);
  gtk_label_set_max_width_chars(GTK_LABEL(address_), 28);
  gtk_box_pack_start(GTK_BOX(column), address_, FALSE, FALSE, 0);

  GtkWidget* renew = gtk_button_new_with_mnemonic("New _link");
  gtk_widget_set_tooltip_text(renew, "A new address: the old one stops working");
  // The new link changes the URL, so the label and QR code are refreshed and onAddress fires.
  g_signal_connect_swapped(renew, "clicked", G_CALLBACK(+[](GuestPanel* self) {
                             self->server_.NewLink();
                             self->ShowAddress();
                             if (self->onMessage)
                               self->onMessage("The guests' page has a new address.");
                           }),
                           this);
  gtk_widget_set_halign(renew, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(column), renew, FALSE, FALSE, 0);

  GtkWidget* limitRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_box_pack_start(GTK_BOX(limitRow), gtk_label_new("Songs waiting per guest"), FALSE, FALSE, 0);
  limit_ = gtk_spin_button_new_with_range(1, kMaxLimit, 1);
  // Starts at the queue's current limit.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(limit_), party_.queue().perSingerLimit());
  g_signal_connect(limit_, "value-changed", G_CALLBACK(+[](GtkSpinButton* spin, gpointer data) {
                     auto* self = static_cast<GuestPanel*>(data);
                     // Skipped while SetOn sets the value itself, so only the host's changes are
                     // written to the queue.
                     if (!self->updating_)
                       self->party_.queue().SetPerSingerLimit(gtk_spin_button_get_value_as_int(spin));
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(limitRow), limit_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), limitRow, FALSE, FALSE, 0);

  GtkWidget* blockRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  GtkWidget* block = gtk_button_new_with_mnemonic("_Block a name…");
  gtk_widget_set_tooltip_text(block, "Guests using this name cannot add songs");
  g_signal_connect_swapped(block, "clicked", G_CALLBACK(+[](GuestPanel* self) { self->BlockName(); }),
                           this);
  gtk_box_pack_start(GTK_BOX(blockRow), block, FALSE, FALSE, 0);
  GtkWidget* unblock = gtk_button_new_with_label("Unblock all");
  g_signal_connect_swapped(unblock, "clicked", G_CALLBACK(+[](GuestPanel* self) {
                             // names is a copy, so Unblock may change the queue's list while the
                             // loop runs.
                             const auto names = self->party_.queue().blocked();
                             for (const std::string& name : names) self->party_.queue().Unblock(name);
                             self->ShowBlocked();
                           }),
                           this);
  gtk_box_pack_start(GTK_BOX(blockRow), unblock, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), blockRow, FALSE, FALSE, 0);
  blocked_ = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(blocked_), 0.0f);
  gtk_label_set_line_wrap(GTK_LABEL(blocked_), TRUE);
  gtk_box_pack_start(GTK_BOX(column), blocked_, FALSE, FALSE, 0);

  gtk_box_pack_start(GTK_BOX(row), column, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box_), row, FALSE, FALSE, 0);
  // Only the heading and row are shown; box_ itself stays hidden until SetOn.
  gtk_widget_show_all(heading);
  gtk_widget_show_all(row);
}

void GuestPanel::SetOn(bool on) {
  // on is forced to false rather than returning, so the switch is still reset below.
  if (on && !party_.owner()) {
    // Songs queued here would not be saved nor played.
    if (onMessage) onMessage("Guests cannot add songs: another songshelf owns the queue.");
    on = false;
  } else if (on && !server_.running()) {
    // Start returns an empty string on success, else a message for the host; a server already
    // running is left as it is.
    if (const std::string problem = server_.Start(); !problem.empty()) {
      if (onMessage) onMessage(problem);
      on = false;
    }
  }
  // Each path that ends off stops the server, failed starts included.
  if (!on) server_.Stop();
  updating_ = true;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle_), on);
  // Re-reads the limit in case the queue's value changed elsewhere.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(limit_), party_.queue().perSingerLimit());
  updating_ = false;
  ShowAddress();
  ShowBlocked();
  if (on) {
    gtk_widget_set_no_show_all(box_, FALSE);
    gtk_widget_show(box_);
    // Called before the message, so the window can show the queue's panel first.
    if (onTurnedOn) onTurnedOn();
    if (onMessage) onMessage("Guests can add songs at " + server_.Url());
  } else {
    gtk_widget_hide(box_);
  }
}

void GuestPanel::ShowAddress() {
  const std::string url = server_.Url();
  gtk_label_set_text(GTK_LABEL(address_), url.c_str());
  // A failed encoding leaves an empty code, which DrawCode shows as plain white.
  host::Result<graphics::QrCode> code = graphics::MakeQrCode(url);
  code_ = code ? std::move(*code) : graphics::QrCode{};
  gtk_widget_queue_draw(codeArea_);
  if (onAddress) onAddress(url);
}

void GuestPanel::ShowBlocked() {
  std::string text;
  // For example, the names Ann and Bo give "Blocked: Ann, Bo"; with none the label is empty.
  for (const std::string& name : party_.queue().blocked())
    text += (text.empty() ? "Blocked: " : ", ") + name;
  // A label takes plain text here (no markup), so a name is shown as written.
  gtk_label_set_text(GTK_LABEL(blocked_), text.c_str());
}

void GuestPanel::BlockName() {
  GtkWidget* dialog = gtk_dialog_new_with_buttons(
      "Block a name", window_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      "_Cancel", GTK_RESPONSE_CANCEL, "_Block", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(area), 8);
  gtk_box_pack_start(GTK_BOX(area), gtk_label_new("Guests with this name cannot add songs:"),
                     FALSE, FALSE, 0);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_box_pack_start(GTK_BOX(area), entry, FALSE, FALSE, 4);
  gtk_widget_show_all(area);
  // gtk_dialog_run blocks in a nested main loop until a button is chosen; Enter in the entry picks
  // Block, the default.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // CleanSingerName gives either the name to block or an error message for the host.
    const host::Result<std::string> name = CleanSingerName(gtk_entry_get_text(GTK_ENTRY(entry)));
    if (name) {
      party_.queue().Block(*name);
    } else if (onMessage) {
      onMessage("Not blocked: " + name.error());
    }
  }
  gtk_widget_destroy(dialog);
  // Refreshed even after Cancel; it does no harm.
  ShowBlocked();
}

gboolean GuestPanel::DrawCode(GtkWidget* area, cairo_t* cr, gpointer data) {
  const auto* self = static_cast<const GuestPanel*>(data);
  const int width = gtk_widget_get_allocated_width(area);
  const int height = gtk_widget_get_allocated_height(area);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const graphics::QrCode& code = self->code_;
  // A size of 0 means no code, so only the white background is drawn.
  if (code.size == 0) return TRUE;
  // Whole pixels per module, so that every module is sharp.
  const int modules = code.size + 2 * kQuietModules;
  // For example, a 25-module code plus the quiet zone is 33 modules. In 196 pixels that gives 196
  // / 33 = 5 pixels each. The 31 pixels left over are split for centring, so left = 15 + 20 = 35.
  // Scale never drops below 1.
  const int scale = std::max(1, std::min(width, height) / modules);
  const int left = (width - scale * modules) / 2 + scale * kQuietModules;
  const int top = (height - scale * modules) / 2 + scale * kQuietModules;
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (int y = 0; y < code.size; ++y)
    for (int x = 0; x < code.size; ++x)
      if (code.Dark(x, y)) cairo_rectangle(cr, left + x * scale, top + y * scale, scale, scale);
  // Every dark module is filled in one call.
  cairo_fill(cr);
  return TRUE;
}

}  // namespace songshelf
