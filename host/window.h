#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

// Windows and messages. A window has a class name, a title, a window procedure
// and a handle that is unique across processes. Each thread that owns a window
// has a message queue; the owner pumps it with GetMessage / PeekMessage /
// DispatchMessage, and every message to its windows — posted, sent from another
// thread or sent from another process — runs its window procedure on that
// thread. Message numbers are those of the Windows API.
//
// Every window is top-level and findable by class and title (exact, case
// matters) by any process of the same user: it listens on a Unix socket in a
// private per-user folder ($XDG_RUNTIME_DIR/melodeck, else /tmp/melodeck-<uid>,
// mode 0700 and owned by the user or refused). Only the requests one program
// makes of another cross processes:
//   WM_COMMAND     a command: the player's next and previous requests to the
//                  catalogue, the catalogue's commands to the player
//   WM_COPYDATA    sent only: the catalogue's answers, song information, a
//                  second start's hand-over
//   WM_SYSCOMMAND  SC_CLOSE (end, as the window's close button) and SC_RESTORE
//                  (come to the front, as a second start asks); no other
//   WM_CLOSE       close, as the desktop asks
//   WM_NULL        nothing: a sender learns that the window answers
// Everything else — a window's own messages from WM_USER on (a thread's
// handshakes), input, activation — is the business of the process that owns
// the window and is never taken from the socket. The receiver checks the
// peer's user id and the message's form and size and drops anything else. A
// window whose socket cannot be made still works inside its process.
//
// All functions are thread-safe.
namespace host {

using HWND = std::uint64_t;  // 0: no window. Bits 63..32 the owner's pid, 31..0 a sequence number.
using WPARAM = std::uint64_t;
using LPARAM = std::int64_t;
using LRESULT = std::int64_t;

inline constexpr std::uint32_t WM_NULL = 0x0000;
inline constexpr std::uint32_t WM_CREATE = 0x0001;
inline constexpr std::uint32_t WM_DESTROY = 0x0002;
inline constexpr std::uint32_t WM_ACTIVATE = 0x0006;
inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t WM_COPYDATA = 0x004A;
inline constexpr std::uint32_t WM_KEYDOWN = 0x0100;
inline constexpr std::uint32_t WM_KEYUP = 0x0101;
inline constexpr std::uint32_t WM_CHAR = 0x0102;
inline constexpr std::uint32_t WM_COMMAND = 0x0111;
inline constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr std::uint32_t WM_TIMER = 0x0113;
inline constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr std::uint32_t WM_USER = 0x0400;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_RESTORE = 0xF120;
inline constexpr WPARAM WA_INACTIVE = 0;
inline constexpr WPARAM WA_ACTIVE = 1;

// Largest WM_COPYDATA payload that crosses a process boundary.
inline constexpr std::size_t kMaxCopyDataBytes = 64 * 1024;
// SendMessage's wait for a window of another thread or process.
inline constexpr std::uint32_t kSendTimeoutMs = 5000;

struct MSG {
  HWND hwnd = 0;
  std::uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// WM_COPYDATA's record: lParam points to one. The receiver's data pointer stays
// valid until its window procedure returns; the bytes belong to the sender.
struct COPYDATASTRUCT {
  std::uint64_t dwData = 0;  // the kind word
  std::uint32_t cbData = 0;  // payload bytes
  const void* lpData = nullptr;
};

using WindowProc = std::function<LRESULT(HWND, std::uint32_t message, WPARAM, LPARAM)>;

// Creates a window owned by the calling thread and calls its procedure with
// WM_CREATE before returning. 0 on failure (empty class name or no procedure).
HWND CreateWindow(std::string_view className, std::string_view title, WindowProc proc);

// Calls the procedure with WM_DESTROY, then forgets the window and withdraws
// its socket. Only windows of this process; false for anything else.
bool DestroyWindow(HWND window);

// True for a live window of this process, or a window of another process that
// still has its socket.
bool IsWindow(HWND window);

// The window with exactly this class and title, of this process first, else of
// any process of the user. 0 when there is none. Sockets whose owner is gone are
// removed on the way.
HWND FindWindow(std::string_view className, std::string_view title);

// True when the window exists (IsWindow) and has exactly this class and title.
bool IsWindowNamed(HWND window, std::string_view className, std::string_view title);

// Queues the message for the window's thread and returns at once; never waits
// for a peer (false when it cannot take the message now). WM_COPYDATA cannot be
// posted, as on Windows.
bool PostMessage(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);

// Runs the window procedure on its thread and returns its result: directly on
// the owner's thread, otherwise waiting at most timeoutMs. Nullopt when the
// window does not exist, the message cannot travel, or the time ran out. While
// it waits for a window of another thread of this process, messages sent to the
// calling thread's own windows are served.
std::optional<LRESULT> SendMessageTimeout(HWND window, std::uint32_t message, WPARAM wParam,
                                          LPARAM lParam, std::uint32_t timeoutMs = kSendTimeoutMs);

// SendMessageTimeout with the default time-out; 0 on failure.
LRESULT SendMessage(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);

// The calling thread's queue. Messages sent to its windows are served inside
// these calls and never returned. GetMessage waits for a posted message and
// returns false (with WM_QUIT in msg) once PostQuitMessage was called and no
// posted message remains. PeekMessage takes a posted message (WM_QUIT included)
// without waiting; false when there is none.
bool GetMessage(MSG& msg);
bool PeekMessage(MSG& msg);
LRESULT DispatchMessage(const MSG& msg);
void PostQuitMessage(int exitCode);

// Posts to the queue of a thread of this process that pumps messages (hwnd 0).
// threadId is what CurrentThreadId() returned on that thread.
bool PostThreadMessage(std::uint64_t threadId, std::uint32_t message, WPARAM wParam, LPARAM lParam);
std::uint64_t CurrentThreadId();

class Event;
enum class WaitResult { Message, Event, Timeout };
// Waits until the calling thread's queue holds a message (sent messages are
// served meanwhile), the event is signalled (an auto-reset event is consumed),
// or timeoutMs passes. Nothing is polled: a post, a send, the event's Set and
// the thread's message source each end the wait at once. While it waits, the
// call is the event's watcher (Event::SetWatcher).
WaitResult WaitForMessage(std::uint32_t timeoutMs, Event* event = nullptr);

// Events from outside the message system that a thread's waits also watch,
// such as a window system's input queue. The thread pumps it: GetMessage,
// PeekMessage and WaitForMessage call Pump before each look at the queue, and
// block in WaitForEvents instead of on the queue alone.
class MessageSource {
 public:
  virtual ~MessageSource() = default;
  // Owner thread: turns what has arrived into messages (PostMessage) and does
  // the source's own work. Never blocks.
  virtual void Pump() = 0;
  // Owner thread: blocks until something of the source's own arrives, Wake is
  // called, or timeoutMs passes. May return early.
  virtual void WaitForEvents(std::uint32_t timeoutMs) = 0;
  // Any thread, quick and non-blocking: ends the owner's WaitForEvents, now or,
  // if it is not waiting, the next one. Called when a message is queued for the
  // owner thread by another thread, and when a watched event is set.
  virtual void Wake() = 0;
};

// Attaches the source to the calling thread's queue; nullptr detaches it. The
// source must outlive its attachment; once detaching returns, Wake is not
// running and is not called again.
void SetMessageSource(MessageSource* source);

// What a window procedure returns for a message it does not handle: 0.
LRESULT DefWindowProc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);

}  // namespace host
