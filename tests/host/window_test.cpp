/*
 * Tests the host window layer. It covers windows in this process with their own message queue, and
 * windows in other processes reached through one Unix seqpacket socket per window under the
 * runtime folder, named with the handle in 16 hex digits. The WindowTest fixture points
 * XDG_RUNTIME_DIR at a temporary folder, spawns and reaps child processes, and finds a window's
 * socket by that suffix. Tests cover posting, sending with time-outs, event waits, a catalogue
 * program in another process, a listener that drops bad or window-private packets and survives
 * connection floods and descriptor exhaustion, and the wire format's encode, decode and accept
 * rules.
 */
#include "host/window.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "host/event.h"
#include "host/window_link.h"
#include "tests/support/temporary_folder.h"

// Passed to posix_spawn so children inherit this process's environment, including the
// XDG_RUNTIME_DIR the fixture sets.
extern char** environ;

namespace host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Path to the helper program that opens catalogue windows in its own process; each test passes its
// behaviour as flags.
const std::string kStandIn = MELODECK_BINARY_DIR "/bin/melodeck-catalogue-standin";

// A private runtime folder per test, so tests never meet other programs' windows.
class WindowTest : public ::testing::Test {
 protected:
  // Set before any window is created so every socket this test makes lands in its own folder.
  WindowTest() { folder_.Point("XDG_RUNTIME_DIR"); }
  void TearDown() override {
    // Any child not already reaped by WaitExit is killed and reaped here, so no process outlives
    // the test.
    for (pid_t child : children_) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }

  // Runs arguments[0] with the given argument vector and the current environment. Returns -1 if
  // posix_spawn fails; otherwise it records the pid so TearDown can kill it.
  pid_t Spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    children_.push_back(child);
    return child;
  }
  // Blocks until the child ends and drops it from children_; returns its exit code, or -1 if it
  // did not exit normally, for example when killed by a signal.
  int WaitExit(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Polls FindWindow every 10 ms for up to 5 s, giving a spawned process time to publish its
  // window; returns 0 if it never appears.
  static HWND WaitForWindow(const char* className, const char* title) {
    for (auto until = Clock::now() + 5s; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
      if (HWND window = FindWindow(className, title)) return window;
    }
    return 0;
  }
  std::string ReadLog(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Looks in the melodeck folder under the test root for a name ending in a dash and the handle as
  // 16 lowercase hex digits, e.g. handle 0x1f gives -000000000000001f; returns an empty string
  // when nothing matches.
  std::string SocketPathOf(HWND window) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "-%016llx", static_cast<unsigned long long>(window));
    for (const auto& entry : fs::directory_iterator(root_ + "/melodeck")) {
      const std::string name = entry.path().filename();
      if (name.size() > std::strlen(suffix) &&
          name.substr(name.size() - std::strlen(suffix)) == suffix) {
        return entry.path();
      }
    }
    return {};
  }

  support::TemporaryFolder folder_{"windows"};
  const std::string root_ = folder_.path();
  std::vector<pid_t> children_;
};

// One message as the recording procedure saw it; kind and bytes are filled only for WM_COPYDATA.
struct Received {
  std::uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::uint64_t kind = 0;
  std::vector<std::uint8_t> bytes;
};

// A window procedure that records what it gets.
WindowProc Recorder(std::vector<Received>& log, LRESULT result = 7) {
  // Create and destroy notifications are answered with 0 and not logged, so the log holds only the
  // test's own messages. Copy-data bytes are copied into the record rather than keeping the
  // pointer. The log is captured by reference and must outlive the window.
  return [&log, result](HWND, std::uint32_t message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_CREATE || message == WM_DESTROY) return 0;
    Received r{message, wParam, lParam, 0, {}};
    if (message == WM_COPYDATA) {
      const auto* copyData = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      r.kind = copyData->dwData;
      const auto* bytes = static_cast<const std::uint8_t*>(copyData->lpData);
      r.bytes.assign(bytes, bytes + copyData->cbData);
    }
    log.push_back(std::move(r));
    return result;
  };
}

