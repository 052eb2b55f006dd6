/*
 * Tests SynthControl, which joins a CommandMailbox and a synth::Synthesizer as the synthesizer's
 * control interface. readCommand takes whatever command is pending in the mailbox, clears it, and
 * writes a value worked out from the mailbox fields and the synthesizer's current amplification.
 * message prints to stderr with a "melodeck: " prefix and drops repeats unless diagnostics are on.
 * open and close set and clear opened().
 */
#include "player/synth_control.h"

#include <gtest/gtest.h>

#include <vector>

namespace player {
namespace {

// A volume is written as its difference from the amplification of 70, so 900 gives 830 and -5
// gives -75. A key shift is written as posted. Quit and an empty mailbox leave the value at 12345.
TEST(SynthControl, ReadCommandTakesTheMailboxAndWritesTheCommandsValue) {
  struct Posted {
    std::int32_t command;
    std::int32_t volume;
    std::int32_t keyShift;
  };
  struct Case {
    const char* name;
    std::vector<Posted> posted;  // in order, with no poll between
    std::int32_t command;
    std::int32_t value;  // 12345: left untouched
  };
  const Case cases[] = {
      {"empty mailbox", {}, synth::CommandNone, 12345},
      {"quit", {{synth::CommandQuit, 70, 0}}, synth::CommandQuit, 12345},
      {"volume up is a difference",
       {{synth::CommandChangeVolume, 900, 0}},
       synth::CommandChangeVolume,
       830},
      {"volume below zero", {{synth::CommandChangeVolume, -5, 0}}, synth::CommandChangeVolume, -75},
      {"key shift", {{synth::CommandSetKeyShift, 70, -3}}, synth::CommandSetKeyShift, -3},
      {"the later of two commands",
       {{synth::CommandChangeVolume, 300, 0}, {synth::CommandSetKeyShift, 300, 7}},
       synth::CommandSetKeyShift,
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandMailbox mailbox;
    synth::Synthesizer synthesizer;
    synthesizer.setAmplification(70);
    SynthControl control(mailbox, synthesizer);
    // Each post overwrites the same three fields, so only the last command and its values stay:
    // volume 300 followed by key shift 7 reads back as key shift 7.
    for (const Posted& p : c.posted) {
      mailbox.requestedVolume = p.volume;
      mailbox.requestedKeyShift = p.keyShift;
      mailbox.pendingCommand = p.command;
    }
    std::int32_t value = 12345;
    EXPECT_EQ(control.readCommand(&value), c.command);
    EXPECT_EQ(value, c.value);
    // Taken means cleared: the next poll finds nothing.
    value = 12345;
    EXPECT_EQ(control.readCommand(&value), synth::CommandNone);
    EXPECT_EQ(value, 12345);
  }
}

// With or without a trailing newline, the text counts as the same message and is printed ending in
// one newline, so the third call, a repeat of the first, prints nothing.
TEST(SynthControl, MessagesAreSaidOnceEachUnlessDiagnosticsAreOn) {
  CommandMailbox mailbox;
  synth::Synthesizer synthesizer;
  SynthControl control(mailbox, synthesizer);
  ::testing::internal::CaptureStderr();
  control.message("cannot load patch: piano.pat: No such file or directory\n");
  control.message("cannot load patch: organ.pat: No such file or directory");
  control.message("cannot load patch: piano.pat: No such file or directory");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "melodeck: cannot load patch: piano.pat: No such file or directory\n"
            "melodeck: cannot load patch: organ.pat: No such file or directory\n");

  // setDiagnostics is called on the class rather than on control, so it is turned off again before
  // the check so that later tests don't inherit it.
  SynthControl::setDiagnostics(true);
  ::testing::internal::CaptureStderr();
  control.message("cannot find patch: piano.pat\n");
  control.message("cannot find patch: piano.pat");
  SynthControl::setDiagnostics(false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "melodeck: cannot find patch: piano.pat\n"
            "melodeck: cannot find patch: piano.pat\n");
}

TEST(SynthControl, OpenAndCloseMarkTheInterface) {
  CommandMailbox mailbox;
  synth::Synthesizer synthesizer;
  SynthControl control(mailbox, synthesizer);
  EXPECT_FALSE(control.opened());
  EXPECT_EQ(control.open(), 0);
  EXPECT_TRUE(control.opened());
  control.close();
  EXPECT_FALSE(control.opened());
}

}  // namespace
}  // namespace player
