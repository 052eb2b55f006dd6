// A stand-in for the companion catalogue program: it owns the "SONGSHELF"/"SHLF"
// window and the "Dialog"/"File info" window, logs every message they receive
// (one line each), answers next/previous requests with scripted copy-data
// messages, and exits after a number of messages or a time-out.
//
//   melodeck-catalogue-standin [--log FILE] [--messages N] [--timeout-ms T]
//                              [--answer 0 | --answer 1:PATH]... [--stall 1]
//
// --stall 1 makes the windows but never reads their messages until the
// time-out: a peer that does not answer.
//
// Log lines:
//   WM_COMMAND window=SHLF id=40016 sender=<16 hex digits>
//   WM_COPYDATA window=File info kind=1 size=<bytes> text=<UTF-8, \n \\ escaped>
//   answer kind=1 size=<bytes> result=ok|failed
// Exit status: 0 after N messages, 3 on time-out, 2 on bad arguments.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "host/code_page.h"
#include "host/window.h"

namespace {

// One scripted reply: kind becomes the reply's dwData, and path is sent only when kind is 1.
struct Answer {
  std::uint64_t kind = 0;
  std::string path;
};

// Starts as stdout; --log replaces it with a file opened for appending, so several runs can share
// one log.
std::FILE* gLog = stdout;
// Used front first, one entry per answered command; once it is empty, each reply is kind 0 with no
// payload.
std::deque<Answer> gAnswers;
// Counts WM_COMMAND and WM_COPYDATA messages to both windows together; the main loop stops once
// this reaches --messages.
int gMessages = 0;

// Flushing after each line lets another process read the log while this one is still running.
void Log(const std::string& line) {
  std::fprintf(gLog, "%s\n", line.c_str());
  std::fflush(gLog);
}

// Turns a newline into backslash-n and doubles each backslash, so each log entry stays on one line
// and an escaped newline cannot be mistaken for a real backslash followed by n.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

// Always 16 lowercase digits, zero-padded: 0x1f becomes 000000000000001f. The buffer of 24 holds
// these 16 digits and the terminator.
std::string Hex(std::uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
  return buffer;
}

// Replies to the window that sent the command. For kind 1 with path "ab", the payload is 4
// UTF-16LE bytes. An empty payload is sent as a null pointer with size 0. The log reports "ok"
// when SendMessageTimeout returns a value.
void SendAnswer(host::HWND player) {
  Answer answer = gAnswers.empty() ? Answer{0, {}} : gAnswers.front();
  if (!gAnswers.empty()) gAnswers.pop_front();
  std::vector<std::uint8_t> payload;
  // Any kind other than 1 carries no bytes, even if --answer gave a path.
  if (answer.kind == 1) payload = host::Utf16ToLeBytes(host::Utf8ToUtf16(answer.path));
  host::COPYDATASTRUCT copyData;
  copyData.dwData = answer.kind;
  copyData.cbData = static_cast<std::uint32_t>(payload.size());
  copyData.lpData = payload.empty() ? nullptr : payload.data();
  const bool ok = host::SendMessageTimeout(player, host::WM_COPYDATA, 0,
                                           reinterpret_cast<host::LPARAM>(&copyData))
                      .has_value();
  Log("answer kind=" + std::to_string(answer.kind) + " size=" + std::to_string(payload.size()) +
      " result=" + (ok ? "ok" : "failed"));
}

// Shared by both windows: name only labels the log line. WM_COMMAND returns 0, WM_COPYDATA returns
// 1, and other messages go to the default procedure.
host::LRESULT Procedure(const char* name, host::HWND, std::uint32_t message, host::WPARAM wParam,
                        host::LPARAM lParam) {
  if (message == host::WM_COMMAND) {
    ++gMessages;
    Log(std::string("WM_COMMAND window=") + name + " id=" + std::to_string(wParam & 0xFFFF) +
        " sender=" + Hex(static_cast<std::uint64_t>(lParam)));
    // The command id is the low 16 bits of wParam; the sender's handle arrives in lParam.
    const auto id = wParam & 0xFFFF;
    // Only these two ids get an answer; any other command is only logged.
    if (id == 40016 || id == 40017) SendAnswer(static_cast<host::HWND>(lParam));
    return 0;
  }
  if (message == host::WM_COPYDATA) {
    ++gMessages;
    // lParam must point at a COPYDATASTRUCT whose lpData holds cbData bytes; those bytes are
    // decoded as UTF-16LE.
    const auto* copyData = reinterpret_cast<const host::COPYDATASTRUCT*>(lParam);
    const std::u16string text = host::Utf16FromLeBytes(
        {static_cast<const std::uint8_t*>(copyData->lpData), copyData->cbData});
    Log(std::string("WM_COPYDATA window=") + name + " kind=" + std::to_string(copyData->dwData) +
        " size=" + std::to_string(copyData->cbData) + " text=" + Escape(host::Utf16ToUtf8(text)));
    return 1;
  }
  return host::DefWindowProc(0, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  int wanted = 1;
  long timeoutMs = 10000;
  bool stall = false;
  // Every option takes a value. An option given last, without one, exits with status 2.
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "catalogue stand-in: %s needs a value\n", option.c_str());
      return 2;
    }
    const std::string value = argv[++i];
    if (option == "--log") {
      gLog = std::fopen(value.c_str(), "a");
      if (gLog == nullptr) {
        std::fprintf(stderr, "catalogue stand-in: cannot open log %s\n", value.c_str());
        return 2;
      }
    } else if (option == "--messages") {
      // atoi gives 0 for text that is not a number. With 0 wanted, the loop exits with status 0 on
      // its first pass.
      wanted = std::atoi(value.c_str());
    } else if (option == "--timeout-ms") {
      timeoutMs = std::atol(value.c_str());
    } else if (option == "--stall") {
      stall = value == "1";
    } else if (option == "--answer") {
      // "1:/music/a.mp3" gives kind 1 and path "/music/a.mp3"; "0" has no colon, so it gives kind
      // 0 and an empty path.
      const auto colon = value.find(':');
      gAnswers.push_back(
          Answer{std::strtoull(value.substr(0, colon).c_str(), nullptr, 10),
                 colon == std::string::npos ? std::string() : value.substr(colon + 1)});
    } else {
      std::fprintf(stderr, "catalogue stand-in: unknown option %s\n", option.c_str());
      return 2;
    }
  }

  const host::HWND shelf = host::CreateWindow(
      "SONGSHELF", "SHLF", [](host::HWND w, std::uint32_t m, host::WPARAM wp, host::LPARAM lp) {
        return Procedure("SHLF", w, m, wp, lp);
      });
  const host::HWND info = host::CreateWindow(
      "Dialog", "File info", [](host::HWND w, std::uint32_t m, host::WPARAM wp, host::LPARAM lp) {
        return Procedure("File info", w, m, wp, lp);
      });
  if (shelf == 0 || info == 0) return 2;

  // The deadline is measured from after both windows exist, so the time taken to create them does
  // not count.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Messages are never read in this mode, so a sender waits on the windows until its own time-out
  // runs out.
  if (stall) {
    std::this_thread::sleep_until(deadline);
    Log("timeout");
    return 3;
  }
  int status = 3;
  // Each pass handles every pending message, then checks the count, then waits for at most 250 ms
  // or the time left. With 600 ms left, for example, it waits 250 ms.
  while (status == 3) {
    host::MSG msg;
    while (host::PeekMessage(msg)) host::DispatchMessage(msg);
    if (gMessages >= wanted) {
      status = 0;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    host::WaitForMessage(static_cast<std::uint32_t>(std::min<long long>(left.count(), 250)));
  }
  // Only a run that did not reach the wanted count logs "timeout"; both windows are destroyed
  // whichever way the loop ended.
  if (status == 3) Log("timeout");
  host::DestroyWindow(info);
  host::DestroyWindow(shelf);
  return status;
}
