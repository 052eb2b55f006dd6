#include "host/window_link.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "host/little_endian.h"

namespace host::detail {
namespace {

using Clock = std::chrono::steady_clock;

// A peer that connects and says nothing is let go after this long.
constexpr auto kConnectionPatience = std::chrono::seconds(2);
// Connections accepted and not yet heard, at most: a program that connects
// again and again without a word costs the oldest of them their place, never
// our descriptors. Every real peer speaks as soon as it is connected.
constexpr std::size_t kMaxConnections = 32;
// Sent messages from other programs queued for their windows and not yet
// answered (each holds its connection): more are refused at once.
constexpr int kMaxWaitingSends = 64;
// When accepting fails for want of descriptors or memory, the listening
// sockets are left alone this long instead of being polled again at once.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

void Note(const char* what, const char* detail = nullptr) {
  // One line per dropped message, and not a flood if a peer keeps trying.
  static std::atomic<int> printed{0};
  if (printed.fetch_add(1) >= 20) return;
  if (detail != nullptr) {
    std::fprintf(stderr, "melodeck: message from another program dropped: %s: %s\n", what, detail);
  } else {
    std::fprintf(stderr, "melodeck: message from another program dropped: %s\n", what);
  }
}

std::uint64_t NameHash(std::string_view className, std::string_view title) {
  // FNV-1a, 64 bits, over class, a NUL, title: names of any length and bytes fit
  // a socket file name.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  auto mix = [&](unsigned char c) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  };
  for (char c : className) mix(static_cast<unsigned char>(c));
  mix(0);
  for (char c : title) mix(static_cast<unsigned char>(c));
  return hash;
}

// "w<hash>-<handle>", both as 16 hexadecimal digits.
std::string SocketName(std::uint64_t hash, HWND window) {
  char name[48];
  std::snprintf(name, sizeof name, "w%016llx-%016llx", static_cast<unsigned long long>(hash),
                static_cast<unsigned long long>(window));
  return name;
}

bool ParseSocketName(const char* name, std::uint64_t& hash, HWND& window) {
  unsigned long long h = 0, w = 0;
  char tail = 0;
  if (std::strlen(name) != 34 || std::sscanf(name, "w%16llx-%16llx%c", &h, &w, &tail) != 2)
    return false;
  hash = h;
  window = w;
  return true;
}

bool ProcessGone(HWND window) {
  const pid_t pid = static_cast<pid_t>(window >> 32);
  // EPERM: the number now belongs to another user's process, never one of ours.
  return pid <= 0 || (::kill(pid, 0) != 0 && (errno == ESRCH || errno == EPERM));
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool CheckFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  // lstat: a symbolic link planted by someone else is not our folder.
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & 077) == 0;
}

struct Listener {
  int fd = -1;
  std::string path;
  PeerDelivery delivery;
};

struct Connection {
  int fd = -1;
  HWND window = 0;
  Clock::time_point deadline;
};

struct LinkState {
  std::mutex mutex;
  std::unordered_map<HWND, Listener> listeners;
  std::vector<int> toClose;
  int wakeFd = -1;
  bool started = false;
  // Sent messages handed to windows and not yet answered.
  std::shared_ptr<std::atomic<int>> waitingSends = std::make_shared<std::atomic<int>>(0);
};

LinkState* gLink = new LinkState;

void Wake(LinkState& link) {
  if (link.wakeFd >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(link.wakeFd, &one, sizeof one);
  }
}

void CloseConnection(Connection& connection) {
  if (connection.fd >= 0) ::close(connection.fd);
  connection.fd = -1;
}

// Hands one well-formed packet to its window. The connection's descriptor
// is closed, or handed to the reply channel, on the way; what is left in
// connection.fd when this throws is still ours to close.
void Deliver(LinkState& link, Connection& connection, std::span<const std::uint8_t> packet) {
  const char* reason = nullptr;
  auto wire = AcceptPacket(packet, connection.window, &reason);
  if (!wire) {
    Note(reason);
    CloseConnection(connection);
    return;
  }
  PeerDelivery delivery;
  {
    std::lock_guard lock(link.mutex);
    auto it = link.listeners.find(connection.window);
    if (it != link.listeners.end()) delivery = it->second.delivery;
  }
  if (!delivery) {
    CloseConnection(connection);
    return;
  }
  std::shared_ptr<ReplyChannel> reply;
  if (wire->kind == kWireSend) {
    auto waiting = link.waitingSends;
    if (waiting->fetch_add(1) >= kMaxWaitingSends) {
      waiting->fetch_sub(1);
      Note("too many sent messages waiting for their window");
      CloseConnection(connection);
      return;
    }
    const int fd = connection.fd;
    const HWND target = wire->target;
    // Answered on the window's thread once its procedure returned; closing the
    // connection unanswered tells the sender it failed.
    reply = std::make_shared<ReplyChannel>([fd, target, waiting](std::optional<LRESULT> result) {
      waiting->fetch_sub(1);
      if (result) {
        WireMessage answer;
        answer.kind = kWireReply;
        answer.target = target;
        answer.lParam = *result;
        const auto packet = EncodeWire(answer);
        [[maybe_unused]] ssize_t sent =
            ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      ::close(fd);
    });
    connection.fd = -1;  // the channel's now
  } else {
    CloseConnection(connection);
  }
  delivery(std::move(*wire), std::move(reply));
}

// Reads one packet from an accepted connection and hands it on. Returns true
// when the connection is finished with (closed or handed to a reply channel).
// A packet whose handling throws (memory, most likely) is dropped: the
// listener serves on.
bool ServeConnection(LinkState& link, Connection& connection, std::vector<std::uint8_t>& buffer) {
  const ssize_t n = ::recv(connection.fd, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
  if (n <= 0) {  // a finder's probe, or a peer that gave up: nothing to say
    CloseConnection(connection);
    return true;
  }
  if (static_cast<std::size_t>(n) >= buffer.size()) {
    Note("too large");
    CloseConnection(connection);
    return true;
  }
  try {
    Deliver(link, connection, std::span(buffer.data(), static_cast<std::size_t>(n)));
  } catch (const std::exception& e) {
    Note("not handled", e.what());
    CloseConnection(connection);
  } catch (...) {
    Note("not handled");
    CloseConnection(connection);
  }
  return true;
}

// The connections accepted and not yet heard, oldest first, and when the
// listening sockets may be polled again after accepting failed.
struct Pending {
  std::vector<Connection> connections;
  Clock::time_point acceptPausedUntil{};
  // A flood, and a want of descriptors, are each said once while they last.
  bool crowded = false;
  bool starved = false;
};

// Makes room for one more connection: the oldest one still silent goes.
void MakeRoom(Pending& pending) {
  if (pending.connections.size() < kMaxConnections / 2) pending.crowded = false;
  if (pending.connections.size() < kMaxConnections) return;
  if (!std::exchange(pending.crowded, true))
    Note("too many connections that say nothing; the oldest are let go");
  ::close(pending.connections.front().fd);
  pending.connections.erase(pending.connections.begin());
}

// Accepts what is waiting on one listening socket. A connection whose packet
// is already there is served at once; the others wait their turn in pending.
void AcceptAll(LinkState& link, int listenFd, HWND window, Pending& pending,
               std::vector<std::uint8_t>& buffer) {
  // A bounded turn, so one flooded window leaves the others their share.
  for (std::size_t turn = 0; turn < 4 * kMaxConnections; ++turn) {
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The socket stays readable: polling it again now would spin.
        if (!std::exchange(pending.starved, true))
          Note("cannot accept a connection", std::strerror(errno));
        pending.acceptPausedUntil = Clock::now() + kAcceptPause;
      }
      return;
    }
    pending.starved = false;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        credentials.uid != ::getuid()) {
      Note("sent by another user");
      ::close(fd);
      continue;
    }
    Connection connection{fd, window, Clock::now() + kConnectionPatience};
    if (ServeConnection(link, connection, buffer)) continue;
    MakeRoom(pending);
    pending.connections.push_back(connection);
  }
}

