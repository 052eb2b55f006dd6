// The Setup window in GTK 3: the one file of the program that includes GTK.

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdlib>
#include <vector>

#include "host/module.h"
#include "host/window.h"
#include "resources/resources.h"
#include "setup/setup_view.h"

namespace setup {
namespace {

constexpr int kBuiltInIconId = 101;
// Object-data key under which each command control stores its command id, so the single OnCommand
// handler serves every button, the Enter key in the path entry and the Exit menu item.
constexpr const char* kCommandKey = "melodeck-command";

// A GTK pattern for a filter's pattern: "*.*" means every file (a name
// without a dot included), and letters match either case, so "*.gif" also
// takes "BACKGROUND.GIF".
std::string GtkPattern(const std::string& pattern) {
  if (pattern == "*.*") return "*";
  std::string result;
  // Each ASCII letter becomes a bracket class of both cases, so "*.gif" becomes "*.[gG][iI][fF]";
  // dots, stars and bytes above 0x7F are copied unchanged.
  for (const char c : pattern) {
    if (g_ascii_isalpha(c)) {
      result += '[';
      result += g_ascii_tolower(c);
      result += g_ascii_toupper(c);
      result += ']';
    } else {
      result += c;
    }
  }
  return result;
}

// The icon beside the data (the build copies it there), else the built-in one.
GdkPixbuf* LoadIcon() {
  const std::string path = host::DataFolder() + "/melodeck.png";
  // Load errors are dropped, so a missing or unreadable file just falls through to the built-in
  // bytes.
  if (GdkPixbuf* icon = gdk_pixbuf_new_from_file(path.c_str(), nullptr)) return icon;
  const auto bytes = resources::Find("GIF", kBuiltInIconId);
  if (bytes.empty()) return nullptr;
  // The format is named up front, so the loader does not have to guess it from the bytes.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("gif", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* icon = nullptr;
  // The pixbuf is only complete once both the write and the close succeed.
  if (gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    icon = gdk_pixbuf_loader_get_pixbuf(loader);
    // The pixbuf belongs to the loader, so a reference of its own is taken before the loader is
    // released; the caller then owns that one reference.
    if (icon != nullptr) g_object_ref(icon);
  } else {
    // After a failed write the loader is still closed before it is released; the result of this
    // close is ignored.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return icon;
}

// The time stamp that lets a window manager's focus-stealing prevention see a
// request that came from another program as a fresh one.
guint32 PresentTime(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  // Only an X11 window has a server time; on any other backend GDK_CURRENT_TIME is returned.
  if (gdkWindow != nullptr && GDK_IS_X11_WINDOW(gdkWindow))
    return gdk_x11_get_server_time(gdkWindow);
#else
  (void)window;
#endif
  return GDK_CURRENT_TIME;
}

// The display the environment names, Wayland's first as GTK tries it first.
std::string DisplayName() {
  // Returns the first variable that is set and not empty, or an empty string when neither is;
  // CreateSetupView picks its error text from that.
  for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// The Setup view as a GTK window, built once in the constructor, hidden when Run ends and
// destroyed with the view. Every control's command goes through SendCommand to the dialog, and
// Run's loop ends as soon as the dialog reports an end other than Open.
class GtkSetupView final : public SetupView {
 public:
  GtkSetupView() { Build(); }
  ~GtkSetupView() override {
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }
  GtkSetupView(const GtkSetupView&) = delete;
  GtkSetupView& operator=(const GtkSetupView&) = delete;

  std::string PathText() const override { return gtk_entry_get_text(GTK_ENTRY(path_)); }
  void SetPathText(std::string_view text) override {
    // A string_view need not end in a NUL, so it is copied before GTK reads it.
    gtk_entry_set_text(GTK_ENTRY(path_), std::string(text).c_str());
    // The end of a long path is the file's name: show that part.
    gtk_editable_set_position(GTK_EDITABLE(path_), -1);
  }
  void SetTuneText(std::string_view text) override {
    gtk_label_set_text(GTK_LABEL(tune_), std::string(text).c_str());
  }
  OpenFileResult ChooseFile(const OpenFileRequest& request) override;
  void ShowMessage(std::string_view text) override;
  LyricsChoice Lyrics() const override;
  void SetLyrics(const LyricsChoice& choice) override;

  void Run(SetupDialog& dialog) override;
  void Present() override;
  void SendCommand(int id) override;

 private:
  void Build();
  GtkWidget* BuildMenuBar();
  GtkWidget* BuildLyricsRow();
  GtkWidget* CommandButton(const char* label, int id);
  void SetStartFile(GtkFileChooser* chooser, const std::string& file);

  static void OnCommand(GtkWidget* widget, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnPump(gpointer self);

  // The window owns every widget under it; the other widget pointers are borrowed and valid as
  // long as it lives.
  GtkWidget* window_ = nullptr;
  GtkWidget* path_ = nullptr;
  GtkWidget* tune_ = nullptr;
  GtkWidget* look_ = nullptr;   // "classic" / "smooth"
  GtkWidget* font_ = nullptr;   // a font family chooser
  GtkWidget* lines_ = nullptr;  // 4..10
  GtkFileChooserNative* chooser_ = nullptr;  // while Browse waits for the user
  SetupDialog* dialog_ = nullptr;            // during Run
  GMainLoop* loop_ = nullptr;                // during Run
};

void GtkSetupView::Build() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "Setup");
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  if (GdkPixbuf* icon = LoadIcon()) {
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    // The window holds its own reference, so the one LoadIcon returned is dropped here.
    g_object_unref(icon);
  }
  // Closing from the title bar becomes the Exit command, and OnDelete returns TRUE so GTK does not
  // destroy the window itself.
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);

  GtkWidget* grid = gtk_grid_new();
  gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
  gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);

