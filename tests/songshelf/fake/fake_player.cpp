// A stand-in for melodeck, for whole-program tests of songshelf: the same
// command line, windows and messages, with what it does to each song read from
// the song's file name instead of played.
//
//   songshelf-fake-player SONG      "plays" SONG:
//     a name with "next" ("prev"): posts 40016 (40017) to the SONGSHELF/SHLF window
//        and waits for the answer: kind 1 plays that song next, kind 0 ends
//     a name with "fail": ends with status 3
//     a name with "wait": waits until its window is closed
//     any other name: ends with status 0 after a moment, as a song that is over
// Each step is appended to the file named by $FAKE_PLAYER_LOG, one line each:
//   start PATH | answer PATH | answer none | closed | no answer | no catalogue

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/code_page.h"
#include "host/window.h"

namespace {

void Log(const std::string& line) {
  const char* file = std::getenv("FAKE_PLAYER_LOG");
  if (file == nullptr) return;
  if (std::FILE* log = std::fopen(file, "a")) {
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
  }
}

std::string NameOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

struct State {
  bool answered = false;
  bool closed = false;
  std::uint64_t kind = 0;
  std::string path;
};
State gState;

// Pumps this thread's messages until done() or the time runs out.
template <typename Done>
bool PumpUntil(Done done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    host::MSG msg;
    while (host::PeekMessage(msg)) host::DispatchMessage(msg);
    if (done()) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    host::WaitForMessage(static_cast<std::uint32_t>(std::min<long long>(left, 100)));
  }
  return true;
}

int Play(std::string song) {
  const host::HWND window = host::CreateWindow(
      "Melodeck WndCls", "Melodeck",
      [](host::HWND, std::uint32_t message, host::WPARAM wParam, host::LPARAM lParam) {
        if (message == host::WM_COPYDATA) {
          const auto* data = reinterpret_cast<const host::COPYDATASTRUCT*>(lParam);
          gState.answered = true;
          gState.kind = data->dwData;
          gState.path = host::Utf16ToUtf8(host::Utf16FromLeBytes(
              {static_cast<const std::uint8_t*>(data->lpData), data->cbData}));
        } else if (message == host::WM_SYSCOMMAND && (wParam & ~0xFULL) == host::SC_CLOSE) {
          gState.closed = true;
        }
        return host::LRESULT{0};
      });
  for (;;) {
    Log("start " + song);
    const std::string name = NameOf(song);
    if (name.find("fail") != std::string::npos) return 3;
    const bool next = name.find("next") != std::string::npos;
    const bool previous = name.find("prev") != std::string::npos;
    if (!next && !previous) {
      const bool wait = name.find("wait") != std::string::npos;
      PumpUntil([] { return gState.closed; }, wait ? 60000 : 150);
      if (gState.closed) Log("closed");
      host::DestroyWindow(window);
      return 0;
    }
    const host::HWND shelf = host::FindWindow("SONGSHELF", "SHLF");
    if (shelf == 0) {
      Log("no catalogue");
      return 0;
    }
    gState.answered = false;
    host::PostMessage(shelf, host::WM_COMMAND, next ? 40016 : 40017,
                      static_cast<host::LPARAM>(window));
    if (!PumpUntil([] { return gState.answered; }, 5000)) {
      Log("no answer");
      return 1;
    }
    if (gState.kind != 1) {
      Log("answer none");
      host::DestroyWindow(window);
      return 0;
    }
    Log("answer " + gState.path);
    song = gState.path;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  return Play(argv[1]);
}
