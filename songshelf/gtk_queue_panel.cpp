// The party queue's panel in GTK 3 (with gtk_shelf_window.cpp, the files of
// songshelf that include GTK).

#include "songshelf/gtk_queue_panel.h"

#include <algorithm>
#include <ctime>

#include "host/atomic_file.h"

namespace songshelf {
namespace {

// Columns of the queue's store: the entry's id, used to find its QueueEntry again, the two-line
// singer and title markup, and the "~HH:MM" start text. kColumnCount is the column count given to
// gtk_list_store_new.
enum Column { kColumnId, kColumnMarkup, kColumnStart, kColumnCount };

// Invalid UTF-8 is repaired first and then <, > and & are escaped, so a singer's name or a title
// cannot break the Pango markup of a row or label. The copy into out is taken before both GLib
// strings are freed.
std::string Escaped(const std::string& text) {
  gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  gchar* escaped = g_markup_escape_text(valid, -1);
  std::string out = escaped;
  g_free(escaped);
  g_free(valid);
  return out;
}

// Local hours and minutes of a Unix time. When localtime_r fails it returns "", so the row shows
// only "~". Sixteen bytes is ample room for "HH:MM".
std::string ClockTime(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (::localtime_r(&time, &parts) == nullptr) return {};
  char text[16];
  std::strftime(text, sizeof text, "%H:%M", &parts);
  return text;
}

// The button is connected swapped, so the callback's first argument is self and the callbacks can
// take a QueuePanel* directly.
void AddButton(GtkWidget* box, const char* label, const char* tip, GCallback callback,
               gpointer self) {
  GtkWidget* button = gtk_button_new_with_mnemonic(label);
  gtk_widget_set_tooltip_text(button, tip);
  g_signal_connect_swapped(button, "clicked", callback, self);
  gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
}

}  // namespace

// The timer's data is this, so clock_ keeps its source id for the destructor to remove. The timer
// lets the estimated starts follow the clock even when the queue does not change. The first
// Refresh fills the list right away instead of 30 seconds later.
QueuePanel::QueuePanel(Party& party, Shelf& shelf, GtkWindow* window)
    : party_(party), shelf_(shelf), window_(window) {
  Build();
  clock_ = g_timeout_add_seconds(
      30,
      [](gpointer self) -> gboolean {
        static_cast<QueuePanel*>(self)->Refresh();
        return G_SOURCE_CONTINUE;
      },
      this);
  Refresh();
}

// The source is removed before the panel goes away, so the timer cannot call Refresh on a
// destroyed object.
QueuePanel::~QueuePanel() {
  if (clock_ != 0) g_source_remove(clock_);
}

// Header, now-singing label, list and buttons are stacked, and only the list grows with the panel.
void QueuePanel::Build() {
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(box_), 6);
  gtk_widget_set_no_show_all(box_, TRUE);
  gtk_box_pack_start(GTK_BOX(box_), BuildHeader(), FALSE, FALSE, 0);
  nowSinging_ = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(nowSinging_), 0.0f);
  gtk_label_set_ellipsize(GTK_LABEL(nowSinging_), PANGO_ELLIPSIZE_END);
  gtk_box_pack_start(GTK_BOX(box_), nowSinging_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box_), BuildList(), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box_), BuildButtons(), FALSE, FALSE, 0);
  // no_show_all keeps the panel hidden when the window shows everything; its
  // own children show now, and the panel itself when Reveal is called.
  gtk_widget_set_no_show_all(box_, FALSE);
  // gtk_container_get_children returns a new list that does not own the widgets, so only the list
  // itself is freed.
  GList* children = gtk_container_get_children(GTK_CONTAINER(box_));
  for (GList* child = children; child != nullptr; child = child->next)
    gtk_widget_show_all(GTK_WIDGET(child->data));
  g_list_free(children);
  // Set again, so the window's gtk_widget_show_all in Run passes over the panel. Only Reveal
  // clears the flag and shows the panel.
  gtk_widget_set_no_show_all(box_, TRUE);
}

