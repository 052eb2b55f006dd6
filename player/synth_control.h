#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "synth/synthesizer.h"

// The synthesizer's control interface: it shows nothing and hands the
// synthesizer the command that the player service left in its mailbox.
namespace player {

// The one-slot command mailbox shared by the caller's thread (which posts) and
// the play thread (which takes). The argument words are written before the
// command, so a taken command always finds its value.
struct CommandMailbox {
  std::atomic<std::int32_t> pendingCommand{synth::CommandNone};
  std::atomic<std::int32_t> requestedKeyShift{0};  // semitones
  std::atomic<std::int32_t> requestedVolume{70};   // percent
};

class SynthControl final : public synth::ControlSink {
 public:
  // mailbox and synthesizer are not owned and must outlive this object.
  SynthControl(CommandMailbox& mailbox, const synth::Synthesizer& synthesizer);

  // Takes the pending command and empties the mailbox in one step, so a
  // command posted meanwhile is kept for the next poll. Writes the value of
  // CommandChangeVolume (requested volume minus the current amplification)
  // and CommandSetKeyShift (requested key shift) to *value; leaves *value
  // alone for other codes. Play thread.
  std::int32_t readCommand(std::int32_t* value) override;

  // Diagnostic texts of the synthesizer go to standard error as one line each,
  // after "melodeck: ". While diagnostics are off (play mode) each distinct
  // text is said once, however many songs it comes again for; switched on
  // (the render tool), every one is said. The play thread, or the thread
  // that reads the configuration.
  void message(const std::string& text) override;
  static void setDiagnostics(bool on);

  // The open/closed mark; open is never needed to play, close comes from
  // the player service's shutdown.
  bool opened() const { return opened_.load(); }
  std::int32_t open();
  void close();

 private:
  CommandMailbox& mailbox_;
  const synth::Synthesizer& synthesizer_;
  std::atomic<bool> opened_{false};
  std::mutex shownLock_;
  std::set<std::string> shown_;  // the texts said so far while diagnostics were off
};

}  // namespace player