// Each round waits up to 50 ms for a message, then dispatches everything queued, until done()
// holds or the limit passes; done is checked before each round.
void Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  for (auto until = Clock::now() + limit; !done() && Clock::now() < until;) {
    WaitForMessage(50);
    MSG msg;
    while (PeekMessage(msg)) DispatchMessage(msg);
  }
}

TEST_F(WindowTest, ARuntimeFolderTooLongForASocketFallsBackToThePrivateTmpFolder) {
  // Ninety characters on top of the root path leave no room in a socket address for the socket
  // name, which forces the fallback folder.
  const std::string deep = root_ + "/" + std::string(90, 'r');
  ASSERT_TRUE(fs::create_directories(deep));
  ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  const auto folder = detail::RuntimeFolder();
  ASSERT_TRUE(folder.has_value());
  // The fallback is keyed by the user id, e.g. uid 1000 gives /tmp/melodeck-1000.
  EXPECT_EQ(*folder, "/tmp/melodeck-" + std::to_string(::getuid()));

  std::vector<Received> log;
  const HWND window = CreateWindow("LongRuntimeTest", std::to_string(::getpid()), Recorder(log));
  ASSERT_NE(window, 0u);
  // Its socket is in the fallback folder, where every process of the user looks.
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, "-%016llx", static_cast<unsigned long long>(window));
  bool found = false;
  for (const auto& entry : fs::directory_iterator(*folder))
    found = found || entry.path().filename().string().ends_with(suffix);
  EXPECT_TRUE(found);
  DestroyWindow(window);
}

TEST_F(WindowTest, PostedMessagesArriveInOrderAndQuitEndsTheLoop) {
  std::vector<Received> log;
  const HWND window = CreateWindow("Test", "Order", Recorder(log));
  ASSERT_NE(window, 0u);
  EXPECT_EQ(FindWindow("Test", "Order"), window);
  // The title must match case for case.
  EXPECT_EQ(FindWindow("Test", "order"), 0u);
  EXPECT_TRUE(PostMessage(window, WM_COMMAND, 40016, 1));
  EXPECT_TRUE(PostMessage(window, WM_KEYDOWN, 0x26, 2));
  EXPECT_FALSE(PostMessage(window, WM_COPYDATA, 0, 0));  // copy-data is sent, never posted
  PostQuitMessage(3);
  MSG msg;
  int dispatched = 0;
  // GetMessage returns false on WM_QUIT and leaves it in msg, with the code given to
  // PostQuitMessage as wParam.
  while (GetMessage(msg)) {
    DispatchMessage(msg);
    ++dispatched;
  }
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  ASSERT_EQ(dispatched, 2);
  EXPECT_EQ(log[0].message, WM_COMMAND);
  EXPECT_EQ(log[1].message, WM_KEYDOWN);
  // Nothing remains queued once the quit has been taken.
  EXPECT_EQ(WaitForMessage(20), WaitResult::Timeout);
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(FindWindow("Test", "Order"), 0u);
}

TEST_F(WindowTest, SendFromAnotherThreadRunsOnTheOwnerAndCopiesTheData) {
  std::vector<Received> log;
  const HWND window = CreateWindow("Test", "Send", Recorder(log, 42));
  std::atomic<bool> finished{false};
  // Written by the sender thread and read only after join, so it needs no atomic.
  std::optional<LRESULT> result;
  std::thread sender([&] {
    const char text[] = "payload";
    COPYDATASTRUCT copyData{9, sizeof text, text};
    result = SendMessageTimeout(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copyData), 3000);
    finished = true;
  });
  // The send can only complete while this thread pumps, since the recording procedure runs on the
  // window's owning thread.
  Pump([&] { return finished.load(); });
  sender.join();
  ASSERT_EQ(result, std::optional<LRESULT>(42));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].kind, 9u);
  // sizeof text counts the terminating zero, so eight bytes arrive.
  EXPECT_EQ(std::string(log[0].bytes.begin(), log[0].bytes.end()), std::string("payload", 8));

  // An owner that does not pump makes the sender give up on time.
  const auto start = Clock::now();
  // No thread pumps now, so after 100 ms SendMessageTimeout returns an empty optional.
  std::thread late([&] { result = SendMessageTimeout(window, WM_NULL, 0, 0, 100); });
  late.join();
  EXPECT_FALSE(result);
  EXPECT_LT(Clock::now() - start, 2s);
  DestroyWindow(window);
}