// The result is a column of two rows. The first holds the title, "Play queue" and the hide button;
// the second holds the "Fair turns" switch and the countdown. pack_end places each later widget
// left of the earlier ones, so the settings row reads "Next up for [n] s".
GtkWidget* QueuePanel::BuildHeader() {
  GtkWidget* header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget* title = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(title), "<b>Queue</b>");
  gtk_box_pack_start(GTK_BOX(header), title, FALSE, FALSE, 0);

  GtkWidget* play = gtk_button_new_with_mnemonic("Play _queue");
  gtk_widget_set_tooltip_text(play, "Play the queue from its first song");
  g_signal_connect_swapped(play, "clicked",
                           G_CALLBACK(+[](QueuePanel* self) { self->shelf_.PlayQueue(); }), this);
  gtk_box_pack_end(GTK_BOX(header), play, FALSE, FALSE, 0);

  GtkWidget* hide = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(hide, "Hide the queue (it is kept)");
  gtk_button_set_relief(GTK_BUTTON(hide), GTK_RELIEF_NONE);
  // Only the box hides. The queue in party_ is untouched, and Reveal shows it again.
  g_signal_connect_swapped(hide, "clicked", G_CALLBACK(gtk_widget_hide), box_);
  gtk_box_pack_end(GTK_BOX(header), hide, FALSE, FALSE, 0);

  GtkWidget* settings = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_box_pack_start(GTK_BOX(column), header, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), settings, FALSE, FALSE, 0);

  rotation_ = gtk_switch_new();
  gtk_switch_set_active(GTK_SWITCH(rotation_), party_.queue().rotation());
  gtk_widget_set_tooltip_text(rotation_,
                              "On: every singer sings once a round, in the order they joined. "
                              "Off: first come, first served.");
  // The queue is set to the switch's state on every change of "active", including the change
  // Refresh makes to match the queue.
  g_signal_connect(
      rotation_, "notify::active", G_CALLBACK(+[](GtkSwitch* s, GParamSpec*, gpointer self) {
        static_cast<QueuePanel*>(self)->party_.queue().SetRotation(gtk_switch_get_active(s));
      }),
      this);
  gtk_box_pack_start(GTK_BOX(settings), gtk_label_new("Fair turns"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(settings), rotation_, FALSE, FALSE, 0);

  // The range runs from 0 to kMaxCountdownSeconds in whole seconds. The value is set before
  // "value-changed" is connected, so building the panel stores nothing.
  countdown_ = gtk_spin_button_new_with_range(0, kMaxCountdownSeconds, 1);
  gtk_entry_set_width_chars(GTK_ENTRY(countdown_), 3);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(countdown_), shelf_.countdown());
  gtk_widget_set_tooltip_text(countdown_,
                              "Seconds the player shows who sings next before the song starts");
  // Each change reaches the shelf, for the next hand-over, and the stored setting, which the
  // window reads when no countdown is given at start. It also triggers a Refresh, because the
  // estimated starts include the countdown.
  g_signal_connect(countdown_, "value-changed", G_CALLBACK(+[](GtkSpinButton* spin, gpointer data) {
                     auto* self = static_cast<QueuePanel*>(data);
                     const int seconds = gtk_spin_button_get_value_as_int(spin);
                     self->shelf_.SetCountdown(seconds);
                     StoreQueueCountdown(seconds);
                     self->Refresh();
                   }),
                   this);
  gtk_box_pack_end(GTK_BOX(settings), gtk_label_new("s"), FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(settings), countdown_, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(settings), gtk_label_new("Next up for"), FALSE, FALSE, 0);
  return column;
}