  GtkWidget* caption = gtk_label_new_with_mnemonic("_Background picture:");
  gtk_label_set_xalign(GTK_LABEL(caption), 0.0f);
  // Grid rows: 0 caption, 1 path and Browse, 2 tune, 3 lyrics, 4 Done; the full-width rows span
  // both columns.
  gtk_grid_attach(GTK_GRID(grid), caption, 0, 0, 2, 1);

  path_ = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(path_), 40);
  // Longer text would be saved cut short, so it cannot be typed.
  gtk_entry_set_max_length(GTK_ENTRY(path_), static_cast<gint>(kMaxPathCharacters));
  gtk_widget_set_hexpand(path_, TRUE);
  // The entry carries IDOK, so pressing Enter in it does the same as Done.
  g_object_set_data(G_OBJECT(path_), kCommandKey, GINT_TO_POINTER(IDOK));
  g_signal_connect(path_, "activate", G_CALLBACK(OnCommand), this);  // Enter
  gtk_label_set_mnemonic_widget(GTK_LABEL(caption), path_);
  gtk_grid_attach(GTK_GRID(grid), path_, 0, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), CommandButton("B_rowse", IDC_BROWSE), 1, 1, 1, 1);

  // The tune text keeps the width of its widest value, "Tune: -12", so the
  // arrows beside it stay where they are.
  tune_ = gtk_label_new(SetupDialog::TuneText(0).c_str());
  gtk_label_set_xalign(GTK_LABEL(tune_), 0.0f);
  gtk_label_set_width_chars(GTK_LABEL(tune_), 10);
  GtkWidget* tuneRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_container_add(GTK_CONTAINER(tuneRow), tune_);
  GtkWidget* arrows = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  // Homogeneous, so the two arrow buttons get equal widths.
  gtk_box_set_homogeneous(GTK_BOX(arrows), TRUE);
  gtk_container_add(GTK_CONTAINER(arrows), CommandButton("<-", IDC_TUNE_DOWN));
  gtk_container_add(GTK_CONTAINER(arrows), CommandButton("->", IDC_TUNE_UP));
  gtk_container_add(GTK_CONTAINER(tuneRow), arrows);
  gtk_grid_attach(GTK_GRID(grid), tuneRow, 0, 2, 2, 1);

  gtk_grid_attach(GTK_GRID(grid), BuildLyricsRow(), 0, 3, 2, 1);

  GtkWidget* done = CommandButton("_Done", IDOK);
  gtk_widget_set_halign(done, GTK_ALIGN_END);
  gtk_widget_set_margin_top(done, 4);
  gtk_grid_attach(GTK_GRID(grid), done, 0, 4, 2, 1);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // BuildMenuBar needs window_ to exist already, because it attaches its accelerator group to the
  // window.
  gtk_box_pack_start(GTK_BOX(column), BuildMenuBar(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), grid, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), column);
}

