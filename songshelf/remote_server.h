#pragma once

#include <string>

#include "songshelf/guest_desk.h"
#include "songshelf/remote_access.h"

struct _SoupServer;
struct _SoupServerMessage;
struct _GHashTable;

// The guests' page over HTTP (libsoup 3), served on the GLib main context the
// catalogue runs: GET TOKEN/ gives the page (TOKEN/app.js, TOKEN/style.css),
// GET TOKEN/api/search?q=WORDS and GET TOKEN/api/queue answer from the
// GuestDesk, POST TOKEN/api/add with {"song":"ID","name":"NAME"} queues.
//
// Refused, with an empty answer: a peer outside the local networks
// (IsLocalNetworkAddress) and a path without this party's token (403), a
// method the path does not take (405), a body that is not announced by its
// length or is longer than kMaxRemoteBody (411, 413). A connection idle for
// kRemoteIdleSeconds (a client that sends slowly or not at all) is closed.
// Every answer forbids scripts, styles and fetches from anywhere but the page
// itself (Content-Security-Policy) and is not cached. UI thread.
namespace songshelf {

inline constexpr int kDefaultRemotePort = 8765;
inline constexpr int kRemotePortsTried = 50;  // 8765, 8766, … when taken
inline constexpr std::size_t kMaxRemoteBody = 4096;
inline constexpr unsigned kRemoteIdleSeconds = 10;
inline constexpr int kRemoteBacklog = 256;  // connections waiting to be taken

class RemoteServer {
 public:
  // desk outlives the server.
  explicit RemoteServer(GuestDesk& desk);
  ~RemoteServer();
  RemoteServer(const RemoteServer&) = delete;
  RemoteServer& operator=(const RemoteServer&) = delete;

  // Listens on every interface at the first free port from firstPort on
  // (kRemotePortsTried of them), with a new token. Empty, or why not.
  std::string Start(int firstPort = kDefaultRemotePort);
  // Closes the port and every connection; the token goes.
  void Stop();
  bool running() const { return port_ != 0; }
  int port() const { return port_; }

  // A new token: the address given out before stops working ("New link").
  void NewLink() { token_.Renew(); }
  // http://ADDRESS:PORT/TOKEN/ with this machine's address on a local network
  // (127.0.0.1 when it has none); empty when not running.
  std::string Url() const;

  // Requests answered and refused since Start, for the host and the tests.
  unsigned long answered() const { return answered_; }

 private:
  friend struct RemoteCallbacks;  // libsoup's callbacks, in the .cpp
  bool Admit(_SoupServerMessage* message, const char* path);
  void Answer(_SoupServerMessage* message, const char* path, _GHashTable* query);

  GuestDesk& desk_;
  AccessToken token_;
  _SoupServer* server_ = nullptr;
  int port_ = 0;
  unsigned long answered_ = 0;
};

// This machine's first IPv4 address on a local network (not loopback), as
// text; "127.0.0.1" when there is none.
std::string LocalNetworkAddress();

}  // namespace songshelf
