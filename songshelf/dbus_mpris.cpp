// MPRIS 2, the desktop's media-player interface on the session bus (the
// media keys and the media panel), over GDBus: the one file of songshelf that
// speaks D-Bus.

#include "songshelf/dbus_mpris.h"

#include <gio/gio.h>

namespace songshelf {
namespace {

// The well-known name the constructor requests on the session bus.
constexpr const char* kBusName = "org.mpris.MediaPlayer2.songshelf";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// The only Metadata entry sent while nothing runs.
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// Parsed once in the constructor. OnBus registers interfaces[0] and [1], so the root interface
// must stay first and the player second. Any property named here that Property does not answer
// gets an UnknownProperty error from OnGet.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" type="x" name="Offset"/></method>
    <method name="SetPosition">
      <arg direction="in" type="o" name="TrackId"/>
      <arg direction="in" type="x" name="Position"/>
    </method>
    <method name="OpenUri"><arg direction="in" type="s" name="Uri"/></method>
    <signal name="Seeked"><arg type="x" name="Position"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// g_variant_new_string requires valid UTF-8, so titles and names pass through here first, with
// invalid bytes replaced.
std::string Valid(const std::string& text) {
  gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

}  // namespace

struct MprisService::Impl {
  std::function<void(Action)> onAction;
  // The id from g_bus_own_name; 0 when no name was requested.
  guint owner = 0;
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* node = nullptr;
  // The two object registrations, root then player; 0 until OnBus runs.
  guint registrations[2] = {0, 0};
  bool running = false;
  bool paused = false;
  std::string title, singer, path;
  // Bumped by SetState each time a different song starts, so the trackid in Metadata changes and
  // panels see a new track.
  std::uint64_t track = 0;

  const char* Status() const { return !running ? "Stopped" : paused ? "Paused" : "Playing"; }

  GVariant* Metadata() const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    // A stopped player reports only the NoTrack id.
    if (!running) {
      g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(kNoTrack));
      return g_variant_builder_end(&builder);
    }
    // The first song after start gives ".../track/1", since track starts at 0 and SetState bumps
    // it first.
    const std::string id = "/org/melodeck/songshelf/track/" + std::to_string(track);
    g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(id.c_str()));
    g_variant_builder_add(&builder, "{sv}", "xesam:title",
                          g_variant_new_string(Valid(title).c_str()));
    if (!singer.empty()) {
      const std::string artist = Valid(singer);
      const gchar* artists[] = {artist.c_str(), nullptr};
      g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
    }
    // g_filename_to_uri returns null for a path that is not absolute; xesam:url is then left out.
    if (gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
      g_variant_builder_add(&builder, "{sv}", "xesam:url", g_variant_new_string(uri));
      g_free(uri);
    }
    return g_variant_builder_end(&builder);
  }

  // Returns a new floating GVariant, or null for an unknown name, which OnGet turns into an error.
  GVariant* Property(const gchar* interface, const gchar* name) const {
    const std::string p = name;
    if (g_strcmp0(interface, kRootInterface) == 0) {
      if (p == "CanQuit" || p == "HasTrackList") return g_variant_new_boolean(FALSE);
      if (p == "CanRaise") return g_variant_new_boolean(TRUE);
      if (p == "Identity") return g_variant_new_string("Songshelf");
      if (p == "DesktopEntry") return g_variant_new_string("songshelf");
      if (p == "SupportedUriSchemes" || p == "SupportedMimeTypes")
        return g_variant_new_strv(nullptr, 0);
      return nullptr;
    }
    // Any interface other than the root one is answered as the player interface.
    if (p == "PlaybackStatus") return g_variant_new_string(Status());
    // Fixed at 1.0; OnSet accepts writes to Rate and Volume but changes nothing.
    if (p == "Rate" || p == "MinimumRate" || p == "MaximumRate" || p == "Volume")
      return g_variant_new_double(1.0);
    if (p == "Metadata") return Metadata();
    if (p == "Position") return g_variant_new_int64(0);
    // Next, Previous and Pause are offered only while a song runs; Play and control are offered
    // throughout.
    if (p == "CanGoNext" || p == "CanGoPrevious" || p == "CanPause")
      return g_variant_new_boolean(running);
    if (p == "CanPlay" || p == "CanControl") return g_variant_new_boolean(TRUE);
    if (p == "CanSeek") return g_variant_new_boolean(FALSE);
    return nullptr;
  }

  // Does nothing until OnBus has a connection. Otherwise it sends PropertiesChanged with the five
  // state-dependent properties on every call. The builder takes the floating values that Property
  // returns.
  void Announce() {
    if (connection == nullptr) return;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    for (const char* name :
         {"PlaybackStatus", "Metadata", "CanGoNext", "CanGoPrevious", "CanPause"})
      g_variant_builder_add(&changed, "{sv}", name, Property(kPlayerInterface, name));
    // A null destination broadcasts the signal to every listener on the bus.
    g_dbus_connection_emit_signal(
        connection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr), nullptr);
  }

  static void OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                       gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string m = method;
    const struct {
      const char* name;
      Action action;
    } actions[] = {{"Play", Action::Play},           {"Pause", Action::Pause},
                   {"PlayPause", Action::PlayPause}, {"Next", Action::Next},
                   {"Previous", Action::Previous},   {"Stop", Action::Stop},
                   {"Raise", Action::Raise}};
    // Replies before dispatching, so every method, handled or not, gets an empty reply, whatever
    // onAction then does.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    for (const auto& a : actions) {
      if (m == a.name) {
        if (self->onAction) self->onAction(a.action);
        return;
      }
    }
    // Quit, Seek, SetPosition, OpenUri: not offered (CanQuit, CanSeek false).
  }

  static GVariant* OnGet(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                         const gchar* name, GError** error, gpointer data) {
    GVariant* value = static_cast<Impl*>(data)->Property(interface, name);
    if (value == nullptr)
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return value;
  }

  // Rate and Volume stay 1.0: the song plays at its own speed and level.
  static gboolean OnSet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant*, GError**, gpointer) {
    return TRUE;
  }

  static void OnBus(GDBusConnection* connection, const gchar*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    static const GDBusInterfaceVTable vtable = {&Impl::OnMethod, &Impl::OnGet, &Impl::OnSet, {}};
    self->connection = connection;
    // Passes self as user data, so Impl must outlive both registrations; the destructor
    // unregisters them first.
    for (int i = 0; i < 2; ++i) {
      self->registrations[i] = g_dbus_connection_register_object(
          connection, kObjectPath, self->node->interfaces[i], &vtable, self, nullptr, nullptr);
    }
  }
};