// "Lyrics: [classic|smooth]  Font: [DejaVu Sans]  Lines: [6]".
GtkWidget* GtkSetupView::BuildLyricsRow() {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* caption = gtk_label_new_with_mnemonic("_Lyrics:");
  look_ = gtk_combo_box_text_new();
  // Index 0 is classic and index 1 is smooth; Lyrics and SetLyrics depend on that order.
  gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(look_), "classic", "classic");
  gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(look_), "smooth", "smooth");
  gtk_combo_box_set_active(GTK_COMBO_BOX(look_), 0);
  gtk_label_set_mnemonic_widget(GTK_LABEL(caption), look_);
  gtk_container_add(GTK_CONTAINER(row), caption);
  gtk_container_add(GTK_CONTAINER(row), look_);

  GtkWidget* fontCaption = gtk_label_new_with_mnemonic("_Font:");
  font_ = gtk_font_button_new();
  // Only the family is chosen: the smooth look draws bold at its own size.
  gtk_font_chooser_set_level(GTK_FONT_CHOOSER(font_), GTK_FONT_CHOOSER_LEVEL_FAMILY);
  gtk_font_button_set_show_size(GTK_FONT_BUTTON(font_), FALSE);
  gtk_label_set_mnemonic_widget(GTK_LABEL(fontCaption), font_);
  gtk_container_add(GTK_CONTAINER(row), fontCaption);
  gtk_container_add(GTK_CONTAINER(row), font_);

  GtkWidget* linesCaption = gtk_label_new_with_mnemonic("L_ines:");
  lines_ = gtk_spin_button_new_with_range(kLyricsLinesMin, kLyricsLinesMax, 1);
  gtk_label_set_mnemonic_widget(GTK_LABEL(linesCaption), lines_);
  gtk_container_add(GTK_CONTAINER(row), linesCaption);
  gtk_container_add(GTK_CONTAINER(row), lines_);
  return row;
}

LyricsChoice GtkSetupView::Lyrics() const {
  LyricsChoice choice;
  // Any index other than 1, including -1 when nothing is active, reads as classic.
  choice.smooth = gtk_combo_box_get_active(GTK_COMBO_BOX(look_)) == 1;
  if (gchar* font = gtk_font_chooser_get_font(GTK_FONT_CHOOSER(font_))) {
    // "DejaVu Sans 12": the family is what comes before the size.
    std::string name = font;
    g_free(font);
    // "DejaVu Sans 12" ends in digits after its last space, so it becomes "DejaVu Sans"; "DejaVu
    // Sans" alone keeps "Sans", because those letters are not digits or dots.
    const std::size_t space = name.rfind(' ');
    if (space != std::string::npos &&
        name.find_first_not_of("0123456789.", space + 1) == std::string::npos) {
      name.resize(space);
    }
    // An empty result leaves choice.font at its default.
    if (!name.empty()) choice.font = name;
  }
  choice.lines = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(lines_));
  return choice;
}

void GtkSetupView::SetLyrics(const LyricsChoice& choice) {
  gtk_combo_box_set_active(GTK_COMBO_BOX(look_), choice.smooth ? 1 : 0);
  gtk_font_chooser_set_font(GTK_FONT_CHOOSER(font_), choice.font.c_str());
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(lines_), choice.lines);
}

