// A stand-in for melodeck, for whole-program tests of songshelf: the same
// command line, windows and messages, with what it does to each song read from
// the song's file name instead of played.
//
//   songshelf-fake-player /i SONG   sends "Title of NAME" to the "File info" window
//   songshelf-fake-player [--queue] [--pause-notices] [--countdown S] [--singer NAME] [--] SONG
//                                   "plays" SONG (with --queue, asks for the next
//                                   song whenever one is over, as the player does):
//     a name with "next" ("prev"): posts 40016 (40017) to the SONGSHELF/SHLF window
//        and waits for the answer: kind 1 plays that song next, kind 0 ends
//     a name with "fail": ends with status 3
//     a name with "wait": waits until its window is closed (or told to stop)
//     any other name: ends with status 0 after a moment, as a song that is over
// Each step is appended to the file named by $FAKE_PLAYER_LOG, one line each:
//   start PATH [singer NAME] | answer PATH [singer NAME] | answer none | closed |
//   no answer | no catalogue | bad answer REASON | command N (a WM_COMMAND received)

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/code_page.h"
#include "host/copy_data_path.h"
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

int SongInfo(const std::string& path) {
  const auto payload = host::Utf16ToLeBytes(host::Utf8ToUtf16("Title of " + NameOf(path) + "\n"));
  host::COPYDATASTRUCT copyData;
  copyData.dwData = 1;
  copyData.cbData = static_cast<std::uint32_t>(payload.size());
  copyData.lpData = payload.data();
  const host::HWND window = host::FindWindow("Dialog", "File info");
  return window != 0 && host::SendMessageTimeout(window, host::WM_COPYDATA, 0,
                                                 reinterpret_cast<host::LPARAM>(&copyData))
             ? 0
             : 1;
}

struct State {
  bool answered = false;
  bool closed = false;
  std::uint64_t kind = 0;
  std::string path;
  std::string singer;
  std::string problem;  // a malformed answer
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

int Play(std::string song, std::string singer, bool queue) {
  const host::HWND window = host::CreateWindow(
      "Melodeck WndCls", "Melodeck",
      [](host::HWND, std::uint32_t message, host::WPARAM wParam, host::LPARAM lParam) {
        if (message == host::WM_COPYDATA) {
          const auto* data = reinterpret_cast<const host::COPYDATASTRUCT*>(lParam);
          // Read as the player reads it.
          const auto answer = host::DecodeCatalogueAnswer(
              data->dwData, {static_cast<const std::uint8_t*>(data->lpData), data->cbData});
          gState.answered = true;
          gState.kind = data->dwData;
          gState.problem = answer ? "" : answer.error();
          gState.path = answer ? answer->path : "";
          gState.singer = answer ? answer->singer : "";
        } else if (message == host::WM_SYSCOMMAND && (wParam & ~0xFULL) == host::SC_CLOSE) {
          gState.closed = true;
        } else if (message == host::WM_COMMAND) {
          // The catalogue's commands (media controls): logged; stop ends the song.
          Log("command " + std::to_string(wParam));
          if (wParam == host::kPlayerStop) gState.closed = true;
        }
        return host::LRESULT{0};
      });
  for (;;) {
    Log("start " + song + (singer.empty() ? "" : " singer " + singer));
    const std::string name = NameOf(song);
    if (name.find("fail") != std::string::npos) return 3;
    const bool next = queue || name.find("next") != std::string::npos;
    const bool previous = !queue && name.find("prev") != std::string::npos;
    if (queue)
      PumpUntil([] { return gState.closed; }, name.find("wait") != std::string::npos ? 60000 : 150);
    if (gState.closed) {
      Log("closed");
      host::DestroyWindow(window);
      return 0;
    }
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
    if (!gState.problem.empty()) {
      Log("bad answer " + gState.problem);
      return 1;
    }
    if (gState.kind == host::kCopyDataNoSong) {
      Log("answer none");
      host::DestroyWindow(window);
      return 0;
    }
    Log("answer " + gState.path + (gState.singer.empty() ? "" : " singer " + gState.singer));
    song = gState.path;
    singer = gState.singer;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "/i") return SongInfo(argv[2]);
  bool queue = false;
  std::string singer;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--queue") {
      queue = true;
    } else if (argument == "--pause-notices") {
    } else if ((argument == "--countdown" || argument == "--singer") && i + 1 < argc) {
      if (argument == "--singer") singer = argv[i + 1];
      ++i;
    } else if (argument == "--") {
      ++i;
      break;
    } else {
      break;
    }
  }
  if (i + 1 != argc) return 2;
  return Play(argv[i], singer, queue);
}
