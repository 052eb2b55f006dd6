#include "songshelf/remote_server.h"

#include <ifaddrs.h>
#include <json-glib/json-glib.h>
#include <libsoup/soup.h>
#include <netinet/in.h>

#include <ctime>

#include "songshelf/web_files.h"

namespace songshelf {

struct RemoteCallbacks {
  static void Early(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                    gpointer self) {
    static_cast<RemoteServer*>(self)->Admit(message, path);
  }
  static void Request(SoupServer*, SoupServerMessage* message, const char* path,
                      GHashTable* query, gpointer self) {
    static_cast<RemoteServer*>(self)->Answer(message, path, query);
  }
  // A client that stops sending (or never sends) is dropped after a while:
  // the socket's time-out applies to libsoup's waits on it too.
  static void Started(SoupServer*, SoupServerMessage* message, gpointer) {
    if (GSocket* socket = soup_server_message_get_socket(message))
      g_socket_set_timeout(socket, kRemoteIdleSeconds);
  }
};

namespace {

// Only the page's own files: no inline script, no other origin, no frames.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

void SetHeaders(SoupServerMessage* message) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_replace(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(headers, "Referrer-Policy", "no-referrer");
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_message_headers_replace(headers, "X-Frame-Options", "DENY");
}

// A refusal says nothing: a status and an empty body.
void Refuse(SoupServerMessage* message, guint status) {
  SetHeaders(message);
  soup_server_message_set_status(message, status, nullptr);
  soup_server_message_set_response(message, nullptr, SOUP_MEMORY_STATIC, nullptr, 0);
}

void Reply(SoupServerMessage* message, guint status, const char* type, std::string_view body) {
  SetHeaders(message);
  soup_server_message_set_status(message, status, nullptr);
  soup_server_message_set_response(message, type, SOUP_MEMORY_COPY, body.data(), body.size());
}

void ReplyJson(SoupServerMessage* message, guint status, const std::string& json) {
  Reply(message, status, "application/json; charset=utf-8", json);
}

bool IsMethod(SoupServerMessage* message, const char* method) {
  return g_strcmp0(soup_server_message_get_method(message), method) == 0;
}

// {"song":"ID","name":"NAME"} (the id may be a number): the two strings, or
// false when the body is no such object.
bool ReadAddRequest(std::string_view body, std::string& song, std::string& name) {
  JsonParser* parser = json_parser_new();
  bool ok = json_parser_load_from_data(parser, body.data(), static_cast<gssize>(body.size()),
                                       nullptr) != FALSE;
  JsonNode* root = ok ? json_parser_get_root(parser) : nullptr;
  ok = root != nullptr && JSON_NODE_HOLDS_OBJECT(root);
  if (ok) {
    JsonObject* object = json_node_get_object(root);
    JsonNode* songNode = json_object_get_member(object, "song");
    JsonNode* nameNode = json_object_get_member(object, "name");
    ok = songNode != nullptr && nameNode != nullptr && JSON_NODE_HOLDS_VALUE(songNode) &&
         JSON_NODE_HOLDS_VALUE(nameNode) && json_node_get_value_type(nameNode) == G_TYPE_STRING;
    if (ok && json_node_get_value_type(songNode) == G_TYPE_STRING) {
      song = json_node_get_string(songNode);
    } else if (ok && json_node_get_value_type(songNode) == G_TYPE_INT64) {
      const gint64 id = json_node_get_int(songNode);
      song = id >= 0 ? std::to_string(id) : std::string("-");
    } else {
      ok = false;
    }
    if (ok) name = json_node_get_string(nameNode);
  }
  g_object_unref(parser);
  return ok;
}

// The page's own file for a path below the token ("/" is the page itself);
// nullptr for anything else, folders included.
const WebFile* PageFile(std::string_view below) {
  if (below == "/") return FindWebFile("index.html");
  if (below.size() < 2 || below.find('/', 1) != std::string_view::npos) return nullptr;
  return FindWebFile(below.substr(1));
}

// A socket listening on every address of the family at the port, with room
// for a party's guests connecting at once (libsoup's own listeners keep 10).
// Null, with why in error, when it cannot be made.
GSocket* ListeningSocket(GSocketFamily family, int port, GError** error) {
  GSocket* socket = g_socket_new(family, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, error);
  if (socket == nullptr) return nullptr;
  // IPv6 for IPv6 only: IPv4 has its own socket on the same port.
  if (family == G_SOCKET_FAMILY_IPV6) g_socket_set_option(socket, IPPROTO_IPV6, IPV6_V6ONLY, 1, nullptr);
  g_socket_set_listen_backlog(socket, kRemoteBacklog);
  GInetAddress* any = g_inet_address_new_any(family);
  GSocketAddress* address = g_inet_socket_address_new(any, static_cast<guint16>(port));
  g_object_unref(any);
  const bool ok = g_socket_bind(socket, address, TRUE, error) && g_socket_listen(socket, error);
  g_object_unref(address);
  if (!ok) {
    g_object_unref(socket);
    return nullptr;
  }
  return socket;
}

// Listens at the port on IPv4 and, where the system has it, IPv6. Empty, or why not.
std::string Listen(SoupServer* server, int port) {
  std::string why;
  bool listening = false;
  for (const GSocketFamily family : {G_SOCKET_FAMILY_IPV4, G_SOCKET_FAMILY_IPV6}) {
    GError* error = nullptr;
    GSocket* socket = ListeningSocket(family, port, &error);
    if (socket != nullptr && soup_server_listen_socket(server, socket, SoupServerListenOptions(0), &error)) {
      listening = true;
    } else {
      // A port taken on either family is taken; IPv6 missing from the system is not.
      const bool noIpv6 = family == G_SOCKET_FAMILY_IPV6 && error != nullptr &&
                          !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE);
      if (!noIpv6) why = error != nullptr ? error->message : "cannot listen";
    }
    if (socket != nullptr) g_object_unref(socket);
    if (error != nullptr) g_error_free(error);
    if (!why.empty()) return why;
  }
  return listening ? std::string() : "cannot listen";
}

}  // namespace