GtkWidget* GtkSetupView::BuildMenuBar() {
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window_), accelerators);

  GtkWidget* exit = gtk_menu_item_new_with_mnemonic("E_xit");
  // Ctrl+Q activates Exit, which sends the same IDM_EXIT command as closing the window.
  gtk_widget_add_accelerator(exit, "activate", accelerators, GDK_KEY_q, GDK_CONTROL_MASK,
                             GTK_ACCEL_VISIBLE);
  g_object_set_data(G_OBJECT(exit), kCommandKey, GINT_TO_POINTER(IDM_EXIT));
  g_signal_connect(exit, "activate", G_CALLBACK(OnCommand), this);
  g_object_unref(accelerators);  // the window holds it

  GtkWidget* fileMenu = gtk_menu_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(fileMenu), exit);
  GtkWidget* file = gtk_menu_item_new_with_mnemonic("_File");
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(file), fileMenu);
  GtkWidget* bar = gtk_menu_bar_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), file);
  return bar;
}

GtkWidget* GtkSetupView::CommandButton(const char* label, int id) {
  GtkWidget* button = gtk_button_new_with_mnemonic(label);
  // The id is stored on the widget and the view is passed as callback data, so OnCommand can send
  // this id back to the right view.
  g_object_set_data(G_OBJECT(button), kCommandKey, GINT_TO_POINTER(id));
  g_signal_connect(button, "clicked", G_CALLBACK(OnCommand), this);
  return button;
}

void GtkSetupView::OnCommand(GtkWidget* widget, gpointer self) {
  // A widget without the key gives id 0.
  const int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kCommandKey));
  static_cast<GtkSetupView*>(self)->SendCommand(id);
}

gboolean GtkSetupView::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkSetupView*>(self)->SendCommand(IDM_EXIT);
  return TRUE;  // the window goes with the view, not here
}

gboolean GtkSetupView::OnPump(gpointer) {
  host::MSG msg;
  // Runs on a GTK timeout during Run and serves every pending host message; WM_QUIT is taken off
  // the queue but not dispatched.
  while (host::PeekMessage(msg)) {
    if (msg.message != host::WM_QUIT) host::DispatchMessage(msg);
  }
  // Keeps the timeout firing every kHostPumpIntervalMs until Run removes it.
  return G_SOURCE_CONTINUE;
}

void GtkSetupView::Run(SetupDialog& dialog) {
  // Set before the window is shown, so its first commands already reach the dialog.
  dialog_ = &dialog;
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(path_);
  // The loop runs on the default context, nested inside Run, and SendCommand quits it.
  loop_ = g_main_loop_new(nullptr, FALSE);
  const guint pump = g_timeout_add(kHostPumpIntervalMs, OnPump, this);
  // A dialog that has already ended never enters the loop, so Run tears down at once.
  if (dialog.end() == SetupDialog::End::Open) g_main_loop_run(loop_);
  // Teardown happens in reverse order: the pump is stopped, the loop is released, and the dialog
  // is detached so later commands are dropped. The window is only hidden, so it stays ready for
  // another Run.
  g_source_remove(pump);
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  dialog_ = nullptr;
  gtk_widget_hide(window_);
}

void GtkSetupView::Present() {
  // Does nothing before the window is shown or after Run has hidden it.
  if (window_ == nullptr || !gtk_widget_get_visible(window_)) return;
  gtk_window_present_with_time(GTK_WINDOW(window_), PresentTime(window_));
}

void GtkSetupView::SendCommand(int id) {
  // Outside Run there is no dialog, so commands are ignored.
  if (dialog_ == nullptr) return;
  // Only a command the dialog reports as ending it stops the loop.
  if (dialog_->Command(id) == SetupDialog::End::Open) return;
  // A chooser still open (the window was closed from outside) goes too.
  if (chooser_ != nullptr) gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser_));
  if (loop_ != nullptr) g_main_loop_quit(loop_);
}

