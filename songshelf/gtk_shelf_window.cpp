// The catalogue's window in GTK 3: the one file of songshelf that includes GTK.

#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "host/module.h"
#include "host/printable_text.h"
#include "host/window.h"
#include "songshelf/child_process.h"
#include "songshelf/command_line.h"
#include "songshelf/dbus_mpris.h"
#include "songshelf/gtk_guest_panel.h"
#include "songshelf/gtk_queue_panel.h"
#include "songshelf/host_pump.h"
#include "songshelf/party.h"
#include "songshelf/glib_loop.h"
#include "songshelf/shelf.h"
#include "songshelf/shelf_window.h"
#include "songshelf/single_instance.h"

namespace songshelf {
namespace {

// Columns of the window's store: the song's index in shelf_.list(), the title markup, the file
// name and the play icon's name. The index column is how rows seen through the filter are traced
// back to songs.
enum Column { kColumnIndex, kColumnMarkup, kColumnFile, kColumnIcon, kColumnCount };

// Only escapes. Callers pass Displayable text, so the input is already valid UTF-8.
std::string Escaped(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), -1);
  std::string out = escaped;
  g_free(escaped);
  return out;
}

// Text the toolkit will show: file names need not be UTF-8.
std::string Displayable(const std::string& text) {
  // Valid text is returned unchanged. Otherwise a copy is returned with the invalid bytes
  // replaced.
  if (g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* shown = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = shown;
  g_free(shown);
  return out;
}

// The first title line in bold; the others, each once, on one small line.
std::string SongMarkup(const Song& song) {
  // Example: title lines ["A", "B", "A", "C", "B"] give "<b>A</b>\n<small>B · C</small>". The
  // repeats of A and the second B are skipped. With no title lines, only the file name shows, in
  // bold.
  const auto lines = TitleLines(song.titles);
  if (lines.empty()) return "<b>" + Escaped(Displayable(song.fileName)) + "</b>";
  std::string markup = "<b>" + Escaped(Displayable(lines[0])) + "</b>";
  std::vector<std::string> more;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i] != lines[0] && std::find(more.begin(), more.end(), lines[i]) == more.end())
      more.push_back(lines[i]);
  }
  for (std::size_t i = 0; i < more.size(); ++i)
    markup += (i == 0 ? "\n<small>" : " · ") + Escaped(Displayable(more[i]));
  if (!more.empty()) markup += "</small>";
  return markup;
}

GdkPixbuf* LoadIcon() {
  const std::string path = host::DataFolder() + "/melodeck.png";
  // The error is not asked for, so a missing or unreadable file gives null, and Build then sets no
  // icon.
  return gdk_pixbuf_new_from_file(path.c_str(), nullptr);
}

// On X11 the server's current time is used as the timestamp for gtk_window_present_with_time when
// a hand-over or the media controls raise the window. On other backends, or before the window has
// a GdkWindow, GDK_CURRENT_TIME is used.
guint32 PresentTime(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  if (gdkWindow != nullptr && GDK_IS_X11_WINDOW(gdkWindow))
    return gdk_x11_get_server_time(gdkWindow);
#else
  (void)window;
#endif
  return GDK_CURRENT_TIME;
}

// Members are built in declaration order, so loop_ exists before pump_, children_ and shelf_,
// which take it, and party_ exists before shelf_, whose options point into its queue. They are
// destroyed in reverse order, so the panels and the media service go before shelf_ and party_.
class ShelfWindow : public ShelfObserver {
 public:
  explicit ShelfWindow(const WindowStart& start)
      : pump_(loop_),
        children_(loop_),
        cache_(TitleCache::DefaultFile()),
        party_(QueueStore::DefaultFile()),
        shelf_(loop_, children_, cache_, Options(start, party_), *this) {
    // A cache problem goes only to stderr, since the status bar is not built yet.
    if (const std::string problem = cache_.Load(); !problem.empty())
      std::fprintf(stderr, "songshelf: %s\n", problem.c_str());
    Build();
    party_.onMessage = [this](const std::string& text) { Message(text); };
    // When the party cannot open, its reason shows in the status bar and "Add to queue" is
    // disabled.
    if (const std::string problem = party_.Open(); !problem.empty()) {
      Message(problem);
      gtk_widget_set_sensitive(addToQueue_, FALSE);
    }
    party_.Listen([this] {
      // A song added (here, by another process or by a guest) shows the panel.
      if (party_.queue().size() > queueSize_) queuePanel_->Reveal();
      queueSize_ = party_.queue().size();
      queuePanel_->Refresh();
    });
    queueSize_ = party_.queue().size();
    queuePanel_->Refresh();
    mpris_ =
        std::make_unique<MprisService>([this](MprisService::Action action) { OnMedia(action); });
    instanceWindow_ = host::CreateWindow(
        kInstanceClass, kInstanceTitle,
        [this](host::HWND, std::uint32_t message, host::WPARAM, host::LPARAM lParam) {
          return OnInstanceMessage(message, lParam);
        });
  }

