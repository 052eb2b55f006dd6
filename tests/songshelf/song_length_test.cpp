// A queued song's length: the time of its last event over the tempo map.

#include "songshelf/song_length.h"

#include <gtest/gtest.h>

#include "tests/support/smf_builder.h"

namespace songshelf {
namespace {

std::optional<std::uint32_t> LengthOf(const smf::Bytes& bytes) {
  song::ByteSource source = song::ByteSource::FromMemory(bytes);
  return SongLengthMs(source);
}

TEST(SongLength, LastEventOverTheTempoMap) {
  // 480 ticks a quarter note. Conductor: 120 a minute, then 60 a minute
  // from tick 960 (two quarters: 1 s), so tick 1920 is 1 s + 2 s.
  smf::Track conductor;
  conductor.Tempo(0, 500000).Tempo(960, 1000000).End();
  smf::Track notes;
  notes.Event(0, 0x90, 60, 100).Event(1920, 0x80, 60, 0).End();
  smf::Track running;  // running status, and a later last event than its end of track says
  running.Event(0, 0x90, 64, 100).Raw({0x83, 0x60, 64, 0}).End(0);  // 480 ticks later
  smf::Track cut;  // ends inside a note: counts up to where it ends
  cut.Event(2400, 0x90, 60, 100).Raw({0x81});
  const struct {
    const char* what;
    smf::Bytes bytes;
    std::optional<std::uint32_t> ms;
  } cases[] = {
      {"tempo change", smf::Smf({conductor, notes}), 3000},
      {"default tempo", smf::Smf({notes}), 2000},  // 1920 ticks at 120 a minute
      {"running status", smf::Smf({running}), 500},
      {"another division", smf::Smf({notes, conductor}, 240), 2000 + 4000},
      {"a cut track", smf::Smf({conductor, cut}), 1000 + 1440 * 1000 / 480},
      {"SMPTE, 25 frames of 40 ticks", smf::Smf({notes}, static_cast<std::uint16_t>(0xE728)), 1920},
      {"inside a RIFF RMID file", smf::Rmid(smf::Smf({conductor, notes})), 3000},
      {"not MIDI", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, std::nullopt},
      {"too short", {'M', 'T', 'h'}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(LengthOf(c.bytes), c.ms) << c.what;
}

}  // namespace
}  // namespace songshelf