void GtkSetupView::SetStartFile(GtkFileChooser* chooser, const std::string& file) {
  // An empty start file leaves the chooser at its own default folder.
  if (file.empty()) return;
  // The UTF-8 text is turned into a file-system name; a text that cannot be converted leaves the
  // chooser at its default.
  gchar* local = g_filename_from_utf8(file.c_str(), -1, nullptr, nullptr, nullptr);
  if (local == nullptr) return;
  gchar* folder = g_path_get_dirname(local);
  // An existing regular file is preselected. Otherwise its folder is opened if it exists, so a
  // removed "/music/old.gif" still starts in "/music".
  if (g_file_test(local, G_FILE_TEST_IS_REGULAR))
    gtk_file_chooser_set_filename(chooser, local);
  else if (g_file_test(folder, G_FILE_TEST_IS_DIR))
    gtk_file_chooser_set_current_folder(chooser, folder);
  g_free(folder);
  g_free(local);
}

OpenFileResult GtkSetupView::ChooseFile(const OpenFileRequest& request) {
  // chooser_ is kept while the chooser is open, so that SendCommand can hide it if the window is
  // closed meanwhile.
  chooser_ = gtk_file_chooser_native_new(request.title.c_str(), GTK_WINDOW(window_),
                                         GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(chooser_);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser_), TRUE);
  // Local files only, since the result must be a file-system path.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  for (std::size_t i = 0; i < request.filters.size(); ++i) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filters[i].name.c_str());
    gtk_file_filter_add_pattern(filter, GtkPattern(request.filters[i].pattern).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    // selectedFilter counts from 0, so with "GIF" then "All Files" a value of 1 preselects All
    // Files. A value that matches no index selects nothing here, and GTK keeps its own choice.
    if (static_cast<int>(i) == request.selectedFilter) gtk_file_chooser_set_filter(chooser, filter);
  }
  SetStartFile(chooser, request.initialFile);

  OpenFileResult result;
  // The call blocks in a nested loop until the chooser is answered or hidden; any response except
  // accept leaves result empty.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser_)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* local = gtk_file_chooser_get_filename(chooser)) {
      // The file-system name is turned back into UTF-8; a name that will not convert is reported
      // to the user and nothing is returned.
      if (gchar* text = g_filename_to_utf8(local, -1, nullptr, nullptr, nullptr)) {
        result = std::string(text);
        g_free(text);
      } else {
        ShowMessage(
            "The chosen file's name is not valid text; please rename it or choose another.");
      }
      g_free(local);
    }
  }
  // The chooser is released and the pointer cleared before returning, so a later SendCommand will
  // not touch it.
  g_object_unref(chooser_);
  chooser_ = nullptr;
  return result;
}

void GtkSetupView::ShowMessage(std::string_view text) {
  GtkWidget* box =
      gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                             GTK_BUTTONS_OK, "%s", std::string(text).c_str());
  gtk_window_set_title(GTK_WINDOW(box), "Setup");
  // Blocks in its own loop until OK is pressed or the box is closed.
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

}  // namespace

std::unique_ptr<SetupView> CreateSetupView(std::string& error) {
  // Set before GTK is initialized, so GTK sees the name from the start.
  g_set_prgname("melodeck");
  // gtk_init_check returns false instead of aborting when no display can be opened; the null
  // arguments mean no command-line options are parsed.
  if (!gtk_init_check(nullptr, nullptr)) {
    const std::string display = DisplayName();
    // With DISPLAY=":1" set but unreachable, the message reads: Setup cannot open the display
    // ":1".
    error = display.empty()
                ? "Setup needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set"
                : "Setup cannot open the display \"" + display + "\"";
    return nullptr;
  }
  g_set_application_name("Melodeck Setup");
  // Created only after GTK is up, since the constructor builds widgets.
  return std::make_unique<GtkSetupView>();
}

}  // namespace setup