GtkWidget* QueuePanel::BuildList() {
  store_ = gtk_list_store_new(kColumnCount, G_TYPE_UINT64, G_TYPE_STRING, G_TYPE_STRING);
  tree_ = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store_));
  // The view keeps its own reference, so dropping this one leaves tree_ as the store's owner.
  // store_ stays valid as long as tree_ lives.
  g_object_unref(store_);  // the view holds it
  gtk_tree_view_set_reorderable(GTK_TREE_VIEW(tree_), TRUE);
  gtk_tree_view_set_enable_search(GTK_TREE_VIEW(tree_), FALSE);
  GtkCellRenderer* text = gtk_cell_renderer_text_new();
  g_object_set(text, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  GtkTreeViewColumn* song = gtk_tree_view_column_new_with_attributes(
      "Singer and song", text, "markup", kColumnMarkup, nullptr);
  gtk_tree_view_column_set_expand(song, TRUE);
  gtk_tree_view_append_column(GTK_TREE_VIEW(tree_), song);
  GtkCellRenderer* start = gtk_cell_renderer_text_new();
  g_object_set(start, "foreground", "#777777", nullptr);
  gtk_tree_view_append_column(
      GTK_TREE_VIEW(tree_),
      gtk_tree_view_column_new_with_attributes("Starts", start, "text", kColumnStart, nullptr));
  // A drag ends with the row taken out of its old place: the order is read then.
  g_signal_connect_swapped(store_, "row-deleted", G_CALLBACK(+[](QueuePanel* self) {
                             // Clearing the store in Refresh also emits "row-deleted" once per
                             // row. refreshing_ keeps those signals from being read as a drag.
                             if (!self->refreshing_) self->OnRowsReordered();
                           }),
                           this);
  g_signal_connect(tree_, "key-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
                     // Only Delete is taken: it removes the selected entry. Every other key goes
                     // on to the view.
                     if (event->keyval != GDK_KEY_Delete) return FALSE;
                     static_cast<QueuePanel*>(self)->RemoveSelected();
                     return TRUE;
                   }),
                   this);
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  // The list never scrolls sideways, so long names are ellipsized within this width.
  gtk_widget_set_size_request(scroll, 320, -1);
  gtk_container_add(GTK_CONTAINER(scroll), tree_);
  return scroll;
}