  // The listeners and onMessage capture this, so they are cleared first. Then the hand-over window
  // goes, and the reference held on the filter model is released.
  ~ShelfWindow() override {
    party_.ClearListeners();
    party_.onMessage = nullptr;
    if (instanceWindow_ != 0) host::DestroyWindow(instanceWindow_);
    if (shown_ != nullptr) g_object_unref(shown_);
  }

  int Run(const WindowStart& start) {
    // show_all passes over the queue panel, whose no_show_all is set, and the progress bar is
    // hidden again at once.
    gtk_widget_show_all(window_);
    gtk_widget_hide(progress_);
    gtk_widget_grab_focus(search_);
    // The panel shows at start only if the queue kept from before has entries or a song is still
    // being sung.
    if (!party_.queue().empty() || party_.queue().nowSinging()) queuePanel_->Reveal();
    shelf_.Open(start.arguments, start.playAll);
    // Only the party's owner plays the queue.
    if (start.playQueue && party_.owner()) shelf_.PlayQueue();
    if (start.remote) guestPanel_->SetOn(true);
    // gtk_main blocks until loop_ quits, which calls gtk_main_quit.
    gtk_main();
    return loop_.status();
  }

  // ShelfObserver
  // The store holds a row for every song of the list, in list order; the view
  // shows the rows the filter lets through, through a filter model made
  // afresh for each change. So a key typed costs one look at each song's
  // place in the list as shown, not a new row for every song shown, and a
  // new list alone fills the store again.
  void ListChanged() override {
    gtk_tree_view_set_model(GTK_TREE_VIEW(tree_), nullptr);  // detached: no signal per row
    // The store is refilled only when the list's assignments() differ from when it was last
    // filled, so a filter change alone keeps every row.
    if (storedList_ != shelf_.list().assignments()) FillStore();
    if (shown_ != nullptr) g_object_unref(shown_);
    // The view takes its own reference. shown_ keeps this one, released at the next change or in
    // the destructor.
    shown_ = gtk_tree_model_filter_new(GTK_TREE_MODEL(store_), nullptr);
    gtk_tree_model_filter_set_visible_func(GTK_TREE_MODEL_FILTER(shown_), &ShelfWindow::IsRowShown,
                                           this, nullptr);
    gtk_tree_view_set_model(GTK_TREE_VIEW(tree_), shown_);
    if (const auto current = shelf_.current()) Select(*current, false);
    ShowCounts();
  }

  void SongChanged(std::size_t index) override {
    GtkTreeIter iter;
    // Nothing is updated when the store no longer matches the list.
    if (!StoredRow(index, iter)) return;
    gtk_list_store_set(store_, &iter, kColumnMarkup, SongMarkup(shelf_.list().at(index)).c_str(),
                       -1);
  }