TEST_F(WindowTest, WaitReturnsForASignalledEvent) {
  Event event(Event::Mode::AutoReset);
  std::thread setter([&] {
    std::this_thread::sleep_for(30ms);
    event.Set();
  });
  EXPECT_EQ(WaitForMessage(3000, &event), WaitResult::Event);
  setter.join();
  EXPECT_FALSE(event.IsSet());  // consumed
}

TEST_F(WindowTest, CatalogueAnswersANextRequestAcrossProcesses) {
  const std::string log = root_ + "/standin.log";
  // The program expects two messages and answers them in order: copy-data of kind 1 carrying the
  // path, then kind 0 with no bytes.
  const pid_t standIn = Spawn({kStandIn, "--log", log, "--messages", "2", "--timeout-ms", "8000",
                               "--answer", "1:/songs/n\u00e9xt.kar", "--answer", "0"});
  ASSERT_GT(standIn, 0);
  const HWND shelf = WaitForWindow("SONGSHELF", "SHLF");
  ASSERT_NE(shelf, 0u);
  // A handle's upper 32 bits hold the owning pid (as in the handle built by hand further down), so
  // the shelf must belong to another process.
  EXPECT_NE(shelf >> 32, static_cast<HWND>(::getpid()));

  std::vector<Received> received;
  const HWND player = CreateWindow("Melodeck WndCls", "Melodeck", Recorder(received));
  // A handle names its window by class and title, here or in another process.
  EXPECT_TRUE(IsWindowNamed(shelf, "SONGSHELF", "SHLF"));
  EXPECT_FALSE(IsWindowNamed(shelf, "Dialog", "File info"));
  EXPECT_TRUE(IsWindowNamed(player, "Melodeck WndCls", "Melodeck"));
  EXPECT_FALSE(IsWindowNamed(player, "Melodeck WndCls", "Melodeck "));
  EXPECT_FALSE(IsWindowNamed(0, "", ""));
  // lParam carries the player's handle, which the other program logs as the sender and answers to.
  ASSERT_TRUE(PostMessage(shelf, WM_COMMAND, 40016, static_cast<LPARAM>(player)));
  Pump([&] { return received.size() >= 1; });
  ASSERT_TRUE(PostMessage(shelf, WM_COMMAND, 40017, static_cast<LPARAM>(player)));
  Pump([&] { return received.size() >= 2; });
  EXPECT_EQ(WaitExit(standIn), 0);

  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].message, WM_COPYDATA);
  EXPECT_EQ(received[0].kind, 1u);
  // The path must arrive as UTF-16 little-endian with a two-byte terminator: 15 characters give 32
  // bytes, matching size=32 in the log.
  const std::u16string path = u"/songs/n\u00e9xt.kar";
  std::vector<std::uint8_t> expected;
  for (char16_t c : path) {
    expected.push_back(static_cast<std::uint8_t>(c));
    expected.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  expected.insert(expected.end(), {0, 0});
  EXPECT_EQ(received[0].bytes, expected);
  EXPECT_EQ(received[1].kind, 0u);
  EXPECT_TRUE(received[1].bytes.empty());

  char sender[24];
  // The log prints the sender as 16 hex digits without the dash used in socket names.
  std::snprintf(sender, sizeof sender, "%016llx", static_cast<unsigned long long>(player));
  const std::string text = ReadLog(log);
  EXPECT_NE(text.find(std::string("WM_COMMAND window=SHLF id=40016 sender=") + sender +
                      "\nanswer kind=1 size=32 "
                      "result=ok\nWM_COMMAND window=SHLF id=40017 sender=" +
                      sender + "\nanswer kind=0 size=0 result=ok\n"),
            std::string::npos)
      << text;
  DestroyWindow(player);
  // The stand-in has gone: its windows cannot be found any more.
  EXPECT_EQ(FindWindow("SONGSHELF", "SHLF"), 0u);
  EXPECT_FALSE(IsWindow(shelf));
}

