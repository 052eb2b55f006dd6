#include "host/window.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "host/event.h"
#include "host/window_link.h"
#include "tests/support/temporary_folder.h"

extern char** environ;

namespace host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kStandIn = MELODECK_BINARY_DIR "/bin/melodeck-catalogue-standin";

// A private runtime folder per test, so tests never meet other programs' windows.
class WindowTest : public ::testing::Test {
 protected:
  WindowTest() { folder_.Point("XDG_RUNTIME_DIR"); }
  void TearDown() override {
    for (pid_t child : children_) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }

  pid_t Spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    children_.push_back(child);
    return child;
  }
  int WaitExit(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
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

struct Received {
  std::uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::uint64_t kind = 0;
  std::vector<std::uint8_t> bytes;
};

// A window procedure that records what it gets.
WindowProc Recorder(std::vector<Received>& log, LRESULT result = 7) {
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

void Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  for (auto until = Clock::now() + limit; !done() && Clock::now() < until;) {
    WaitForMessage(50);
    MSG msg;
    while (PeekMessage(msg)) DispatchMessage(msg);
  }
}

TEST_F(WindowTest, ARuntimeFolderTooLongForASocketFallsBackToThePrivateTmpFolder) {
  const std::string deep = root_ + "/" + std::string(90, 'r');
  ASSERT_TRUE(fs::create_directories(deep));
  ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  const auto folder = detail::RuntimeFolder();
  ASSERT_TRUE(folder.has_value());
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
  EXPECT_EQ(FindWindow("Test", "order"), 0u);
  EXPECT_TRUE(PostMessage(window, WM_COMMAND, 40016, 1));
  EXPECT_TRUE(PostMessage(window, WM_KEYDOWN, 0x26, 2));
  EXPECT_FALSE(PostMessage(window, WM_COPYDATA, 0, 0));  // copy-data is sent, never posted
  PostQuitMessage(3);
  MSG msg;
  int dispatched = 0;
  while (GetMessage(msg)) {
    DispatchMessage(msg);
    ++dispatched;
  }
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  ASSERT_EQ(dispatched, 2);
  EXPECT_EQ(log[0].message, WM_COMMAND);
  EXPECT_EQ(log[1].message, WM_KEYDOWN);
  EXPECT_EQ(WaitForMessage(20), WaitResult::Timeout);
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(FindWindow("Test", "Order"), 0u);
}

TEST_F(WindowTest, SendFromAnotherThreadRunsOnTheOwnerAndCopiesTheData) {
  std::vector<Received> log;
  const HWND window = CreateWindow("Test", "Send", Recorder(log, 42));
  std::atomic<bool> finished{false};
  std::optional<LRESULT> result;
  std::thread sender([&] {
    const char text[] = "payload";
    COPYDATASTRUCT copyData{9, sizeof text, text};
    result = SendMessageTimeout(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copyData), 3000);
    finished = true;
  });
  Pump([&] { return finished.load(); });
  sender.join();
  ASSERT_EQ(result, std::optional<LRESULT>(42));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].kind, 9u);
  EXPECT_EQ(std::string(log[0].bytes.begin(), log[0].bytes.end()), std::string("payload", 8));

  // An owner that does not pump makes the sender give up on time.
  const auto start = Clock::now();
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
  const pid_t standIn = Spawn({kStandIn, "--log", log, "--messages", "2", "--timeout-ms", "8000",
                               "--answer", "1:/songs/n\u00e9xt.kar", "--answer", "0"});
  ASSERT_GT(standIn, 0);
  const HWND shelf = WaitForWindow("SONGSHELF", "SHLF");
  ASSERT_NE(shelf, 0u);
  EXPECT_NE(shelf >> 32, static_cast<HWND>(::getpid()));

  std::vector<Received> received;
  const HWND player = CreateWindow("Melodeck WndCls", "Melodeck", Recorder(received));
  ASSERT_TRUE(PostMessage(shelf, WM_COMMAND, 40016, static_cast<LPARAM>(player)));
  Pump([&] { return received.size() >= 1; });
  ASSERT_TRUE(PostMessage(shelf, WM_COMMAND, 40017, static_cast<LPARAM>(player)));
  Pump([&] { return received.size() >= 2; });
  EXPECT_EQ(WaitExit(standIn), 0);

  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].message, WM_COPYDATA);
  EXPECT_EQ(received[0].kind, 1u);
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
  for (int i = 0; i < 300; ++i) PostMessage(info, WM_COMMAND, 1, 0);
  EXPECT_LT(Clock::now() - start, 2s);
  ::kill(standIn, SIGKILL);
  WaitExit(standIn);

  // A peer killed outright leaves its socket behind; the next search clears it.
  const std::string stale = SocketPathOf(info);
  ASSERT_FALSE(stale.empty());
  EXPECT_EQ(FindWindow("Dialog", "File info"), 0u);
  EXPECT_FALSE(fs::exists(stale));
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
  const int size = 512 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (ok) {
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
  oversized.payload.assign(kMaxCopyDataBytes + 1, 0x41);
  auto wrongTarget = valid;
  wrongTarget.target = window + 1;
  auto pointerMessage = valid;
  pointerMessage.message = WM_CREATE;
  const std::vector<std::vector<std::uint8_t>> bad = {
      {'g', 'a', 'r', 'b', 'a', 'g', 'e'}, std::vector<std::uint8_t>(200, 0xFF),
      detail::EncodeWire(oversized),       detail::EncodeWire(wrongTarget),
      detail::EncodeWire(pointerMessage),
  };
  ::testing::internal::CaptureStderr();
  for (const auto& packet : bad) SendRaw(path, packet);

  // A peer of another user: its packet is well-formed but refused.
  const passwd* nobody = ::getpwnam("nobody");
  const bool asRoot = ::geteuid() == 0 && nobody != nullptr;
  if (asRoot) {
    ::chmod(root_.c_str(), 0711);
    ::chmod((root_ + "/melodeck").c_str(), 0711);
    ::chmod(path.c_str(), 0777);
    auto foreign = valid;
    foreign.wParam = 666;
    const auto packet = detail::EncodeWire(foreign);
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(2);
      ::_exit(SendRaw(path, packet, false) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the foreign peer could not even connect";
  }
  ASSERT_TRUE(SendRaw(path, detail::EncodeWire(valid)));
  Pump([&] { return !log.empty(); });
  std::this_thread::sleep_for(50ms);
  Pump([] { return false; }, 50ms);
  const std::string said = ::testing::internal::GetCapturedStderr();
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

// A delivery that throws (out of memory on the listener thread) costs that
// message only: its sender hears of the failure at once, and the next
// message still arrives.
TEST_F(WindowTest, AMessageWhoseHandlingThrowsIsDroppedAndTheListenerServesOn) {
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
  EXPECT_FALSE(detail::SendToPeer(message, 5000));
  EXPECT_LT(Clock::now() - began, 4s);  // refused at once, not timed out
  message.kind = detail::kWirePost;
  EXPECT_TRUE(detail::PostToPeer(message));
  EXPECT_TRUE(second.Wait(5000));
  const std::string said = ::testing::internal::GetCapturedStderr();
  detail::WithdrawWindow(window);
  EXPECT_EQ(said, "melodeck: message from another program dropped: not handled: std::bad_alloc\n");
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
  EXPECT_FALSE(detail::DecodeWire(std::span(good).first(detail::kWireHeaderSize - 1)));
  auto command = message;
  command.message = WM_COMMAND;  // only copy-data carries bytes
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
