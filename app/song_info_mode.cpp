#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/modes.h"
#include "host/code_page.h"
#include "host/message_box.h"
#include "host/window.h"
#include "song/song_info.h"

namespace app {
namespace {

constexpr std::uint64_t kCopyDataSongInfo = 1;

void PrintLines(const std::u16string& text) {
  const std::string lines = host::Utf16ToUtf8(text);
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int ExtractSongInfo(const std::string& path) {
  auto image = song::ReadSongImage(path);
  // No header can be recognised in fewer than 4 bytes: end quietly, as for a
  // file that cannot be opened.
  if (!image || image->size() < 4) return 1;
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