RemoteServer::RemoteServer(GuestDesk& desk) : desk_(desk) {}

RemoteServer::~RemoteServer() { Stop(); }

std::string RemoteServer::Start(int firstPort) {
  Stop();
  token_.Renew();
  if (token_.value().empty()) return "the guests' page needs random numbers, and the system has none";
  server_ = soup_server_new("server-header", "songshelf", nullptr);
  if (server_ == nullptr) return "the guests' page cannot start its server";
  soup_server_add_early_handler(server_, nullptr, &RemoteCallbacks::Early, this, nullptr);
  soup_server_add_handler(server_, nullptr, &RemoteCallbacks::Request, this, nullptr);
  g_signal_connect(server_, "request-started", G_CALLBACK(&RemoteCallbacks::Started), this);
  std::string why;
  for (int port = firstPort; port < firstPort + kRemotePortsTried && port <= 65535; ++port) {
    why = Listen(server_, port);
    if (why.empty()) {
      port_ = port;
      answered_ = 0;
      return std::string();
    }
    soup_server_disconnect(server_);  // a half-made listener (IPv4 without IPv6) goes too
  }
  g_object_unref(server_);
  server_ = nullptr;
  return "the guests' page found no free port from " + std::to_string(firstPort) + ": " + why;
}

void RemoteServer::Stop() {
  if (server_ == nullptr) return;
  soup_server_disconnect(server_);
  g_object_unref(server_);
  server_ = nullptr;
  port_ = 0;
}

std::string RemoteServer::Url() const {
  if (!running()) return std::string();
  return "http://" + LocalNetworkAddress() + ":" + std::to_string(port_) + "/" + token_.value() +
         "/";
}

// A refusal made before the body has come: HTTP/1.1 still reads the body the
// client announced before it answers, so it is read without being kept, and
// the connection ends after the answer.
static void RefuseEarly(SoupServerMessage* message, guint status) {
  soup_message_body_set_accumulate(soup_server_message_get_request_body(message), FALSE);
  Refuse(message, status);
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection",
                               "close");
}