GtkWidget* QueuePanel::BuildButtons() {
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  AddButton(buttons, "Play _next", "Move the selected song to the top",
            G_CALLBACK(+[](QueuePanel* self) { self->PlayNextSelected(); }), this);
  AddButton(buttons, "_Remove", "Take the selected song out of the queue (Delete)",
            G_CALLBACK(+[](QueuePanel* self) { self->RemoveSelected(); }), this);

  GtkWidget* menu = gtk_menu_new();
  // Each action is a captureless lambda stored as a plain function pointer. It matches the swapped
  // "activate" connection, which passes this as the first argument.
  const struct {
    const char* label;
    void (*action)(QueuePanel*);
  } items[] = {
      {"Rename singer…", [](QueuePanel* self) { self->RenameSinger(); }},
      {"Remove singer and their songs", [](QueuePanel* self) { self->RemoveSinger(); }},
      {"History ▸ Export CSV…", [](QueuePanel* self) { self->ExportHistory(); }},
  };
  for (const auto& item : items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.label);
    g_signal_connect_swapped(entry, "activate", G_CALLBACK(item.action), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  // The popup menu is not inside box_, so showing the panel would not show its items.
  gtk_widget_show_all(menu);
  GtkWidget* more = gtk_menu_button_new();
  gtk_button_set_label(GTK_BUTTON(more), "Singers and history");
  gtk_menu_button_set_popup(GTK_MENU_BUTTON(more), menu);
  gtk_box_pack_end(GTK_BOX(buttons), more, FALSE, FALSE, 0);
  return buttons;
}

// Clearing no_show_all lets later show_all calls reach the panel too.
void QueuePanel::Reveal() {
  gtk_widget_set_no_show_all(box_, FALSE);
  gtk_widget_show(box_);
}

// The store is rebuilt from queue.Order() on each call. The selection would be lost with the old
// rows, so the selected id is read first and its row is selected again.
void QueuePanel::Refresh() {
  SingerQueue& queue = party_.queue();
  // The switch follows the queue's setting only when the two disagree.
  if (gtk_switch_get_active(GTK_SWITCH(rotation_)) != queue.rotation())
    gtk_switch_set_active(GTK_SWITCH(rotation_), queue.rotation());

  const std::int64_t now = std::time(nullptr);
  const auto& singing = queue.nowSinging();
  std::int64_t endsAt = now;
  if (singing) {
    // The song's length is rounded up to whole seconds: a lengthMs of 185001 gives (185001 + 999)
    // / 1000 = 186, so it ends 186 s after startedAt. When nobody sings, endsAt stays at now.
    endsAt = singing->startedAt + (singing->entry.lengthMs + 999) / 1000;
    gtk_label_set_markup(GTK_LABEL(nowSinging_),
                         ("Now singing: <b>" + Escaped(singing->entry.singer) + "</b> — " +
                          Escaped(singing->entry.title))
                             .c_str());
  } else {
    // set_text also turns markup parsing off again for the label.
    gtk_label_set_text(
        GTK_LABEL(nowSinging_),
        queue.empty() ? "The queue is empty: add songs with Ctrl+Enter." : "Nobody is singing.");
  }

  std::uint64_t selected = 0;
  std::string ignored;
  // Only the id is used here. It stays 0 when no row is selected.
  SelectedEntry(selected, ignored);
  const std::vector<QueueEntry> order = queue.Order();
  // starts is read by the same index as order, one estimated time per queued entry.
  const std::vector<std::int64_t> starts = queue.EstimatedStarts(now, endsAt, shelf_.countdown());
  refreshing_ = true;
  gtk_list_store_clear(store_);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const QueueEntry& entry = order[i];
    const std::string markup = "<b>" + Escaped(entry.singer) + "</b>\n" + Escaped(entry.title);
    GtkTreeIter iter;
    // Position -1 appends, and all three columns are set in one call.
    gtk_list_store_insert_with_values(store_, &iter, -1, kColumnId, static_cast<guint64>(entry.id),
                                      kColumnMarkup, markup.c_str(), kColumnStart,
                                      ("~" + ClockTime(starts[i])).c_str(), -1);
    // The row with the previously selected id is selected again, so a selection survives the
    // 30-second timer and queue changes.
    if (entry.id == selected)
      gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree_)), &iter);
  }
  refreshing_ = false;
}

// The panel shows before the dialog asks. A cancelled or empty name queues nothing. On failure
// AddSong's error text is shown. On success its value is the new entry's id, and the singer's name
// in the message comes from that entry.
void QueuePanel::AskToAdd(const Song& song) {
  Reveal();
  const std::string singer =
      AskText("Add to queue", "Who sings “" + song.fileName + "”?", "", true);
  if (singer.empty()) return;
  const auto added = party_.AddSong(singer, song.path);
  if (!added) {
    Say("Not queued: " + added.error());
    return;
  }
  Say("Queued for " + party_.queue().Find(*added)->singer + ": " + song.fileName);
}

// Ids in the store's present row order, top to bottom. After a drag, this is the order the user
// made.
std::vector<std::uint64_t> QueuePanel::IdsShown() const {
  std::vector<std::uint64_t> ids;
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store_), &iter); more;
       more = gtk_tree_model_iter_next(GTK_TREE_MODEL(store_), &iter)) {
    guint64 id = 0;
    gtk_tree_model_get(GTK_TREE_MODEL(store_), &iter, kColumnId, &id, -1);
    ids.push_back(id);
  }
  return ids;
}

