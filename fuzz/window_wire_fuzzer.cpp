// What the window-message listener does with a packet from another program,
// up to the point where the message would be queued for its window: decoded,
// checked for its kind and addressee, and for a catalogue's copy-data answer
// the song path taken from its payload. An accepted packet encodes back to the
// same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "host/copy_data_path.h"
#include "host/window.h"
#include "host/window_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> packet(data, size);
  // The listening window is the one the packet names, except for one packet
  // length in seven, which goes to the window beside it.
  host::HWND window = 0;
  for (std::size_t i = std::min<std::size_t>(size, 16); i > 8; --i)
    window = (window << 8) | packet[i - 1];
  if (size % 7 == 0) window ^= 1;
  const auto decoded = host::detail::DecodeWire(packet);
  if (decoded) {
    const std::vector<std::uint8_t> encoded = host::detail::EncodeWire(*decoded);
    FUZZ_CHECK(encoded.size() == size && std::equal(encoded.begin(), encoded.end(), data));
    FUZZ_CHECK(decoded->payload.size() <= host::kMaxCopyDataBytes);
    FUZZ_CHECK(decoded->payload.empty() || decoded->message == host::WM_COPYDATA);
  }

  const char* reason = nullptr;
  const auto accepted = host::detail::AcceptPacket(packet, window, &reason);
  FUZZ_CHECK(accepted.has_value() == (reason == nullptr));
  if (!accepted) return 0;
  FUZZ_CHECK(decoded.has_value() && accepted->target == window);
  FUZZ_CHECK(accepted->kind == host::detail::kWireSend ||
             accepted->kind == host::detail::kWirePost);
  FUZZ_CHECK(host::detail::MayCrossProcesses(accepted->message, accepted->wParam));
  // A window's own messages never come from another program.
  FUZZ_CHECK(accepted->message < host::WM_USER || accepted->message > 0xBFFF);
  if (accepted->message == host::WM_COPYDATA) {
    FUZZ_CHECK(accepted->kind == host::detail::kWireSend);
    if (accepted->copyKind == host::kCopyDataSongPath) {
      if (const auto path = host::CopyDataPath(accepted->payload)) {
        FUZZ_CHECK(!path->empty() && path->find('\0') == std::string::npos);
      }
    }
  }
  return 0;
}