void Listen(LinkState* link) {
  Pending pending;
  std::vector<std::uint8_t> buffer(kWireHeaderSize + kMaxCopyDataBytes + 1);
  std::vector<pollfd> polls;
  std::vector<HWND> pollWindows;
  for (;;) {
    polls.clear();
    pollWindows.clear();
    polls.push_back(pollfd{link->wakeFd, POLLIN, 0});
    const auto now = Clock::now();
    const bool acceptPaused = now < pending.acceptPausedUntil;
    {
      std::lock_guard lock(link->mutex);
      for (int fd : link->toClose) ::close(fd);
      link->toClose.clear();
      for (const auto& [window, listener] : link->listeners) {
        // While accepting is paused the listening sockets are not polled; a
        // negative descriptor keeps their place and is skipped by poll.
        polls.push_back(pollfd{acceptPaused ? -1 : listener.fd, POLLIN, 0});
        pollWindows.push_back(window);
      }
    }
    const std::size_t firstConnection = polls.size();
    int timeoutMs = -1;
    auto wakeAt = [&](Clock::time_point when) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count();
      const int wait = left < 0 ? 0 : static_cast<int>(left) + 1;
      if (timeoutMs < 0 || wait < timeoutMs) timeoutMs = wait;
    };
    if (acceptPaused) wakeAt(pending.acceptPausedUntil);
    for (const Connection& connection : pending.connections) {
      polls.push_back(pollfd{connection.fd, POLLIN, 0});
      wakeAt(connection.deadline);
    }
    if (::poll(polls.data(), polls.size(), timeoutMs) < 0 && errno != EINTR) return;

    if (polls[0].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] ssize_t n = ::read(link->wakeFd, &count, sizeof count);
    }
    // The connections polled this turn are served first, by index: accepting
    // below may let the oldest of them go.
    std::vector<Connection> keep;
    const auto later = Clock::now();
    for (std::size_t i = 0; i < pending.connections.size(); ++i) {
      Connection& connection = pending.connections[i];
      const std::size_t at = firstConnection + i;
      bool finished = false;
      if (at < polls.size() && polls[at].revents != 0)
        finished = ServeConnection(*link, connection, buffer);
      if (!finished && later >= connection.deadline) {
        ::close(connection.fd);
        finished = true;
      }
      if (!finished) keep.push_back(connection);
    }
    pending.connections.swap(keep);
    for (std::size_t i = 1; i < firstConnection; ++i) {
      if (polls[i].revents & POLLIN)
        AcceptAll(*link, polls[i].fd, pollWindows[i - 1], pending, buffer);
    }
  }
}

