#pragma once

// Internal to host/: the cross-process half of windows and messages — the
// private runtime folder, the socket of each window, the wire format, the
// listener thread and the remote post and send. window.cpp is its only user in
// the program; tests and the fuzz targets call the pure wire functions.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/window.h"

namespace host::detail {

// One message on the wire (one SOCK_SEQPACKET packet, little-endian):
//   u32 magic "MDWM"   u16 version (1)   u16 kind (1 post, 2 send, 3 reply)
//   u64 target window  u32 message       u32 zero
//   u64 wParam         i64 lParam (a reply's result)
//   u64 copy-data kind u32 payload size  u32 zero     (56 bytes so far)
//   payload (only WM_COPYDATA; at most kMaxCopyDataBytes)
inline constexpr std::uint32_t kWireMagic = 0x4D57444D;  // "MDWM"
inline constexpr std::uint16_t kWireVersion = 1;
inline constexpr std::size_t kWireHeaderSize = 56;
enum WireKind : std::uint16_t { kWirePost = 1, kWireSend = 2, kWireReply = 3 };

struct WireMessage {
  std::uint16_t kind = kWirePost;
  HWND target = 0;
  std::uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::uint64_t copyKind = 0;
  std::vector<std::uint8_t> payload;
};

std::vector<std::uint8_t> EncodeWire(const WireMessage& message);
// Nullopt for anything that is not a well-formed packet of this version: short,
// wrong magic or version, unknown kind, payload size that disagrees with the
// packet or exceeds the cap, payload on a message other than WM_COPYDATA, or a
// message that may not cross processes.
std::optional<WireMessage> DecodeWire(std::span<const std::uint8_t> packet);
// The messages one process may send or post to another's window (window.h
// lists them); WM_SYSCOMMAND only with SC_CLOSE or SC_RESTORE.
bool MayCrossProcesses(std::uint32_t message, WPARAM wParam);

// What the listener makes of one packet that arrived on the socket of
// `window`: the message to hand to the window's thread, or nullopt with
// *reason set (a short text for the diagnostic) when it is dropped: anything
// DecodeWire refuses, a reply (only a waiting sender takes one), a posted
// WM_COPYDATA (its payload is only handed over to a message that is sent), or
// a message addressed to another window. Pure; any thread.
std::optional<WireMessage> AcceptPacket(std::span<const std::uint8_t> packet, HWND window,
                                        const char** reason);

// The user's private runtime folder, created on first use; nullopt (reported
// once on standard error) when no safe folder can be had.
std::optional<std::string> RuntimeFolder();

// Answers a sent message once; if dropped unanswered, the sender learns of the
// failure at once.
class ReplyChannel {
 public:
  explicit ReplyChannel(std::function<void(std::optional<LRESULT>)> deliver)
      : deliver_(std::move(deliver)) {}
  ~ReplyChannel() {
    if (deliver_) deliver_(std::nullopt);
  }
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;
  void Answer(LRESULT result) {
    if (deliver_) {
      auto deliver = std::move(deliver_);
      deliver_ = nullptr;
      deliver(result);
    }
  }

 private:
  std::function<void(std::optional<LRESULT>)> deliver_;
};

// Called on the listener thread for each accepted message: hands it to the
// window's thread. False when the window is not (or no longer) here.
using PeerDelivery = std::function<bool(WireMessage&&, std::shared_ptr<ReplyChannel>)>;

// Makes the window findable: binds its socket and has the listener serve it.
// False when no socket could be made (the window then stays process-local).
bool PublishWindow(HWND window, std::string_view className, std::string_view title,
                   PeerDelivery delivery);
// Withdraws the socket.
void WithdrawWindow(HWND window);

HWND FindPeerWindow(std::string_view className, std::string_view title);
bool PeerWindowExists(HWND window);
// True when the window of another process exists with this class and title.
bool PeerWindowNamed(HWND window, std::string_view className, std::string_view title);
bool PostToPeer(const WireMessage& message);
std::optional<LRESULT> SendToPeer(const WireMessage& message, std::uint32_t timeoutMs);

// Called in the child after fork: the listener thread does not exist there.
void ForgetAfterFork();

}  // namespace host::detail
