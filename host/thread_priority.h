#pragma once

// Scheduling of the thread that feeds the sound card.
namespace host {

// Asks for the calling thread to run ahead of ordinary work, so that a busy
// machine does not leave the sound card without sound: SDL lowers the
// thread's nice value (to -10) where the user may, and otherwise asks the
// desktop's RealtimeKit service over D-Bus. Returns false when neither
// allows it; the thread then keeps the priority it had. Any thread, for
// itself.
bool RaiseThreadForSound();

}  // namespace host