// The listener thread's entry: nothing thrown may end the process. A turn of
// the loop that throws outside a message's handling (memory, most likely)
// ends the listening, with one line; the program goes on, unreachable from
// other programs.
void ListenerLoop(LinkState* link) {
  try {
    Listen(link);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "melodeck: messages from other programs no longer received: %s\n",
                 e.what());
  } catch (...) {
    std::fprintf(stderr, "melodeck: messages from other programs no longer received\n");
  }
}

void StartListener(LinkState& link) {
  if (link.started) return;
  link.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (link.wakeFd < 0) return;
  std::thread(ListenerLoop, &link).detach();
  link.started = true;
}

// Sockets in the folder: (hash, window, path) of each.
template <typename Visit>
void ForEachSocket(const std::string& folder, Visit visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = ::readdir(dir)) {
    std::uint64_t hash = 0;
    HWND window = 0;
    if (ParseSocketName(entry->d_name, hash, window)) {
      if (!visit(hash, window, folder + "/" + entry->d_name)) break;
    }
  }
  ::closedir(dir);
}

std::string PathOf(HWND window) {
  auto folder = RuntimeFolder();
  if (!folder) return {};
  std::string found;
  ForEachSocket(*folder, [&](std::uint64_t, HWND candidate, const std::string& path) {
    if (candidate != window) return true;
    found = path;
    return false;
  });
  return found;
}

// A connected, non-blocking socket to the window's listener, whose owner is
// checked to be this user; -1 when there is none (a stale socket is removed).
int Connect(HWND window) {
  const std::string path = PathOf(window);
  sockaddr_un address;
  if (path.empty() || !FillAddress(path, address)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Refused: nobody listens there any more. Busy (EAGAIN): the peer is not
    // taking connections; we do not wait for it.
    if (errno == ECONNREFUSED) ::unlink(path.c_str());
    ::close(fd);
    return -1;
  }
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      credentials.uid != ::getuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

}  // namespace

bool MayCrossProcesses(std::uint32_t message, WPARAM wParam) {
  switch (message) {
    case WM_NULL:
    case WM_CLOSE:
    case WM_COMMAND:
    case WM_COPYDATA:
      return true;
    case WM_SYSCOMMAND: {
      // The low four bits of a system command are the system's own.
      const WPARAM command = wParam & ~WPARAM{0xF};
      return command == SC_CLOSE || command == SC_RESTORE;
    }
    default:
      return false;
  }
}