TEST_F(WindowTest, APeerThatNeverAnswersCostsOnlyTheTimeOut) {
  // The stall flag makes the program take messages without answering them.
  const pid_t standIn = Spawn({kStandIn, "--stall", "1", "--timeout-ms", "8000"});
  const HWND info = WaitForWindow("Dialog", "File info");
  ASSERT_NE(info, 0u);
  const std::uint8_t bytes[2] = {0, 0};
  COPYDATASTRUCT copyData{1, 2, bytes};
  auto start = Clock::now();
  EXPECT_FALSE(SendMessageTimeout(info, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copyData), 300));
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, 250ms);
  EXPECT_LT(waited, 3s);

  // Posting never waits, even when the peer's queue fills up.
  start = Clock::now();
  // 300 posts to a peer that does not read must not block the caller.
  for (int i = 0; i < 300; ++i) PostMessage(info, WM_COMMAND, 1, 0);
  EXPECT_LT(Clock::now() - start, 2s);
  ::kill(standIn, SIGKILL);
  WaitExit(standIn);

  // A peer killed outright leaves its socket behind; the next search clears it.
  const std::string stale = SocketPathOf(info);
  ASSERT_FALSE(stale.empty());
  EXPECT_EQ(FindWindow("Dialog", "File info"), 0u);
  EXPECT_FALSE(fs::exists(stale));
  // With the socket gone, posting to the old handle fails.
  EXPECT_FALSE(PostMessage(info, WM_COMMAND, 1, 0));
}

// Sends one raw packet to a window's socket. True when the connection was
// taken and, if sentToo, the packet went out (a receiver that drops the peer at
// once may close before the packet is sent).
bool SendRaw(const std::string& path, const std::vector<std::uint8_t>& packet,
             bool sentToo = true) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // A large send buffer lets a packet bigger than the copy-data limit leave in a single seqpacket
  // send.
  const int size = 512 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (ok) {
    // MSG_NOSIGNAL turns a peer that has already closed into a failed send instead of SIGPIPE.
    const auto sent = ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
    ok = sent == static_cast<ssize_t>(packet.size()) || !sentToo;
  }
  ::close(fd);
  return ok;
}

