// The melodeck-lyrics developer command, run as a program.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "melodeck/version.h"

namespace {

namespace fs = std::filesystem;

// Outcome of one run; status stays -1 when popen fails or the process does not exit normally, and
// out holds all of standard output.
struct ToolRun {
  int status = -1;
  std::string out;
};

// Runs the command with standard error discarded.
ToolRun Lyrics(const std::string& argument) {
  const std::string tool = std::string(MELODECK_BINARY_DIR) + "/bin/melodeck-lyrics";
  ToolRun run;
  // Both paths are wrapped in single quotes so spaces in them survive the shell.
  std::FILE* pipe = popen(("'" + tool + "' '" + argument + "' 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer;
  std::size_t n;
  // fread returns 0 once the output ends, so output of any length is gathered in 4096-byte blocks.
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    run.out.append(buffer.data(), n);
  int status = pclose(pipe);
  // Only a normal exit yields a status; a run ended by a signal gives -1, which no test expects.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class MelodeckLyricsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Skipping rather than failing lets the suite pass in builds that lack the tool.
    if (!fs::exists(std::string(MELODECK_BINARY_DIR) + "/bin/melodeck-lyrics")) {
      GTEST_SKIP() << "melodeck-lyrics is not built";
    }
  }
};

TEST_F(MelodeckLyricsTest, PrintsTheDemoSong) {
  ToolRun run = Lyrics(std::string(MELODECK_SOURCE_DIR) + "/resources/songs/frere-jacques.kar");
  EXPECT_EQ(run.status, 0);
  // find gives npos when there is no line feed, and substr then takes the whole output.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
            "# loaded=1 count=66 endTick=35976 division=480");
  EXPECT_NE(run.out.find("\n0\t0\t0\t" + melodeck::VersionLine() +
                         "\n1\t0\t0\t/\n2\t3840\t444\t\\\\Fr\\xe8\n"),
            std::string::npos);
}

TEST_F(MelodeckLyricsTest, ExitStatusTellsWhatWentWrong) {
  ToolRun missing = Lyrics("/nonexistent/song.kar");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");

  // A directory fails like a missing file (1), while a readable non-MIDI file gives 2 and still
  // prints the summary line, all zeros.
  ToolRun directory = Lyrics(MELODECK_SOURCE_DIR);
  EXPECT_EQ(directory.status, 1);

  ToolRun notMidi = Lyrics(std::string(MELODECK_SOURCE_DIR) + "/tools/make_songs.py");
  EXPECT_EQ(notMidi.status, 2);
  EXPECT_EQ(notMidi.out.substr(0, notMidi.out.find('\n')),
            "# loaded=0 count=0 endTick=0 division=0");
}

}  // namespace