std::vector<std::uint8_t> EncodeWire(const WireMessage& message) {
  std::vector<std::uint8_t> out;
  out.reserve(kWireHeaderSize + message.payload.size());
  AppendLittleEndian(out, kWireMagic, 4);
  AppendLittleEndian(out, kWireVersion, 2);
  AppendLittleEndian(out, message.kind, 2);
  AppendLittleEndian(out, message.target, 8);
  AppendLittleEndian(out, message.message, 4);
  AppendLittleEndian(out, 0, 4);
  AppendLittleEndian(out, message.wParam, 8);
  AppendLittleEndian(out, static_cast<std::uint64_t>(message.lParam), 8);
  AppendLittleEndian(out, message.copyKind, 8);
  AppendLittleEndian(out, static_cast<std::uint32_t>(message.payload.size()), 4);
  AppendLittleEndian(out, 0, 4);
  out.insert(out.end(), message.payload.begin(), message.payload.end());
  return out;
}

std::optional<WireMessage> DecodeWire(std::span<const std::uint8_t> packet) {
  if (packet.size() < kWireHeaderSize) return std::nullopt;
  if (ReadLittleEndian(packet, 0, 4) != kWireMagic ||
      ReadLittleEndian(packet, 4, 2) != kWireVersion) {
    return std::nullopt;
  }
  WireMessage wire;
  wire.kind = static_cast<std::uint16_t>(ReadLittleEndian(packet, 6, 2));
  if (wire.kind != kWirePost && wire.kind != kWireSend && wire.kind != kWireReply)
    return std::nullopt;
  wire.target = ReadLittleEndian(packet, 8, 8);
  wire.message = static_cast<std::uint32_t>(ReadLittleEndian(packet, 16, 4));
  wire.wParam = ReadLittleEndian(packet, 24, 8);
  wire.lParam = static_cast<LPARAM>(ReadLittleEndian(packet, 32, 8));
  wire.copyKind = ReadLittleEndian(packet, 40, 8);
  const std::uint64_t payloadSize = ReadLittleEndian(packet, 48, 4);
  if (ReadLittleEndian(packet, 20, 4) != 0 || ReadLittleEndian(packet, 52, 4) != 0)
    return std::nullopt;
  if (payloadSize != packet.size() - kWireHeaderSize || payloadSize > kMaxCopyDataBytes)
    return std::nullopt;
  if (wire.kind != kWireReply) {
    if (!MayCrossProcesses(wire.message, wire.wParam)) return std::nullopt;
    if (payloadSize != 0 && wire.message != WM_COPYDATA) return std::nullopt;
  } else if (payloadSize != 0) {
    return std::nullopt;
  }
  wire.payload.assign(packet.begin() + kWireHeaderSize, packet.end());
  return wire;
}

std::optional<WireMessage> AcceptPacket(std::span<const std::uint8_t> packet, HWND window,
                                        const char** reason) {
  auto wire = DecodeWire(packet);
  if (!wire || wire->kind == kWireReply ||
      (wire->kind == kWirePost && wire->message == WM_COPYDATA)) {
    *reason = "malformed";
    return std::nullopt;
  }
  if (wire->target != window) {
    *reason = "addressed to another window";
    return std::nullopt;
  }
  return wire;
}

std::optional<std::string> RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    const std::string path = std::string(runtime) + "/melodeck";
    // A socket's whole path must fit a socket address; every process of the
    // user makes the same choice, so they all meet in the fallback instead.
    const std::size_t socketPath = path.size() + 1 + SocketName(0, 0).size();
    if (socketPath < sizeof(sockaddr_un{}.sun_path) && CheckFolder(path)) return path;
  }
  // The fallback lives in a shared folder: it must be ours and private, or
  // someone else could stand in for our windows.
  const std::string fallback = "/tmp/melodeck-" + std::to_string(::getuid());
  if (CheckFolder(fallback)) return fallback;
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) {
    std::fprintf(stderr,
                 "melodeck: no private runtime folder (%s is not ours or not private); "
                 "windows cannot be reached from other programs\n",
                 fallback.c_str());
  }
  return std::nullopt;
}