TEST_F(WindowTest, MalformedOversizedAndForeignMessagesAreDroppedWhileServingGoesOn) {
  std::vector<Received> log;
  const HWND window = CreateWindow("Test", "Guarded", Recorder(log));
  const std::string path = SocketPathOf(window);
  ASSERT_FALSE(path.empty());
  detail::WireMessage valid;
  valid.kind = detail::kWirePost;
  valid.target = window;
  valid.message = WM_COMMAND;
  valid.wParam = 40016;

  auto oversized = valid;
  oversized.message = WM_COPYDATA;
  oversized.kind = detail::kWireSend;
  // One byte over kMaxCopyDataBytes must be refused.
  oversized.payload.assign(kMaxCopyDataBytes + 1, 0x41);
  auto wrongTarget = valid;
  // window + 1 is not the listener's own handle.
  wrongTarget.target = window + 1;
  auto pointerMessage = valid;
  // WM_CREATE is rejected by decoding, as DecodeChecksEveryField also checks.
  pointerMessage.message = WM_CREATE;
  const std::vector<std::vector<std::uint8_t>> bad = {
      {'g', 'a', 'r', 'b', 'a', 'g', 'e'}, std::vector<std::uint8_t>(200, 0xFF),
      detail::EncodeWire(oversized),       detail::EncodeWire(wrongTarget),
      detail::EncodeWire(pointerMessage),
  };
  ::testing::internal::CaptureStderr();
  // Each bad packet goes over its own connection; the listener must refuse each one and keep
  // serving.
  for (const auto& packet : bad) SendRaw(path, packet);

  // A peer of another user: its packet is well-formed but refused.
  const passwd* nobody = ::getpwnam("nobody");
  const bool asRoot = ::geteuid() == 0 && nobody != nullptr;
  // Only root can switch a child to the nobody user. The folders are opened for traversal and the
  // socket for anyone, so that user can at least connect.
  if (asRoot) {
    ::chmod(root_.c_str(), 0711);
    ::chmod((root_ + "/melodeck").c_str(), 0711);
    ::chmod(path.c_str(), 0777);
    auto foreign = valid;
    foreign.wParam = 666;
    const auto packet = detail::EncodeWire(foreign);
    const pid_t child = ::fork();
    if (child == 0) {
      // Exits with 2 when dropping privileges fails and 1 when the connection fails. sentToo is
      // false because the listener may drop this peer before the packet goes out.
      if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(2);
      ::_exit(SendRaw(path, packet, false) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the foreign peer could not even connect";
  }
  // The valid packet is sent last, so seeing it in the log means the earlier ones have been
  // handled.
  ASSERT_TRUE(SendRaw(path, detail::EncodeWire(valid)));
  Pump([&] { return !log.empty(); });
  // A short wait and a second pump give any wrongly accepted packet time to reach the log before
  // counting.
  std::this_thread::sleep_for(50ms);
  Pump([] { return false; }, 50ms);
  const std::string said = ::testing::internal::GetCapturedStderr();
  // Gives the folder back its owner-only access.
  if (asRoot) ::chmod((root_ + "/melodeck").c_str(), 0700);

  ASSERT_EQ(log.size(), 1u) << said;
  EXPECT_EQ(log[0].wParam, 40016u);
  // One line for each message dropped.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'),
            static_cast<long>(bad.size()) + (asRoot ? 1 : 0))
      << said;
  if (asRoot) {
    EXPECT_NE(said.find("another user"), std::string::npos) << said;
  } else {
    GTEST_LOG_(INFO) << "not root: the foreign-user case was not run";
  }
  DestroyWindow(window);
}

// Counts this process's open descriptors by listing /proc/self/fd; the listing's own descriptor is
// counted in every call alike, so differences stay exact.
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A child process that, once told to go, connects to the socket `count` times
// and keeps every connection open, silent, until it is killed. Returns its pid;
// `go` is the pipe end that starts it, `ready` says when it is done.
pid_t SilentFlood(const std::string& path, int count, int& go, int& ready) {
  int toChild[2], fromChild[2];
  if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return -1;
  const pid_t child = ::fork();
  // The child waits for the go byte, then raises its soft descriptor limit to the hard limit so it
  // can hold all count connections. Failed socket or connect calls are ignored.
  if (child == 0) {
    char byte = 0;
    if (::read(toChild[0], &byte, 1) != 1) ::_exit(1);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    for (int i = 0; i < count; ++i) {
      const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // Reported only after every connection has been attempted.
    [[maybe_unused]] ssize_t said = ::write(fromChild[1], "y", 1);
    for (;;) ::pause();
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  // The parent keeps only the write end toward the child and the read end from it.
  go = toChild[1];
  ready = fromChild[0];
  return child;
}

bool WaitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  // True only when fd becomes readable within timeoutMs.
  return ::poll(&p, 1, timeoutMs) == 1;
}

// A program that connects again and again and says nothing holds at most a
// few dozen of our descriptors, and a real message still gets through.
TEST_F(WindowTest, AFloodOfSilentConnectionsIsCappedAndMessagesStillArrive) {
  std::vector<Received> log;
  const HWND window = CreateWindow("Test", "Flooded", Recorder(log));
  const std::string path = SocketPathOf(window);
  ASSERT_FALSE(path.empty());
  int go = -1, ready = -1;
  const pid_t flood = SilentFlood(path, 500, go, ready);
  ASSERT_GT(flood, 0);
  children_.push_back(flood);
  // Taken before the flood starts, so the later count minus this is what the listener holds for
  // the flood.
  const int before = OpenDescriptors();
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(::write(go, "g", 1), 1);
  ASSERT_TRUE(WaitReadable(ready, 20000));
  // Gives the listener time to accept the connections and shed the excess.
  std::this_thread::sleep_for(200ms);
  const int during = OpenDescriptors();
  detail::WireMessage command;
  command.kind = detail::kWirePost;
  command.target = window;
  command.message = WM_COMMAND;
  command.wParam = 40017;
  ASSERT_TRUE(SendRaw(path, detail::EncodeWire(command)));
  Pump([&] { return !log.empty(); });
  const std::string said = ::testing::internal::GetCapturedStderr();
  // At most 32 descriptors may be held for the flood, plus one for the command's own connection.
  EXPECT_LE(during, before + 32 + 1) << "descriptors held for the flood";
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].wParam, 40017u);
  EXPECT_NE(said.find("too many connections"), std::string::npos) << said;
  ::close(go);
  ::close(ready);
  DestroyWindow(window);
}