bool RemoteServer::Admit(SoupServerMessage* message, const char* path) {
  const char* peer = soup_server_message_get_remote_host(message);
  const std::optional<std::string_view> below =
      path != nullptr ? token_.PathBelow(path) : std::nullopt;
  if (peer == nullptr || !IsLocalNetworkAddress(peer) || !below) {
    RefuseEarly(message, SOUP_STATUS_FORBIDDEN);
    return false;
  }
  const bool post = *below == "/api/add";
  if (post ? !IsMethod(message, "POST") : !(IsMethod(message, "GET") || IsMethod(message, "HEAD"))) {
    RefuseEarly(message, SOUP_STATUS_METHOD_NOT_ALLOWED);
    return false;
  }
  // A body is read whole into memory: only a short one, announced by its length.
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
  const SoupEncoding encoding = soup_message_headers_get_encoding(headers);
  if (encoding == SOUP_ENCODING_CHUNKED || encoding == SOUP_ENCODING_EOF ||
      encoding == SOUP_ENCODING_UNRECOGNIZED) {
    RefuseEarly(message, SOUP_STATUS_LENGTH_REQUIRED);
    return false;
  }
  if (encoding == SOUP_ENCODING_CONTENT_LENGTH &&
      soup_message_headers_get_content_length(headers) > static_cast<goffset>(kMaxRemoteBody)) {
    RefuseEarly(message, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE);
    return false;
  }
  return true;
}

void RemoteServer::Answer(SoupServerMessage* message, const char* path, GHashTable* query) {
  ++answered_;
  const std::optional<std::string_view> below =
      path != nullptr ? token_.PathBelow(path) : std::nullopt;
  if (!below) {  // the link was renewed while the body came in
    Refuse(message, SOUP_STATUS_FORBIDDEN);
    return;
  }
  if (*below == "/api/queue") {
    ReplyJson(message, SOUP_STATUS_OK, desk_.Queue(std::time(nullptr)));
  } else if (*below == "/api/search") {
    const char* words =
        query != nullptr ? static_cast<const char*>(g_hash_table_lookup(query, "q")) : nullptr;
    ReplyJson(message, SOUP_STATUS_OK, desk_.Search(words != nullptr ? words : ""));
  } else if (*below == "/api/add") {
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    const char* type = soup_message_headers_get_content_type(headers, nullptr);
    if (type == nullptr || g_ascii_strcasecmp(type, "application/json") != 0) {
      ReplyJson(message, SOUP_STATUS_UNSUPPORTED_MEDIA_TYPE,
                "{\"error\":\"The request must be JSON.\"}");
      return;
    }
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    GBytes* bytes = soup_message_body_flatten(body);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string song, name;
    const bool read = size <= kMaxRemoteBody && data != nullptr &&
                      ReadAddRequest(std::string_view(data, size), song, name);
    g_bytes_unref(bytes);
    if (!read) {
      ReplyJson(message, SOUP_STATUS_BAD_REQUEST,
                "{\"error\":\"The request must name a song and a singer.\"}");
      return;
    }
    const GuestDesk::Answer answer = desk_.Add(song, name);
    ReplyJson(message, static_cast<guint>(answer.status), answer.json);
  } else if (const WebFile* file = PageFile(*below)) {
    Reply(message, SOUP_STATUS_OK, file->contentType.data(), file->body);
  } else {
    Refuse(message, SOUP_STATUS_NOT_FOUND);
  }
}

std::string LocalNetworkAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "127.0.0.1";
  std::string found;
  for (ifaddrs* item = list; item != nullptr && found.empty(); item = item->ifa_next) {
    if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_INET) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
    const std::uint32_t ip = ntohl(address->sin_addr.s_addr);
    const bool privateRange = (ip >> 24) == 10 || (ip >> 20) == 0xAC1 || (ip >> 16) == 0xC0A8;
    if (!privateRange) continue;
    found = std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." +
            std::to_string((ip >> 8) & 0xFF) + "." + std::to_string(ip & 0xFF);
  }
  freeifaddrs(list);
  return found.empty() ? "127.0.0.1" : found;
}

}  // namespace songshelf