bool PublishWindow(HWND window, std::string_view className, std::string_view title,
                   PeerDelivery delivery) {
  auto folder = RuntimeFolder();
  if (!folder) return false;
  // Sockets left by processes that died are swept on the way.
  ForEachSocket(*folder, [](std::uint64_t, HWND other, const std::string& path) {
    if (ProcessGone(other)) ::unlink(path.c_str());
    return true;
  });
  const std::string path = *folder + "/" + SocketName(NameHash(className, title), window);
  sockaddr_un address;
  if (!FillAddress(path, address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::unlink(path.c_str());  // a dead process with our pid may have left the name
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 64) != 0) {
    ::close(fd);
    return false;
  }
  std::lock_guard lock(gLink->mutex);
  StartListener(*gLink);
  if (!gLink->started) {
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  gLink->listeners[window] = Listener{fd, path, std::move(delivery)};
  Wake(*gLink);
  return true;
}

void WithdrawWindow(HWND window) {
  std::lock_guard lock(gLink->mutex);
  auto it = gLink->listeners.find(window);
  if (it == gLink->listeners.end()) return;
  ::unlink(it->second.path.c_str());
  // The listener thread may be polling the descriptor: it closes it itself.
  gLink->toClose.push_back(it->second.fd);
  gLink->listeners.erase(it);
  Wake(*gLink);
}

HWND FindPeerWindow(std::string_view className, std::string_view title) {
  auto folder = RuntimeFolder();
  if (!folder) return 0;
  const std::uint64_t wanted = NameHash(className, title);
  std::vector<std::pair<HWND, std::string>> candidates;
  ForEachSocket(*folder, [&](std::uint64_t hash, HWND window, const std::string& path) {
    if (hash == wanted) candidates.emplace_back(window, path);
    return true;
  });
  std::sort(candidates.begin(), candidates.end());
  for (const auto& [window, path] : candidates) {
    if (ProcessGone(window) || static_cast<pid_t>(window >> 32) == ::getpid()) {
      // Our own live windows are found in the process table; a socket with our
      // pid that is not there was left by a dead process of the same number.
      ::unlink(path.c_str());
      continue;
    }
    const int fd = Connect(window);  // a probe: the listener sees it close unsaid
    if (fd < 0) continue;
    ::close(fd);
    return window;
  }
  return 0;
}

bool PeerWindowExists(HWND window) {
  return !ProcessGone(window) && !PathOf(window).empty();
}

bool PeerWindowNamed(HWND window, std::string_view className, std::string_view title) {
  auto folder = RuntimeFolder();
  if (!folder || ProcessGone(window)) return false;
  const std::uint64_t wanted = NameHash(className, title);
  bool found = false;
  ForEachSocket(*folder, [&](std::uint64_t hash, HWND candidate, const std::string&) {
    found = candidate == window && hash == wanted;
    return !found;
  });
  return found;
}

bool PostToPeer(const WireMessage& message) {
  if (!MayCrossProcesses(message.message, message.wParam)) return false;
  const int fd = Connect(message.target);
  if (fd < 0) return false;
  const auto packet = EncodeWire(message);
  // MSG_DONTWAIT: a peer whose queue is full loses this message; we never wait.
  const bool ok = ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                  static_cast<ssize_t>(packet.size());
  ::close(fd);
  return ok;
}

std::optional<LRESULT> SendToPeer(const WireMessage& message, std::uint32_t timeoutMs) {
  if (!MayCrossProcesses(message.message, message.wParam) ||
      message.payload.size() > kMaxCopyDataBytes)
    return std::nullopt;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const int fd = Connect(message.target);
  if (fd < 0) return std::nullopt;
  const auto packet = EncodeWire(message);
  std::optional<LRESULT> result;
  for (;;) {
    const ssize_t n = ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(packet.size())) break;
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
        !WaitFor(fd, POLLOUT, deadline)) {
      ::close(fd);
      return std::nullopt;
    }
  }
  std::uint8_t reply[kWireHeaderSize + 1];
  while (WaitFor(fd, POLLIN, deadline)) {
    const ssize_t n = ::recv(fd, reply, sizeof reply, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n > 0) {
      auto answer = DecodeWire(std::span<const std::uint8_t>(reply, static_cast<std::size_t>(n)));
      if (answer && answer->kind == kWireReply && answer->target == message.target)
        result = answer->lParam;
    }
    break;
  }
  ::close(fd);
  return result;
}

void ForgetAfterFork() {
  // The child has no listener thread. It lets go of the parent's sockets too, so
  // a window of a parent that dies is not kept reachable (and silent) by it.
  for (const auto& [window, listener] : gLink->listeners) ::close(listener.fd);
  if (gLink->wakeFd >= 0) ::close(gLink->wakeFd);
  gLink = new LinkState;
}

}  // namespace host::detail
