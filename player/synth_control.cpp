/*
 * Hands the synthesizer the command waiting in the shared mailbox, with its argument, and writes
 * the synthesizer's diagnostic texts to standard error, repeating a text only while diagnostics
 * are on.
 */
#include "player/synth_control.h"

#include <cstdio>

namespace player {
namespace {

// Process-wide, so the static setDiagnostics switches every SynthControl at once.
std::atomic<bool> diagnostics{false};

}  // namespace

SynthControl::SynthControl(CommandMailbox& mailbox, const synth::Synthesizer& synthesizer)
    : mailbox_(mailbox), synthesizer_(synthesizer) {}

std::int32_t SynthControl::readCommand(std::int32_t* value) {
  const std::int32_t command = mailbox_.pendingCommand.exchange(synth::CommandNone);
  if (value == nullptr) return command;
  if (command == synth::CommandChangeVolume) {
    *value = mailbox_.requestedVolume.load() - synthesizer_.amplification();
  } else if (command == synth::CommandSetKeyShift) {
    *value = mailbox_.requestedKeyShift.load();
  }
  return command;
}

void SynthControl::message(const std::string& text) {
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!diagnostics.load()) {
    // A missing patch is named at the first song that needs it, not again at
    // every song after.
    const std::lock_guard lock(shownLock_);
    if (!shown_.insert(line).second) return;
  }
  std::fprintf(stderr, "melodeck: %s\n", line.c_str());
}

void SynthControl::setDiagnostics(bool on) {
  diagnostics.store(on);
}

std::int32_t SynthControl::open() {
  opened_ = true;
  return 0;
}

void SynthControl::close() {
  opened_ = false;
}

}  // namespace player
