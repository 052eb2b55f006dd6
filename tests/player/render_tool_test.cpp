// melodeck-render run as a user would run it. The program is built with the
// rest of the tree; a build of the test target alone skips these checks.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "player/synth_player.h"

namespace {

const std::string kRender = MELODECK_BINARY_DIR "/bin/melodeck-render";
const std::string kSong = MELODECK_SOURCE_DIR "/resources/songs/twinkle.kar";

int RunRender(const std::string& arguments) {
  const std::string command = kRender + " " + arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RenderToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::FILE* program = std::fopen(kRender.c_str(), "rb")) {
      std::fclose(program);
    } else {
      GTEST_SKIP() << kRender << " is not built";
    }
  }
  const std::string dir = ::testing::TempDir();
};

TEST_F(RenderToolTest, RendersAMonoWavAndOneTickLineForEveryBuffer) {
  const std::string wav = dir + "render_tool.wav";
  const std::string log = dir + "render_tool_ticks.txt";
  ASSERT_EQ(RunRender("--key 2 --volume 90 --tick-log " + log + " " + kSong + " " + wav), 0);

  std::ifstream in(wav, std::ios::binary);
  std::vector<unsigned char> header(44);
  in.read(reinterpret_cast<char*>(header.data()), 44);
  ASSERT_TRUE(in);
  in.seekg(0, std::ios::end);
  const long bytes = static_cast<long>(in.tellg());
  EXPECT_EQ(header[22], 1);                        // mono
  EXPECT_EQ(header[24] | header[25] << 8, 22050);  // rate
  EXPECT_EQ(header[34], 16);                       // bits
  const long data =
      header[40] | header[41] << 8 | header[42] << 16 | static_cast<long>(header[43]) << 24;
  EXPECT_EQ(data, bytes - 44);
  const long bufferBytes = 2 * player::kFramesPerBuffer;
  ASSERT_EQ(data % bufferBytes, 0);  // whole buffers, the last one padded

  std::ifstream ticks(log);
  std::string line;
  long buffers = 0;
  long lastTick = -1;
  while (std::getline(ticks, line)) {
    std::istringstream fields(line);
    long index = -1, tick = -2;
    fields >> index >> tick;
    ASSERT_EQ(index, buffers) << line;
    ASSERT_GE(tick, lastTick) << line;
    lastTick = tick;
    ++buffers;
  }
  EXPECT_EQ(buffers, data / bufferBytes);
  EXPECT_GT(lastTick, 0);
}

TEST_F(RenderToolTest, BadFilesGiveStatusOneAndBadUsageTwo) {
  const std::string wav = dir + "render_tool_unused.wav";
  EXPECT_EQ(RunRender("/nonexistent/song.kar " + wav), 1);
  EXPECT_EQ(RunRender(kSong + " /nonexistent/folder/out.wav"), 1);
  EXPECT_EQ(RunRender("--config /nonexistent/timidity.cfg " + kSong + " " + wav), 1);
  EXPECT_EQ(RunRender("--tick-log /nonexistent/folder/ticks.txt " + kSong + " " + wav), 1);
  const std::string notMidi = dir + "render_tool_not_midi.kar";
  std::ofstream(notMidi) << "not a MIDI file";
  EXPECT_EQ(RunRender(notMidi + " " + wav), 1);
  EXPECT_EQ(RunRender("--key up " + kSong + " " + wav), 2);
  for (const char* tempo : {"49", "201", "fast", "100%"}) {
    EXPECT_EQ(RunRender(std::string("--tempo ") + tempo + " " + kSong + " " + wav), 2) << tempo;
  }
  EXPECT_EQ(RunRender(kSong), 2);
}

// The bytes of sound in a WAV file (its size less the 44-byte header).
long SoundBytes(const std::string& wav) {
  std::ifstream in(wav, std::ios::binary | std::ios::ate);
  return in ? static_cast<long>(in.tellg()) - 44 : -1;
}

// --tempo stretches or squeezes the song, not the two-second tail after it.
TEST_F(RenderToolTest, TempoScalesTheSongsLength) {
  const long tail = 2 * 22050 * 2;
  const long slack = 3 * 2 * player::kFramesPerBuffer;  // padded last buffers, doubled at 50 %
  const std::string wav = dir + "render_tool_tempo.wav";
  ASSERT_EQ(RunRender(kSong + " " + wav), 0);
  const long song = SoundBytes(wav) - tail;
  ASSERT_GT(song, 22050 * 2 * 5);
  for (const int tempo : {50, 125, 200}) {
    ASSERT_EQ(RunRender("--tempo " + std::to_string(tempo) + " " + kSong + " " + wav), 0);
    EXPECT_NEAR(SoundBytes(wav) - tail, song * 100.0 / tempo, slack) << tempo;
  }
}

// --list-missing names what the configuration cannot play, one per line.
TEST_F(RenderToolTest, ListMissingNamesTheInstrumentsNothingPlays) {
  if (std::FILE* freepats = std::fopen("/etc/timidity/freepats.cfg", "rb")) {
    std::fclose(freepats);
  } else {
    GTEST_SKIP() << "freepats is not installed";
  }
  // Program 81 (freepats lacks it) and 0 on channel 1, drum note 35 on
  // channel 10, program 0 of bank 8 (falls back to bank 0).
  const unsigned char song[] = {
      'M', 'T',  'h',  'd', 0,    0,    0,   6,  0,    0,  0,   1, 0, 96,  //
      'M', 'T',  'r',  'k', 0,    0,    0,   34,                           //
      0,   0xC0, 81,   0,   0x90, 60,   100, 10, 0x80, 60, 0,              // program 81, one note
      0,   0xB1, 0,    8,   0,    0xC1, 0,   0,  0x91, 60, 100,            // bank 8 program 0
      0,   0x99, 35,   100, 10,   0x89, 35,  0,                            // kick
      0,   0xFF, 0x2F, 0};
  const std::string path = dir + "render_tool_missing.mid";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(song), sizeof song);
  const std::string config = dir + "render_tool_freepats.cfg";
  std::ofstream(config) << "source /etc/timidity/freepats.cfg\n";
  const std::string listing = dir + "render_tool_missing.txt";
  ASSERT_EQ(RunRender("--list-missing --config " + config + " " + path + " >" + listing), 0);
  std::stringstream printed;
  printed << std::ifstream(listing).rdbuf();
  EXPECT_EQ(printed.str(), "program 81 (Lead 2 (sawtooth))\n");
  EXPECT_EQ(RunRender("--list-missing /nonexistent/song.mid"), 1);
  EXPECT_EQ(RunRender("--list-missing"), 2);
}

}  // namespace