// With no descriptor left to accept a connection, the listener waits a while
// before it tries again instead of polling a socket that stays readable.
TEST_F(WindowTest, NoDescriptorsLeftNeverMakesTheListenerSpin) {
  std::vector<Received> log;
  const HWND window = CreateWindow("Test", "Starved", Recorder(log));
  const std::string path = SocketPathOf(window);
  ASSERT_FALSE(path.empty());
  int go = -1, ready = -1;
  const pid_t flood = SilentFlood(path, 50, go, ready);
  ASSERT_GT(flood, 0);
  children_.push_back(flood);
  ::testing::internal::CaptureStderr();
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // Leaves room for only two more descriptors, so the listener runs out while the flood connects.
  low.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + 2);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  [[maybe_unused]] ssize_t started = ::write(go, "g", 1);
  const bool flooded = WaitReadable(ready, 20000);
  // Process CPU time over one otherwise idle second shows whether the listener thread spins.
  timespec cpuBefore{}, cpuAfter{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuBefore);
  std::this_thread::sleep_for(1000ms);
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuAfter);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(flooded);
  const double cpu = static_cast<double>(cpuAfter.tv_sec - cpuBefore.tv_sec) +
                     static_cast<double>(cpuAfter.tv_nsec - cpuBefore.tv_nsec) / 1e9;
  // A listener that waits uses a few milliseconds of the second; one that
  // spins uses all of a core it gets (0.16 s even on a machine loaded 3.5
  // times over its two cores).
  EXPECT_LT(cpu, 0.05) << said;
  EXPECT_NE(said.find("cannot accept a connection"), std::string::npos) << said;

  // With descriptors back, messages arrive again.
  ::kill(flood, SIGKILL);
  detail::WireMessage command;
  command.kind = detail::kWirePost;
  command.target = window;
  command.message = WM_COMMAND;
  command.wParam = 40016;
  ASSERT_TRUE(SendRaw(path, detail::EncodeWire(command)));
  Pump([&] { return !log.empty(); });
  EXPECT_EQ(log.size(), 1u);
  ::close(go);
  ::close(ready);
  DestroyWindow(window);
}

// A delivery that throws (out of memory on the listener thread) costs that
// message only: its sender hears of the failure at once, and the next
// message still arrives.
TEST_F(WindowTest, AMessageWhoseHandlingThrowsIsDroppedAndTheListenerServesOn) {
  // A handle made by hand with this pid in the upper 32 bits, published directly so the test
  // controls the delivery function.
  const HWND window = (static_cast<HWND>(::getpid()) << 32) | 0x7FFF0001u;
  std::atomic<int> calls{0};
  Event second(Event::Mode::ManualReset);
  ASSERT_TRUE(detail::PublishWindow(
      window, "Test", "Throwing",
      [&](detail::WireMessage&&, std::shared_ptr<detail::ReplyChannel>) -> bool {
        if (calls.fetch_add(1) == 0) throw std::bad_alloc();
        second.Set();
        return true;
      }));
  detail::WireMessage message;
  message.kind = detail::kWireSend;
  message.target = window;
  message.message = WM_COMMAND;
  ::testing::internal::CaptureStderr();
  const auto began = Clock::now();
  // Returns false well before the 5 s time-out because the failure is reported back to the sender.
  EXPECT_FALSE(detail::SendToPeer(message, 5000));
  EXPECT_LT(Clock::now() - began, 4s);  // refused at once, not timed out
  message.kind = detail::kWirePost;
  EXPECT_TRUE(detail::PostToPeer(message));
  EXPECT_TRUE(second.Wait(5000));
  const std::string said = ::testing::internal::GetCapturedStderr();
  detail::WithdrawWindow(window);
  // Exactly one stderr line, naming the exception.
  EXPECT_EQ(said, "melodeck: message from another program dropped: not handled: std::bad_alloc\n");
}

