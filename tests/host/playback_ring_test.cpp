#include "host/playback_ring.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace host {
namespace {

// Bytes 0, 1, 2 … written in pieces and read in other pieces come out in order
// across the ring's end, and each buffer's start is told with the read that
// moves its first byte, never before.
TEST(PlaybackRing, KeepsOrderAcrossItsEndAndTellsStartsWhenPlayed) {
  PlaybackRing ring;
  ring.SetCapacity(10);
  std::vector<std::uint8_t> source(40);
  std::iota(source.begin(), source.end(), 0);
  std::vector<std::uint8_t> heard;
  std::vector<std::uintptr_t> started;
  std::size_t written = 0;
  struct Step {
    std::size_t write;  // bytes offered
    bool markStart;     // a buffer begins with them
    std::size_t read;
  };
  const Step steps[] = {{7, true, 3}, {7, true, 5}, {8, false, 8}, {4, true, 1}, {20, true, 40}};
  std::uintptr_t user = 0;
  for (const Step& step : steps) {
    if (step.markStart && ring.Room() > 0) {
      ASSERT_TRUE(ring.MarkStart(++user));
    }
    const std::size_t taken = ring.Write(source.data() + written, step.write);
    EXPECT_EQ(taken, std::min(step.write, std::size_t{10} - (written - heard.size())));
    written += taken;
    std::vector<std::uint8_t> out(step.read);
    const std::size_t n =
        ring.Read(out.data(), out.size(), [&](std::uintptr_t u) { started.push_back(u); });
    heard.insert(heard.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(ring.Held(), written - heard.size());
  }
  ASSERT_EQ(heard.size(), written);
  EXPECT_TRUE(std::equal(heard.begin(), heard.end(), source.begin()));
  EXPECT_EQ(started, (std::vector<std::uintptr_t>{1, 2, 3, 4}));

  // Reset forgets bytes and starts alike.
  ASSERT_TRUE(ring.MarkStart(9));
  ring.Write(source.data(), 4);
  ring.Reset();
  std::vector<std::uint8_t> out(4);
  started.clear();
  EXPECT_EQ(ring.Read(out.data(), 4, [&](std::uintptr_t u) { started.push_back(u); }), 0u);
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(ring.Room(), 10u);
}

}  // namespace
}  // namespace host
