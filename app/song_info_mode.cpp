#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/modes.h"
#include "host/code_page.h"
#include "host/message_box.h"
#include "host/window.h"
#include "song/song_info.h"

namespace app {
namespace {

constexpr std::uint64_t kCopyDataSongInfo = 1;

// On a terminal, a title's control characters would act on the terminal
// (retitle it, clear it, move the cursor): they are shown escaped there, and
// only there. What the catalogue receives is never changed.
std::string ForTerminal(const std::string& lines) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto c = static_cast<unsigned char>(lines[i]);
    // C1 controls U+0080..U+009F are the UTF-8 pairs C2 80..C2 9F.
    const bool c1 = c == 0xC2 && i + 1 < lines.size() &&
                    static_cast<unsigned char>(lines[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(lines[i + 1]) <= 0x9F;
    if ((c < 0x20 && c != '\n') || c == 0x7F || c1) {
      const unsigned code = c1 ? static_cast<unsigned char>(lines[++i]) : c;
      out += "\\x";
      out += kHex[code >> 4];
      out += kHex[code & 0x0F];
    } else {
      out += lines[i];
    }
  }
  return out;
}

void PrintLines(const std::u16string& text) {
  std::string lines = host::Utf16ToUtf8(text);
  if (::isatty(STDOUT_FILENO)) lines = ForTerminal(lines);
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int ExtractSongInfo(const std::string& path) {
  auto image = song::ReadSongImage(path);
  if (!image) {
    // The catalogue sees only the status; the user running it by hand is told.
    std::fprintf(stderr, "melodeck: cannot read song %s: %s\n",
                 path.empty() ? "(no path given)" : path.c_str(), image.error().c_str());
    return 1;
  }
  // No header can be recognised in fewer than 4 bytes.
  if (image->size() < 4) {
    std::fprintf(stderr, "melodeck: %s is not a MIDI file\n", path.c_str());
    return 1;
  }
  auto text = song::ScanSongInfo(*image);
  if (!text) return 0;  // not a MIDI file: nothing is sent and nothing shown

  const host::HWND catalogue = host::FindWindow("Dialog", "File info");
  if (catalogue != 0) {
    // UTF-16LE with the terminator, as the catalogue reads it.
    const auto payload = host::Utf16ToLeBytes(*text);
    host::COPYDATASTRUCT copyData;
    copyData.dwData = kCopyDataSongInfo;
    copyData.cbData = static_cast<std::uint32_t>(payload.size());
    copyData.lpData = payload.data();
    if (host::SendMessageTimeout(catalogue, host::WM_COPYDATA, 0,
                                 reinterpret_cast<host::LPARAM>(&copyData))) {
      return 0;
    }
    // The window went away or did not answer: the lines are not lost.
    std::fputs("melodeck: the catalogue's \"File info\" window did not take the song information\n",
               stderr);
    PrintLines(*text);
    return 0;
  }
  host::MessageBox("wfilename", "findwindow", host::MB_ICONINFORMATION);
  PrintLines(*text);
  return 0;
}

}  // namespace app
