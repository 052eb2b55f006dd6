/*
 * Tests the trace log. One test starts a trace and writes frame, song, audio-buffer, underrun and
 * key records from the main thread and a second thread, with flushes along the way. It then stops
 * the trace and parses the file line by line, checking that every record arrived whole and in the
 * expected count. The other test checks that a path that cannot be created fails StartTrace, names
 * the path in the error and leaves tracing off.
 */
#include "host/trace_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace host {
namespace {

// Reads the file into lines without their newlines; a file that cannot be opened yields an empty
// vector.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Records from two threads at once all arrive, each whole, and the song line
// comes after the records taken before it.
TEST(TraceLog, RecordsFromSeveralThreadsAreWrittenWhole) {
  char pattern[] = "/tmp/melodeck-trace-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/trace.txt";
  std::string error;
  ASSERT_TRUE(StartTrace(path, error)) << error;
  // A second start while a trace is open must be refused.
  EXPECT_FALSE(StartTrace(path, error));
  TraceFrame(12345, 480, 3);
  // The newline inside the path must come out as a space so the song record stays on one line, as
  // checked below.
  TraceSong("/music/a\nb.kar");
  constexpr int kEach = 3000;
  std::thread audio([] {
    for (int i = 0; i < kEach; ++i) {
      TraceAudioBuffer(1000 + static_cast<std::uint64_t>(i), 512 * i, i, i + 1);
      if (i % 1000 == 0) TraceUnderrun(static_cast<std::uint32_t>(i / 1000 + 1));
    }
  });
  for (int i = 0; i < kEach; ++i) {
    TraceFrame(2000 + static_cast<std::uint64_t>(i), i, -1);
    // These flushes run while the audio thread is still writing records, so draining and recording
    // overlap.
    if (i % 100 == 0) FlushTrace();
  }
  audio.join();
  TraceKey(0x28);
  StopTrace();
  TraceFrame(1, 1, 1);  // after the end: nothing

  const std::vector<std::string> lines = Lines(path);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "frame 12345 480 3");
  EXPECT_EQ(lines[1].rfind("song ", 0), 0u);
  EXPECT_NE(lines[1].find(" /music/a b.kar"), std::string::npos) << lines[1];
  int frames = 0, buffers = 0, underruns = 0, keys = 0, dropped = 0;
  // Lines after the first two come from both threads in any interleaving, so each is classified by
  // its first word and checked only against its own fields.
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::istringstream fields(lines[i]);
    std::string kind;
    std::uint64_t time = 0;
    fields >> kind >> time;
    if (kind == "dropped") {
      // A dropped line carries its count where other records carry the time.
      dropped = static_cast<int>(time);
      continue;
    }
    long a = 0, b = 0, c = 0;
    fields >> a;
    if (kind == "audio") {
      fields >> b >> c;
      EXPECT_EQ(time, 1000u + static_cast<std::uint64_t>(b));
      EXPECT_EQ(a, 512 * b);
      EXPECT_EQ(c, b + 1);
      ++buffers;
    } else if (kind == "underrun") {
      EXPECT_EQ(a, ++underruns);
    } else if (kind == "key") {
      EXPECT_EQ(a, 0x28);
      ++keys;
    } else {
      EXPECT_EQ(kind, "frame");
      fields >> b;
      EXPECT_EQ(time, 2000u + static_cast<std::uint64_t>(a));
      EXPECT_EQ(b, -1);
      ++frames;
    }
    // Fails if any expected field could not be read, catching a record cut short.
    EXPECT_TRUE(fields) << lines[i];
  }
  // Flushed every 100 frames, the ring never filled up.
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(frames, kEach);
  EXPECT_EQ(buffers, kEach);
  // The audio thread calls TraceUnderrun at i = 0, 1000 and 2000 with 1, 2 and 3, so there must be
  // three, numbered in that order.
  EXPECT_EQ(underruns, 3);
  EXPECT_EQ(keys, 1);
  std::filesystem::remove_all(pattern);
}

TEST(TraceLog, AFileThatCannotBeMadeSaysWhy) {
  std::string error;
  EXPECT_FALSE(StartTrace("/nonexistent-folder/trace.txt", error));
  EXPECT_NE(error.find("/nonexistent-folder/trace.txt"), std::string::npos) << error;
  EXPECT_FALSE(TraceEnabled());
}

}  // namespace
}  // namespace host