// Returns false when no row is selected, or when the row's id is no longer in the queue. In the
// latter case id has still been written.
bool QueuePanel::SelectedEntry(std::uint64_t& id, std::string& singer) const {
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree_)), &model,
                                       &iter))
    return false;
  guint64 value = 0;
  gtk_tree_model_get(model, &iter, kColumnId, &value, -1);
  id = value;
  const QueueEntry* entry = party_.queue().Find(id);
  if (entry == nullptr) return false;
  singer = entry->singer;
  return true;
}

// The row moved by the drag is the one whose removal makes the old and new
// orders the same.
void QueuePanel::OnRowsReordered() {
  // Example: the queue is [7, 8, 9] and 9 is dragged to the top, so shown is [9, 7, 8]. The rows
  // differ at i = 0. Taking out 9 leaves [7, 8] in both lists, so 9 moved to position 0. Dragging
  // 7 to the end gives [8, 9, 7]: taking out 8 leaves [9, 7] against [7, 9], but taking out 7
  // matches, so 7 moves to position 2.
  const std::vector<std::uint64_t> shown = IdsShown();
  std::vector<std::uint64_t> before;
  for (const QueueEntry& entry : party_.queue().Order()) before.push_back(entry.id);
  if (shown.size() != before.size()) return;  // mid-drag: the row is in twice or not yet out
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == before[i]) continue;
    for (const std::uint64_t moved : {shown[i], before[i]}) {
      std::vector<std::uint64_t> a = shown, b = before;
      std::erase(a, moved);
      std::erase(b, moved);
      if (a != b) continue;
      // The moved id's index in the new order is the position handed to MoveTo.
      const auto at = std::find(shown.begin(), shown.end(), moved) - shown.begin();
      // Carried out once the drag is over: the move refills the store, which
      // is not done inside the store's own signal.
      struct Move {
        QueuePanel* panel;
        std::uint64_t id;
        std::size_t position;
      };
      // Move lives on the heap because the idle callback runs after this method returns. The
      // callback deletes it and returns G_SOURCE_REMOVE, so it runs once.
      g_idle_add(
          [](gpointer data) -> gboolean {
            const auto* move = static_cast<Move*>(data);
            move->panel->party_.queue().MoveTo(move->id, move->position);
            delete move;
            return G_SOURCE_REMOVE;
          },
          new Move{this, moved, static_cast<std::size_t>(at)});
      return;
    }
    // When neither id explains the first difference, more than one row changed place and nothing
    // is moved. The store keeps the dragged order until the next Refresh, at the latest on the
    // 30-second timer.
    break;
  }
}

void QueuePanel::PlayNextSelected() {
  std::uint64_t id = 0;
  std::string singer;
  // With nothing selected, nothing happens.
  if (SelectedEntry(id, singer)) party_.queue().PlayNext(id);
}

void QueuePanel::RemoveSelected() {
  std::uint64_t id = 0;
  std::string singer;
  if (SelectedEntry(id, singer)) party_.queue().Remove(id);
}

void QueuePanel::RenameSinger() {
  std::uint64_t id = 0;
  std::string singer;
  if (!SelectedEntry(id, singer)) {
    Say("Select one of the singer's songs first.");
    return;
  }
  // The field starts with the current name and offers no completion. An empty answer keeps the
  // name, and a refusal is shown with its reason.
  const std::string name = AskText("Rename singer", "New name for " + singer + ":", singer, false);
  if (name.empty()) return;
  const auto renamed = party_.queue().RenameSinger(singer, name);
  if (!renamed) Say("Not renamed: " + renamed.error());
}

void QueuePanel::RemoveSinger() {
  std::uint64_t id = 0;
  std::string singer;
  if (!SelectedEntry(id, singer)) {
    Say("Select one of the singer's songs first.");
    return;
  }
  // The name is passed as a %s argument, so it is never read as the format. gtk_dialog_run blocks
  // in a nested loop until the user answers.
  GtkWidget* ask =
      gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL,
                             "Remove %s and all their songs?", singer.c_str());
  const bool yes = gtk_dialog_run(GTK_DIALOG(ask)) == GTK_RESPONSE_OK;
  gtk_widget_destroy(ask);
  if (yes) party_.queue().RemoveSinger(singer);
}