// If the XML fails to parse, node is null and the service does nothing: no name is requested,
// OnBus never runs, and Announce finds no connection.
MprisService::MprisService(std::function<void(Action)> onAction) : impl_(std::make_unique<Impl>()) {
  impl_->onAction = std::move(onAction);
  impl_->node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  if (impl_->node == nullptr) return;
  // OnBus runs later, from the main loop, once the session bus connection exists; gaining or
  // losing the name is not tracked.
  impl_->owner = g_bus_own_name(G_BUS_TYPE_SESSION, kBusName, G_BUS_NAME_OWNER_FLAGS_NONE,
                                &Impl::OnBus, nullptr, nullptr, impl_.get(), nullptr);
}

// Registrations are removed before the name is released and node is freed, since they point at
// node's interfaces and at Impl.
MprisService::~MprisService() {
  if (impl_->connection != nullptr) {
    for (guint registration : impl_->registrations)
      if (registration != 0) g_dbus_connection_unregister_object(impl_->connection, registration);
  }
  if (impl_->owner != 0) g_bus_unown_name(impl_->owner);
  if (impl_->node != nullptr) g_dbus_node_info_unref(impl_->node);
}

void MprisService::SetState(bool running, bool paused, const std::string& title,
                            const std::string& singer, const std::string& path) {
  Impl& s = *impl_;
  // A new track id when a song starts from stopped, or when title, singer or path changes. Pausing
  // or resuming the same song keeps the id. For example, (true, false, "A") then (true, true, "A")
  // keeps it, but a stop followed by (true, false, "A") bumps it.
  if (running && (title != s.title || singer != s.singer || path != s.path || !s.running))
    ++s.track;
  s.running = running;
  // paused counts only while running, so Status never gives "Paused" for a stopped player.
  s.paused = running && paused;
  // A stop clears the song fields, so Metadata holds nothing from the last song.
  s.title = running ? title : std::string();
  s.singer = running ? singer : std::string();
  s.path = running ? path : std::string();
  // Announces on every call, even when nothing changed.
  s.Announce();
}

}  // namespace songshelf
