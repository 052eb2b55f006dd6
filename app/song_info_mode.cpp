#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/modes.h"
#include "host/code_page.h"
#include "host/message_box.h"
#include "host/printable_text.h"
#include "host/window.h"
#include "song/song_info.h"

namespace app {
namespace {

constexpr std::uint64_t kCopyDataSongInfo = 1;
constexpr const char* kInfoClass = "Dialog";
constexpr const char* kInfoTitle = "File info";

// On a terminal, a title's control characters would act on the terminal
// (retitle it, clear it, move the cursor): they are shown escaped there, and
// only there. What the catalogue receives is never changed.
std::string ForTerminal(const std::string& lines) {
  // Line feeds separate the lines and stay; every other control is escaped.
  std::string out;
  std::size_t start = 0;
  for (std::size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
    out += host::EscapeControlCharacters(std::string_view(lines).substr(start, end - start));
    out += '\n';
  }
  out += host::EscapeControlCharacters(std::string_view(lines).substr(start));
  return out;
}

void PrintLines(const std::u16string& text) {
  std::string lines = host::Utf16ToUtf8(text);
  if (::isatty(STDOUT_FILENO)) lines = ForTerminal(lines);
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  std::fflush(stdout);
}

host::HWND Receiver(std::uint64_t catalogue) {
  // Named by the catalogue that asked: that window or none. Two catalogues
  // may each own a "File info" window; the first one found may not be the
  // one asking, and must not get another's titles.
  if (catalogue != 0) {
    return host::IsWindowNamed(catalogue, kInfoClass, kInfoTitle) ? catalogue : 0;
  }
  return host::FindWindow(kInfoClass, kInfoTitle);
}

}  // namespace

int ExtractSongInfo(const std::string& path, std::uint64_t catalogue) {
  auto image = song::ReadSongImage(path);
  if (!image) {
    // The catalogue sees only the status; the user running it by hand is told.
    std::fprintf(stderr, "melodeck: cannot read song %s: %s\n",
                 path.empty() ? "(no path given)" : host::EscapeControlCharacters(path).c_str(),
                 image.error().c_str());
    return 1;
  }
  // No header can be recognised in fewer than 4 bytes.
  if (image->size() < 4) {
    std::fprintf(stderr, "melodeck: %s is not a MIDI file\n",
                 host::EscapeControlCharacters(path).c_str());
    return 1;
  }
  auto text = song::ScanSongInfo(*image);
  if (!text) return 0;  // not a MIDI file: nothing is sent and nothing shown

  const host::HWND receiver = Receiver(catalogue);
  if (receiver != 0) {
    // UTF-16LE with the terminator, as the catalogue reads it.
    const auto payload = host::Utf16ToLeBytes(*text);
    host::COPYDATASTRUCT copyData;
    copyData.dwData = kCopyDataSongInfo;
    copyData.cbData = static_cast<std::uint32_t>(payload.size());
    copyData.lpData = payload.data();
    if (host::SendMessageTimeout(receiver, host::WM_COPYDATA, 0,
                                 reinterpret_cast<host::LPARAM>(&copyData))) {
      return 0;
    }
    // The window went away or did not answer: the lines are not lost.
    std::fputs("melodeck: the catalogue's \"File info\" window did not take the song information\n",
               stderr);
    PrintLines(*text);
    return 0;
  }
  if (catalogue != 0) {
    std::fprintf(stderr, "melodeck: the catalogue's window %llu that asked is not there\n",
                 static_cast<unsigned long long>(catalogue));
  }
  host::MessageBox("wfilename", "findwindow", host::MB_ICONINFORMATION);
  PrintLines(*text);
  return 0;
}

}  // namespace app