// The requests one program makes of another cross; a window's own messages
// (the framework's suspension handshake is WM_USER + 1) never come from the
// socket, whatever the number, posted or sent.
TEST(WireFormat, OnlyRequestsBetweenProgramsCrossEveryOwnMessageIsDropped) {
  const HWND window = 0x0000123400000003ULL;
  auto accepted = [&](std::uint32_t message, WPARAM wParam, std::uint16_t kind) {
    detail::WireMessage wire;
    wire.kind = kind;
    wire.target = window;
    wire.message = message;
    wire.wParam = wParam;
    const char* reason = nullptr;
    return detail::AcceptPacket(detail::EncodeWire(wire), window, &reason).has_value();
  };
  int crossed = 0;
  // Every message from WM_USER to 0xBFFF, with wParam 0 and 1, must be refused by AcceptPacket,
  // whether posted or sent, and by MayCrossProcesses. Each acceptance adds one, so any leak makes
  // crossed nonzero.
  for (std::uint32_t message = WM_USER; message <= 0xBFFF; ++message) {
    for (WPARAM wParam : {WPARAM{0}, WPARAM{1}}) {
      crossed += accepted(message, wParam, detail::kWirePost);
      crossed += accepted(message, wParam, detail::kWireSend);
      crossed += detail::MayCrossProcesses(message, wParam);
    }
  }
  EXPECT_EQ(crossed, 0) << "messages from WM_USER to 0xBFFF taken from the socket";

  const struct {
    const char* what;
    std::uint32_t message;
    WPARAM wParam;
    bool crosses;
  } cases[] = {
      {"command", WM_COMMAND, 40016, true},
      {"close", WM_CLOSE, 0, true},
      {"nothing", WM_NULL, 0, true},
      {"system close", WM_SYSCOMMAND, SC_CLOSE, true},
      {"system close, low bits set", WM_SYSCOMMAND, SC_CLOSE | 2, true},
      {"restore (a second start)", WM_SYSCOMMAND, SC_RESTORE, true},
      {"minimise", WM_SYSCOMMAND, 0xF020, false},
      {"key down", WM_KEYDOWN, 0x20, false},
      {"character", WM_CHAR, 'a', false},
      {"activate", WM_ACTIVATE, WA_INACTIVE, false},
      {"mouse", WM_LBUTTONDOWN, 0, false},
      {"timer", WM_TIMER, 1, false},
      {"quit", WM_QUIT, 0, false},
      {"destroy", WM_DESTROY, 0, false},
      {"above the user range", 0xC000, 0, false},
      {"far above", 0xFFFFFFFF, 0, false},
  };
  // Posted and sent packets must get the same verdict for every case.
  for (const auto& c : cases) {
    EXPECT_EQ(accepted(c.message, c.wParam, detail::kWirePost), c.crosses) << c.what;
    EXPECT_EQ(accepted(c.message, c.wParam, detail::kWireSend), c.crosses) << c.what;
  }
}

// Through a window's socket as another program would: its own messages do not
// arrive, a request posted after them does, and the sender's side refuses
// them before anything is sent.
TEST_F(WindowTest, AWindowsOwnMessagesFromAnotherProgramNeverArrive) {
  std::vector<Received> log;
  const HWND window = CreateWindow("Test", "Own messages", Recorder(log));
  const std::string path = SocketPathOf(window);
  ASSERT_FALSE(path.empty());
  detail::WireMessage wire;
  wire.kind = detail::kWirePost;
  wire.target = window;
  ::testing::internal::CaptureStderr();
  // The two edges of the refused range, WM_USER and 0xBFFF, and the handshake message WM_USER + 1.
  for (std::uint32_t message : {WM_USER + 1, WM_USER, 0xBFFFu}) {
    wire.message = message;
    ASSERT_TRUE(SendRaw(path, detail::EncodeWire(wire)));
  }
  wire.message = WM_COMMAND;
  wire.wParam = 40016;
  ASSERT_TRUE(SendRaw(path, detail::EncodeWire(wire)));
  Pump([&] { return !log.empty(); });
  std::this_thread::sleep_for(50ms);
  Pump([] { return false; }, 50ms);
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(log.size(), 1u) << said;
  EXPECT_EQ(log[0].message, WM_COMMAND);
  // One stderr line for each refused message.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 3) << said;

  // Another process's window: the sender does not even try.
  detail::WireMessage own;
  own.kind = detail::kWirePost;
  own.target = window;
  own.message = WM_USER + 1;
  // PostToPeer and SendToPeer refuse a window-private message themselves and return false.
  EXPECT_FALSE(detail::PostToPeer(own));
  own.kind = detail::kWireSend;
  EXPECT_FALSE(detail::SendToPeer(own, 1000));
  DestroyWindow(window);
}