  void Progress(std::size_t done, std::size_t total) override {
    // Example: done 30 of total 120 sets the bar to 0.25 and "Reading titles: 30 of 120". A total
    // of 0, or done reaching total, ends the reading: the bar hides and the counts return.
    if (total == 0 || done >= total) {
      gtk_widget_hide(progress_);
      ShowCounts();
      return;
    }
    gtk_widget_show(progress_);
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_),
                                  static_cast<double>(done) / static_cast<double>(total));
    const std::string text =
        "Reading titles: " + std::to_string(done) + " of " + std::to_string(total);
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(progress_), text.c_str());
  }

  void Collecting(bool busy) override {
    if (busy) {
      gtk_spinner_start(GTK_SPINNER(spinner_));
      gtk_widget_show(spinner_);
      gtk_label_set_text(GTK_LABEL(status_), "Looking for songs…");
    } else {
      gtk_spinner_stop(GTK_SPINNER(spinner_));
      gtk_widget_hide(spinner_);
    }
    UpdateTitle();
  }

  void NowPlaying(std::optional<std::size_t> index) override {
    GtkTreeIter iter;
    // The icon moves from the previously marked row to the new one, and the new row is selected
    // and scrolled into view. marked_ is kept even when its row is not in the store.
    if (marked_ && StoredRow(*marked_, iter))
      gtk_list_store_set(store_, &iter, kColumnIcon, nullptr, -1);
    marked_ = index;
    if (index && StoredRow(*index, iter)) {
      gtk_list_store_set(store_, &iter, kColumnIcon, "media-playback-start", -1);
      Select(*index, true);
    }
  }

  // Refreshing after the player ends lets the panel's now-singing line and estimated starts catch
  // up.
  void PlayerEnded(const ExitStatus&) override { queuePanel_->Refresh(); }

  void HandedOver(const Song& song) override {
    const auto lines = TitleLines(song.titles);
    // The media panel shows the first title line, or the file name when there is none. A song
    // played from the list has no singer.
    media_ = {lines.empty() ? song.fileName : lines.front(), "", song.path};
    if (mpris_) mpris_->SetState(true, false, media_.title, media_.singer, media_.path);
  }

  void PlayerState(bool running, bool paused) override {
    if (mpris_) mpris_->SetState(running, paused, media_.title, media_.singer, media_.path);
  }

  void QueueHandedOver(const QueueEntry& entry) override {
    media_ = {entry.title, entry.singer, entry.path};
    if (mpris_) mpris_->SetState(true, false, media_.title, media_.singer, media_.path);
    queuePanel_->Refresh();
    // The status text changes only if no message was shown since the last song played from the
    // list, so a message stays readable.
    if (!messageShown_)
      gtk_label_set_text(
          GTK_LABEL(status_),
          ("Playing " + Displayable(entry.title) + " for " + Displayable(entry.singer)).c_str());
  }

  void PlayAllChanged(bool on) override {
    // Set only when it differs. Setting it emits "toggled", which passes the same value back to
    // SetPlayAll.
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(playAll_)) != on)
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(playAll_), on);
  }

  void Message(const std::string& text) override {
    // Control characters are escaped for the terminal. The status bar gets valid UTF-8, and
    // messageShown_ records that a message is on show.
    std::fprintf(stderr, "songshelf: %s\n", host::EscapeControlCharacters(text).c_str());
    gtk_label_set_text(GTK_LABEL(status_), Displayable(text).c_str());
    messageShown_ = true;
  }

 private:
  // A countdown given at start (0 or more) wins. Otherwise the setting the queue panel stores is
  // used. options.queue points into party_, which is built before shelf_.
  static ShelfOptions Options(const WindowStart& start, Party& party) {
    ShelfOptions options;
    options.player = start.player;
    options.queue = &party.queue();
    options.countdownSeconds = start.countdown >= 0 ? start.countdown : QueueCountdownSetting();
    return options;
  }

  host::LRESULT OnInstanceMessage(std::uint32_t message, host::LPARAM lParam) {
    // Only WM_COPYDATA carrying kCopyDataHandOver is handled, and it returns 1. Anything else
    // returns 0.
    if (message != host::WM_COPYDATA) return 0;
    const auto* copyData = reinterpret_cast<const host::COPYDATASTRUCT*>(lParam);
    if (copyData == nullptr || copyData->dwData != kCopyDataHandOver) return 0;
    const auto arguments =
        DecodeHandOver({static_cast<const std::uint8_t*>(copyData->lpData), copyData->cbData});
    const CommandLine line = ParseCommandLine(arguments);
    gtk_window_present_with_time(GTK_WINDOW(window_), PresentTime(window_));
    // Paths on an error-free command line replace the list. Otherwise a play-all flag only turns
    // "Play all" on.
    if (line.error.empty() && !line.paths.empty())
      OpenNew(line.paths, line.playAll);
    else if (line.playAll)
      shelf_.SetPlayAll(true);
    if (line.error.empty() && line.playQueue && party_.owner()) shelf_.PlayQueue();
    if (line.error.empty() && line.remote) guestPanel_->SetOn(true);
    return 1;
  }

  void Build() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "Songshelf");
    gtk_window_set_default_size(GTK_WINDOW(window_), 820, 560);
    if (GdkPixbuf* icon = LoadIcon()) {
      gtk_window_set_icon(GTK_WINDOW(window_), icon);
      g_object_unref(icon);
    }
    // Closing the window, or Ctrl+Q, destroys it, and the loop then quits with status 0.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<ShelfWindow*>(self)->loop_.Quit(0);
                     }),
                     this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(&ShelfWindow::OnWindowKey), this);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);

    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(bar), 6);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    GtkWidget* open = gtk_button_new_with_mnemonic("_Open Folder…");
    gtk_widget_set_tooltip_text(open, "List the songs of another folder");
    g_signal_connect(open, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       static_cast<ShelfWindow*>(self)->ChooseFolder();
                     }),
                     this);
    gtk_box_pack_start(GTK_BOX(bar), open, FALSE, FALSE, 0);
    search_ = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(search_), "Type to filter by title or file name");
    gtk_box_pack_start(GTK_BOX(bar), search_, TRUE, TRUE, 0);
    g_signal_connect(
        search_, "search-changed", G_CALLBACK(+[](GtkSearchEntry* entry, gpointer self) {
          static_cast<ShelfWindow*>(self)->shelf_.SetFilter(gtk_entry_get_text(GTK_ENTRY(entry)));
        }),
        this);
    g_signal_connect(search_, "activate", G_CALLBACK(+[](GtkEntry* entry, gpointer data) {
                       // Enter may come before the entry's delayed search-changed:
                       // the filter typed so far applies first.
                       auto* self = static_cast<ShelfWindow*>(data);
                       self->shelf_.SetFilter(gtk_entry_get_text(entry));
                       self->PlaySelected(true);
                     }),
                     this);
    g_signal_connect(search_, "key-press-event", G_CALLBACK(&ShelfWindow::OnSearchKey), this);
    playAll_ = gtk_toggle_button_new_with_mnemonic("Play _all");
    gtk_widget_set_tooltip_text(playAll_, "When a song is over, play the next one");
    g_signal_connect(
        playAll_, "toggled", G_CALLBACK(+[](GtkToggleButton* button, gpointer self) {
          // The shelf follows the button. PlayAllChanged keeps the button in step when the shelf
          // changes it.
          static_cast<ShelfWindow*>(self)->shelf_.SetPlayAll(gtk_toggle_button_get_active(button));
        }),
        this);
    gtk_box_pack_start(GTK_BOX(bar), playAll_, FALSE, FALSE, 0);
    GtkWidget* play = gtk_button_new_with_mnemonic("_Play");
    gtk_widget_set_tooltip_text(play, "Play the selected song (Enter, or a double click)");
    g_signal_connect(play, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       static_cast<ShelfWindow*>(self)->PlaySelected(true);
                     }),
                     this);
    gtk_box_pack_start(GTK_BOX(bar), play, FALSE, FALSE, 0);
    // Kept as a member so the constructor can disable it when the party cannot open.
    addToQueue_ = gtk_button_new_with_mnemonic("Add to _queue…");
    gtk_widget_set_tooltip_text(addToQueue_, "Queue the selected song for a singer (Ctrl+Enter)");
    g_signal_connect_swapped(addToQueue_, "clicked",
                             G_CALLBACK(+[](ShelfWindow* self) { self->AddSelectedToQueue(); }),
                             this);
    gtk_box_pack_start(GTK_BOX(bar), addToQueue_, FALSE, FALSE, 0);
    // The guest panel's toggle goes in this bar, and its gap between songs starts as the shelf's
    // countdown.
    guestPanel_ = std::make_unique<GuestPanel>(party_, shelf_.list(), GTK_WINDOW(window_));
    guestPanel_->SetGapSeconds(shelf_.countdown());
    guestPanel_->onAddress = [this](const std::string& url) { shelf_.SetGuestUrl(url); };
    gtk_box_pack_start(GTK_BOX(bar), guestPanel_->toggle(), FALSE, FALSE, 0);

    store_ =
        gtk_list_store_new(kColumnCount, G_TYPE_UINT, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    tree_ = gtk_tree_view_new();
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(tree_), FALSE);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(tree_), TRUE);
    // Every row two lines high and every column of a set width, so that tens
    // of thousands of rows are laid out without measuring each of them.
    GtkCellRenderer* icon = gtk_cell_renderer_pixbuf_new();
    GtkTreeViewColumn* iconColumn =
        gtk_tree_view_column_new_with_attributes("", icon, "icon-name", kColumnIcon, nullptr);
    gtk_tree_view_column_set_sizing(iconColumn, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(iconColumn, 28);
    gtk_tree_view_append_column(GTK_TREE_VIEW(tree_), iconColumn);
    GtkCellRenderer* text = gtk_cell_renderer_text_new();
    g_object_set(text, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
    GtkTreeViewColumn* song =
        gtk_tree_view_column_new_with_attributes("Song", text, "markup", kColumnMarkup, nullptr);
    gtk_tree_view_column_set_sizing(song, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(song, 480);
    gtk_tree_view_column_set_expand(song, TRUE);
    gtk_tree_view_column_set_resizable(song, TRUE);
    gtk_tree_view_append_column(GTK_TREE_VIEW(tree_), song);
    GtkCellRenderer* file = gtk_cell_renderer_text_new();
    g_object_set(file, "foreground", "#777777", "ellipsize", PANGO_ELLIPSIZE_MIDDLE, nullptr);
    GtkTreeViewColumn* fileColumn =
        gtk_tree_view_column_new_with_attributes("File", file, "text", kColumnFile, nullptr);
    gtk_tree_view_column_set_sizing(fileColumn, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(fileColumn, 260);
    gtk_tree_view_column_set_resizable(fileColumn, TRUE);
    gtk_tree_view_column_set_min_width(fileColumn, 260);
    gtk_tree_view_append_column(GTK_TREE_VIEW(tree_), fileColumn);
    // Fixed-height mode needs every column to use fixed sizing, which each column above sets.
    gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(tree_), TRUE);
    g_signal_connect(
        tree_, "row-activated",
        G_CALLBACK(+[](GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*, gpointer self) {
          // The path arrives in the model the view shows, that is, the filter.
          static_cast<ShelfWindow*>(self)->PlayPath(path);
        }),
        this);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scroll), tree_);
    // The list, and the queue's panel beside it.
    GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_paned_pack1(GTK_PANED(paned), scroll, TRUE, FALSE);
    queuePanel_ = std::make_unique<QueuePanel>(party_, shelf_, GTK_WINDOW(window_));
    queuePanel_->onMessage = [this](const std::string& text) { Message(text); };
    // The queue panel is the right-hand pane, and it neither resizes nor shrinks with the window.
    gtk_paned_pack2(GTK_PANED(paned), queuePanel_->widget(), FALSE, FALSE);
    // The guests' page's address and QR code, under the queue.
    gtk_box_pack_end(GTK_BOX(queuePanel_->widget()), guestPanel_->widget(), FALSE, FALSE, 0);
    guestPanel_->onMessage = [this](const std::string& text) { Message(text); };
    // Turning the guests' page on also shows the queue panel.
    guestPanel_->onTurnedOn = [this] { queuePanel_->Reveal(); };
    gtk_box_pack_start(GTK_BOX(box), paned, TRUE, TRUE, 0);
    // Measured after the view is built, since the height is taken with tree_'s own style.
    FixRowHeight(text);

    GtkWidget* statusBar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(statusBar), 4);
    gtk_box_pack_end(GTK_BOX(box), statusBar, FALSE, FALSE, 0);
    spinner_ = gtk_spinner_new();
    gtk_box_pack_start(GTK_BOX(statusBar), spinner_, FALSE, FALSE, 0);
    status_ = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(status_), 0.0f);
    gtk_label_set_ellipsize(GTK_LABEL(status_), PANGO_ELLIPSIZE_END);
    gtk_box_pack_start(GTK_BOX(statusBar), status_, TRUE, TRUE, 0);
    progress_ = gtk_progress_bar_new();
    gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(progress_), TRUE);
    gtk_widget_set_size_request(progress_, 220, -1);
    gtk_box_pack_end(GTK_BOX(statusBar), progress_, FALSE, FALSE, 0);
  }

  // Every row as high as a song with titles: the first line in bold, the
  // others on a small line below, measured with the list's own font.
  void FixRowHeight(GtkCellRenderer* text) {
    // The sample markup is laid out once. Its natural height becomes the fixed height of every
    // row, and the markup is cleared again because each row sets its own.
    g_object_set(text, "markup", "<b>Title Ég</b>\n<small>Singer · Ég</small>", nullptr);
    gint minimum = 0, natural = 0;
    gtk_cell_renderer_get_preferred_height(text, tree_, &minimum, &natural);
    gtk_cell_renderer_set_fixed_size(text, -1, natural);
    g_object_set(text, "markup", "", nullptr);
  }

  // Typing anywhere filters; arrows and Enter stay with the list.
  static gboolean OnWindowKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    // Ctrl+Q comes first, then media keys, then Ctrl+Enter. These work wherever the focus is,
    // including in the search entry.
    auto* self = static_cast<ShelfWindow*>(data);
    if ((event->state & GDK_CONTROL_MASK) != 0 &&
        (event->keyval == GDK_KEY_q || event->keyval == GDK_KEY_Q)) {
      gtk_widget_destroy(self->window_);
      return TRUE;
    }
    // Media keys that reach the window itself (a desktop routes them through
    // the media controls instead).
    const struct {
      guint key;
      MprisService::Action action;
    } mediaKeys[] = {{GDK_KEY_AudioPlay, MprisService::Action::PlayPause},
                     {GDK_KEY_AudioPause, MprisService::Action::Pause},
                     {GDK_KEY_AudioNext, MprisService::Action::Next},
                     {GDK_KEY_AudioPrev, MprisService::Action::Previous},
                     {GDK_KEY_AudioStop, MprisService::Action::Stop}};
    for (const auto& media : mediaKeys) {
      if (event->keyval == media.key) {
        self->OnMedia(media.action);
        return TRUE;
      }
    }
    if ((event->state & GDK_CONTROL_MASK) != 0 &&
        (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter)) {
      self->AddSelectedToQueue();
      return TRUE;
    }
    // With the search entry focused, it handles every other key itself.
    if (gtk_widget_has_focus(self->search_)) return FALSE;
    if (event->keyval == GDK_KEY_Escape) {
      gtk_entry_set_text(GTK_ENTRY(self->search_), "");
      return TRUE;
    }
    // Other keys go to the search entry. It takes those that start or edit a search and leaves
    // arrows and Enter to the list.
    return gtk_search_entry_handle_event(GTK_SEARCH_ENTRY(self->search_),
                                         reinterpret_cast<GdkEvent*>(event));
  }

  static gboolean OnSearchKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<ShelfWindow*>(data);
    // Down or Page Down leaves the search for the list. When nothing is selected, the cursor first
    // goes to the first shown row.
    if (event->keyval == GDK_KEY_Down || event->keyval == GDK_KEY_Page_Down) {
      // Into the list, on the first song when none is selected.
      GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(self->tree_));
      if (gtk_tree_selection_count_selected_rows(selection) == 0) {
        GtkTreePath* first = gtk_tree_path_new_first();
        gtk_tree_view_set_cursor(GTK_TREE_VIEW(self->tree_), first, nullptr, FALSE);
        gtk_tree_path_free(first);
      }
      gtk_widget_grab_focus(self->tree_);
      return TRUE;
    }
    if (event->keyval == GDK_KEY_Escape) {
      gtk_entry_set_text(GTK_ENTRY(self->search_), "");
      return TRUE;
    }
    return FALSE;
  }

  void ChooseFolder() {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        "Open Folder", GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    // The chooser starts at the current list's first argument, when there is one.
    if (!shelf_.arguments().empty()) {
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), shelf_.arguments()[0].c_str());
    }
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      gchar* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      if (folder != nullptr) {
        OpenNew({folder}, false);
        g_free(folder);
      }
    }
    gtk_widget_destroy(dialog);
  }

  // Another list: every song of it shows, whatever was typed for the last one.
  void OpenNew(std::vector<std::string> arguments, bool playAll) {
    gtk_entry_set_text(GTK_ENTRY(search_), "");
    shelf_.SetFilter("");
    shelf_.Open(std::move(arguments), playAll);
  }

  // The model the view shows: the filter over the store.
  GtkTreeModel* ShownModel() { return gtk_tree_view_get_model(GTK_TREE_VIEW(tree_)); }

  void PlaySelected(bool firstWhenNone) {
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(tree_));
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    // A selected row plays. With none, firstWhenNone plays the first row shown, which is what
    // Enter in the search entry and the Play button ask for.
    if (gtk_tree_selection_get_selected(selection, &model, &iter)) {
      PlayIter(iter);
    } else if (firstWhenNone && ShownModel() != nullptr &&
               gtk_tree_model_get_iter_first(ShownModel(), &iter)) {
      PlayIter(iter);
    }
  }

  // The desktop's media controls and keys.
  void OnMedia(MprisService::Action action) {
    using Action = MprisService::Action;
    const bool running = shelf_.playerRunning();
    // With a player running, Play resumes and PlayPause toggles. Otherwise the queue plays when it
    // has songs and this process owns the party, and failing that the selected (or first shown)
    // song plays.
    switch (action) {
      case Action::Play:
      case Action::PlayPause:
        if (running) {
          shelf_.ControlPlayer(action == Action::Play ? host::kPlayerResume
                                                      : host::kPlayerTogglePause);
        } else if (!party_.queue().empty() && party_.owner()) {
          shelf_.PlayQueue();
        } else {
          PlaySelected(true);
        }
        break;
      case Action::Pause:
        shelf_.ControlPlayer(host::kPlayerPause);
        break;
      case Action::Next:
        shelf_.ControlPlayer(host::kPlayerNextSong);
        break;
      case Action::Previous:
        shelf_.ControlPlayer(host::kPlayerPreviousSong);
        break;
      case Action::Stop:
        shelf_.ControlPlayer(host::kPlayerStop);
        break;
      case Action::Raise:
        gtk_window_present_with_time(GTK_WINDOW(window_), PresentTime(window_));
        break;
    }
  }

  // The selected song (the first shown when none is selected) for a singer.
  void AddSelectedToQueue() {
    // Only the party's owner queues from here. Otherwise nothing happens.
    if (!party_.owner()) return;
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(tree_));
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    // Rows are iterators of the model shown (the filter), not of the store.
    if (!gtk_tree_selection_get_selected(selection, &model, &iter)) {
      model = ShownModel();
      if (model == nullptr || !gtk_tree_model_get_iter_first(model, &iter)) {
        Message("Select a song to queue.");
        return;
      }
    }
    guint index = 0;
    // The filter passes the store's columns through, so the index is read straight from the shown
    // model.
    gtk_tree_model_get(model, &iter, kColumnIndex, &index, -1);
    queuePanel_->AskToAdd(shelf_.list().at(index));
  }

  void PlayPath(GtkTreePath* path) {
    GtkTreeIter iter;
    if (ShownModel() != nullptr && gtk_tree_model_get_iter(ShownModel(), &iter, path))
      PlayIter(iter);
  }

  // A row of the model shown.
  void PlayIter(GtkTreeIter& iter) {
    guint index = 0;
    gtk_tree_model_get(ShownModel(), &iter, kColumnIndex, &index, -1);
    // Reset before Play, so a message raised while playing stays in the status bar instead of
    // "Playing …".
    messageShown_ = false;
    if (shelf_.Play(index) && !messageShown_) {
      gtk_label_set_text(GTK_LABEL(status_),
                         ("Playing " + Displayable(shelf_.list().at(index).fileName)).c_str());
    }
  }

  void FillStore() {
    // Row n always holds song n of the list, which StoredRow relies on. The playing song gets its
    // icon as the rows are made.
    gtk_list_store_clear(store_);
    const SongList& list = shelf_.list();
    for (std::size_t index = 0; index < list.size(); ++index) {
      const Song& song = list.at(index);
      gtk_list_store_insert_with_values(
          store_, nullptr, -1, kColumnIndex, static_cast<guint>(index), kColumnMarkup,
          SongMarkup(song).c_str(), kColumnFile, Displayable(song.fileName).c_str(), kColumnIcon,
          shelf_.playing() == index ? "media-playback-start" : nullptr, -1);
    }
    storedList_ = list.assignments();
  }

  static gboolean IsRowShown(GtkTreeModel* model, GtkTreeIter* iter, gpointer data) {
    guint index = 0;
    gtk_tree_model_get(model, iter, kColumnIndex, &index, -1);
    // Called by the filter for each store row, and it asks the list whether that song passes the
    // filter.
    return static_cast<ShelfWindow*>(data)->shelf_.list().IsShown(index);
  }

  // The store's row of a song: its index in the list.
  bool StoredRow(std::size_t index, GtkTreeIter& iter) {
    // False when the store was filled for another list, or when the index is past its last row.
    return storedList_ == shelf_.list().assignments() &&
           gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store_), &iter, nullptr,
                                         static_cast<gint>(index));
  }

  void Select(std::size_t index, bool scroll) {
    GtkTreeIter stored, shown;
    // Nothing is selected when the song is filtered out, since it then has no row in the shown
    // model.
    if (shown_ == nullptr || !shelf_.list().IsShown(index) || !StoredRow(index, stored) ||
        !gtk_tree_model_filter_convert_child_iter_to_iter(GTK_TREE_MODEL_FILTER(shown_), &shown,
                                                          &stored)) {
      return;
    }
    GtkTreePath* path = gtk_tree_model_get_path(shown_, &shown);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree_)), path);
    if (scroll) gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(tree_), path, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(path);
  }

  void ShowCounts() {
    // Nothing changes while songs are being collected, so "Looking for songs…" stays.
    if (shelf_.collecting()) return;
    const std::size_t all = shelf_.list().size();
    const std::size_t shown = shelf_.list().shown().size();
    std::string text;
    if (all == 0) {
      text = shelf_.arguments().empty()
                 ? "No songs. Open a folder of karaoke songs (.kar, .mid)."
                 : "No songs (.kar, .mid, .midi, .rmi) found here. Open another folder.";
    } else if (shown == all) {
      // Example: 1 song gives "1 song", and 12 shown of 300 gives "12 of 300 songs match".
      text = std::to_string(all) + (all == 1 ? " song" : " songs");
    } else {
      text = std::to_string(shown) + " of " + std::to_string(all) + " songs match";
    }
    gtk_label_set_text(GTK_LABEL(status_), text.c_str());
    UpdateTitle();
  }

  void UpdateTitle() {
    std::string title = "Songshelf";
    // Only a single argument names the window. For example, "music/party" gives "party —
    // Songshelf", while "music/" leaves an empty name and keeps "Songshelf".
    if (shelf_.arguments().size() == 1) {
      const std::string& path = shelf_.arguments()[0];
      const auto slash = path.find_last_of('/');
      const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
      if (!name.empty()) title = Displayable(name) + " — Songshelf";
    }
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  }

  // Declared first so it is built before the members that take it. Quitting it ends gtk_main.
  GLibLoop loop_{[] { gtk_main_quit(); }};
  HostPump pump_;
  ChildProcesses children_;
  TitleCache cache_;
  Party party_;
  Shelf shelf_;
  std::unique_ptr<QueuePanel> queuePanel_;
  std::unique_ptr<GuestPanel> guestPanel_;  // goes before the party and the shelf
  std::unique_ptr<MprisService> mpris_;
  std::size_t queueSize_ = 0;  // the queue's size at the last change
  struct Media {
    std::string title, singer, path;
  } media_;  // the song the media panel shows
  host::HWND instanceWindow_ = 0;
  GtkWidget* addToQueue_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* search_ = nullptr;
  GtkWidget* playAll_ = nullptr;
  GtkWidget* tree_ = nullptr;
  GtkWidget* spinner_ = nullptr;
  GtkWidget* status_ = nullptr;
  GtkWidget* progress_ = nullptr;
  GtkListStore* store_ = nullptr;
  GtkTreeModel* shown_ = nullptr;  // the filter over store_ that the view shows
  std::uint64_t storedList_ = 0;   // the list's assignments() when store_ was filled
  // The song whose row carries the play icon.
  std::optional<std::size_t> marked_;
  // True from a message until the next song played from the list.
  bool messageShown_ = false;
};

bool HasDisplay() {
  // A non-empty WAYLAND_DISPLAY or DISPLAY counts as a display.
  for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

// Returns 1 with error set when no display is available or GTK cannot open it.
int RunShelfWindow(const WindowStart& start, std::string& error) {
  if (!HasDisplay()) {
    error = "no display (DISPLAY is not set); songshelf --no-window plays without one";
    return 1;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    error = "cannot open the display";
    return 1;
  }
  int status = 0;
  {
    // The block destroys the window, and everything it owns, before the status is returned.
    ShelfWindow window(start);
    status = window.Run(start);
  }
  return status;
}

}  // namespace songshelf