void QueuePanel::ExportHistory() {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      "Export History", window_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
      "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  // With overwrite confirmation on, the chooser asks before replacing an existing file. The file
  // is then written whole through host::WriteFileAtomically with mode 0644.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "karaoke-history.csv");
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // If the chooser gives no local file name, nothing is written.
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      const bool written =
          host::WriteFileAtomically(file, HistoryCsv(party_.queue().history()), 0644);
      Say(written ? "History written to " + std::string(file)
                  : "Cannot write the history to " + std::string(file));
      g_free(file);
    }
  }
  gtk_widget_destroy(dialog);
}

// A small dialog with one text field; "" when cancelled.
std::string QueuePanel::AskText(const std::string& title, const std::string& prompt,
                                const std::string& initial, bool complete) {
  // The dialog is modal and is destroyed with the parent window. OK is the default response, and
  // the entry's activates-default makes Enter answer OK.
  GtkWidget* dialog = gtk_dialog_new_with_buttons(
      title.c_str(), window_,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), "_Cancel",
      GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  g_signal_connect(dialog, "key-press-event",
                   G_CALLBACK(+[](GtkWidget* self, GdkEventKey* event, gpointer) -> gboolean {
                     // Ctrl+Q in the dialog answers Cancel, so AskText returns "". Other keys go
                     // on to the dialog.
                     if ((event->state & GDK_CONTROL_MASK) == 0 ||
                         (event->keyval != GDK_KEY_q && event->keyval != GDK_KEY_Q))
                       return FALSE;
                     gtk_dialog_response(GTK_DIALOG(self), GTK_RESPONSE_CANCEL);
                     return TRUE;
                   }),
                   nullptr);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(area), 12);
  gtk_box_set_spacing(GTK_BOX(area), 6);
  GtkWidget* label = gtk_label_new(prompt.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 0);
  GtkWidget* entry = gtk_entry_new();
  // The entry accepts at most kMaxSingerCharacters characters.
  gtk_entry_set_max_length(GTK_ENTRY(entry), static_cast<gint>(kMaxSingerCharacters));
  gtk_entry_set_text(GTK_ENTRY(entry), initial.c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  if (complete) {
    GtkListStore* names = gtk_list_store_new(1, G_TYPE_STRING);
    // When asked, names come from the queue's SingerNames and complete inline after one typed
    // character.
    for (const std::string& name : party_.queue().SingerNames())
      gtk_list_store_insert_with_values(names, nullptr, -1, 0, name.c_str(), -1);
    GtkEntryCompletion* completion = gtk_entry_completion_new();
    gtk_entry_completion_set_model(completion, GTK_TREE_MODEL(names));
    gtk_entry_completion_set_text_column(completion, 0);
    gtk_entry_completion_set_inline_completion(completion, TRUE);
    gtk_entry_completion_set_minimum_key_length(completion, 1);
    gtk_entry_set_completion(GTK_ENTRY(entry), completion);
    // The entry holds the completion and the completion holds the model, so both references can be
    // dropped here.
    g_object_unref(completion);
    g_object_unref(names);
  }
  gtk_box_pack_start(GTK_BOX(area), entry, FALSE, FALSE, 0);
  gtk_widget_show_all(dialog);
  std::string text;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK)
    text = gtk_entry_get_text(GTK_ENTRY(entry));
  gtk_widget_destroy(dialog);
  return text;
}

void QueuePanel::Say(const std::string& text) {
  // Messages are dropped while no onMessage is set. The window routes them to its status bar.
  if (onMessage) onMessage(text);
}

}  // namespace songshelf