TEST(WireFormat, DecodeChecksEveryField) {
  detail::WireMessage message;
  message.kind = detail::kWireSend;
  message.target = 0x0000123400000001ULL;
  message.message = WM_COPYDATA;
  message.wParam = 5;
  message.copyKind = 1;
  message.payload = {1, 2, 3, 4};
  const auto good = detail::EncodeWire(message);
  // The header has a fixed size and the four payload bytes follow it.
  ASSERT_EQ(good.size(), detail::kWireHeaderSize + 4);
  auto decoded = detail::DecodeWire(good);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->target, message.target);
  EXPECT_EQ(decoded->copyKind, 1u);
  EXPECT_EQ(decoded->payload, message.payload);

  struct Damage {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
  };
  // Each entry overwrites one byte of a good packet. Offset 48 holds the payload size, so 5 or 3
  // disagrees with the 4 bytes present. Setting offset 16 to 1 turns the WM_COPYDATA message
  // number into WM_CREATE.
  const Damage damages[] = {
      {"magic", 0, 'X'},       {"version", 4, 2},
      {"kind", 6, 9},          {"reserved", 20, 1},
      {"size too big", 48, 5}, {"size too small", 48, 3},
      {"reserved 2", 52, 1},   {"message WM_CREATE", 16, 1},
  };
  for (const Damage& damage : damages) {
    auto packet = good;
    packet[damage.offset] = damage.value;
    EXPECT_FALSE(detail::DecodeWire(packet)) << damage.what;
  }
  // One byte short of a header must be refused.
  EXPECT_FALSE(detail::DecodeWire(std::span(good).first(detail::kWireHeaderSize - 1)));
  auto command = message;
  command.message = WM_COMMAND;  // only copy-data carries bytes
  // A WM_COMMAND that carries payload bytes is malformed.
  EXPECT_FALSE(detail::DecodeWire(detail::EncodeWire(command)));
}

TEST(WireFormat, ListenerTakesOnlySentCopyDataAndPostsForItsOwnWindow) {
  const HWND window = 0x0000123400000002ULL;
  detail::WireMessage copy;
  copy.kind = detail::kWireSend;
  copy.target = window;
  copy.message = WM_COPYDATA;
  copy.copyKind = 1;
  copy.payload = {'/', 0, 0, 0};
  auto posted = copy;
  posted.kind = detail::kWirePost;
  auto command = posted;
  command.message = WM_COMMAND;
  command.payload.clear();
  auto reply = command;
  reply.kind = detail::kWireReply;
  reply.message = 0;
  auto elsewhere = command;
  elsewhere.target = window + 1;
  struct Case {
    const char* what;
    const detail::WireMessage& message;
    const char* reason;  // nullptr: accepted
  } cases[] = {
      {"sent copy-data", copy, nullptr},
      {"posted command", command, nullptr},
      {"posted copy-data", posted, "malformed"},
      {"reply", reply, "malformed"},
      {"another window", elsewhere, "addressed to another window"},
  };
  // Each case must be accepted exactly when it lists no reason, and each refusal must give that
  // reason string.
  for (const Case& c : cases) {
    const char* reason = nullptr;
    auto accepted = detail::AcceptPacket(detail::EncodeWire(c.message), window, &reason);
    EXPECT_EQ(accepted.has_value(), c.reason == nullptr) << c.what;
    if (c.reason != nullptr) {
      EXPECT_STREQ(reason, c.reason) << c.what;
    }
  }
}

}  // namespace
}  // namespace host
