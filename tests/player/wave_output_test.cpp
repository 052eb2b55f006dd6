/*
 * Tests drive a WaveOutput over a FakeWaveDevice that plays one queued buffer each time PlayOne is
 * called. The fixture queues buffers whose first 16-bit sample counts 1, 2, 3 and so on, so
 * PlayedSequence reads back which buffers played and in what order. The callback handed to
 * WaveOutput runs the virtual OnSleep, which by default plays one buffer, so a wait inside the
 * output, such as Flush, can finish; FailingDeviceFlushTest makes it fail the device instead. The
 * cases cover four-buffer priming, pausing when the queue runs dry, a blocked writer, purge,
 * flush, user pause, sample conversion, close and failed opens.
 */
#include "player/audio/wave_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "fake_wave_device.h"

namespace player {
namespace {

using testing::FakeWaveDevice;
using testing::FakeWaveOptions;

constexpr int kFrames = synth::kFramesPerBuffer;
constexpr synth::OutputFormat kMono16{22050, synth::PE_MONO | synth::PE_SIGNED | synth::PE_16BIT,
                                      4};

// Never hands back a command, and keeps every message text so the open-failure cases can compare
// what the user was told.
class RecordingControl : public synth::ControlSink {
 public:
  std::int32_t readCommand(std::int32_t*) override { return synth::CommandNone; }
  void message(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

// A mix buffer whose every value is `value` (full scale 2^28).
std::vector<std::int32_t> Mix(std::int32_t value) {
  // One value per frame, which fills a mono buffer only; stereo cases build their own vector of
  // kFrames * 2 values.
  return std::vector<std::int32_t>(kFrames, value);
}

// The first 16-bit sample of a played buffer.
std::int16_t FirstSample(const std::vector<std::uint8_t>& pcm) {
  // Little-endian: low byte first, so the bytes 0x01, 0x00 give 1.
  return static_cast<std::int16_t>(pcm[0] | (pcm[1] << 8));
}

class WaveOutputTest : public ::testing::Test {
 protected:
  // Ownership of the device moves into the output, so fake is a borrowed pointer that stays valid
  // only while output holds it.
  void OpenWith(FakeWaveOptions options = {}, synth::OutputFormat format = kMono16) {
    auto device = std::make_unique<FakeWaveDevice>(std::move(options));
    fake = device.get();
    // The argument is ignored; calling OnSleep virtually lets a derived fixture change what
    // happens while the output waits.
    output = std::make_unique<WaveOutput>(std::move(device), &control,
                                          [this](std::uint32_t) { OnSleep(); });
    ASSERT_EQ(output->Open(format), 0);
  }

  // Queues buffers whose samples are 1, 2, 3... (as 16-bit PCM), continuing the count.
  void Queue(int count) {
    for (int i = 0; i < count; ++i) {
      // Each step adds 8192 (1 << 13), and ToPcm16 maps 8192 to 1, so buffer n carries sample n.
      // For example, the third buffer is 3 << 13 = 24576, which becomes 3.
      const auto mix = Mix(++sequence << 13);
      output->Output(mix.data(), kFrames);
    }
  }

  // Only the first sample of each played buffer is taken, which is enough because every sample in
  // a queued buffer is the same.
  std::vector<std::int16_t> PlayedSequence() {
    std::vector<std::int16_t> firsts;
    for (const auto& pcm : fake->stats().played) firsts.push_back(FirstSample(pcm));
    return firsts;
  }

  // Each wait the output makes plays exactly one buffer, so a Flush of n buffers needs n waits.
  virtual void OnSleep() { fake->PlayOne(); }

  // Declared before output, so it is destroyed after it; the output keeps &control for its whole
  // life.
  RecordingControl control;
  FakeWaveDevice* fake = nullptr;
  std::unique_ptr<WaveOutput> output;
  int sequence = 0;
};

// Three queued buffers leave the device held; only the fourth starts it, and then all four play in
// order.
TEST_F(WaveOutputTest, NothingPlaysUntilTheFourthBufferStartsTheDevice) {
  OpenWith();
  Queue(3);
  EXPECT_TRUE(output->devicePaused());
  EXPECT_FALSE(fake->running());
  // A device that is not running plays nothing, so PlayOne reports false.
  EXPECT_FALSE(fake->PlayOne());
  Queue(1);
  EXPECT_FALSE(output->devicePaused());
  EXPECT_TRUE(fake->running());
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(fake->PlayOne());
  EXPECT_EQ(PlayedSequence(), (std::vector<std::int16_t>{1, 2, 3, 4}));
}

// Once the four buffers have played, the output pauses the device itself. Three new buffers do not
// restart it; the fourth does, and playback continues the numbering at 5.
TEST_F(WaveOutputTest, DryQueuePausesAndRestartsOnlyWithAFullQueue) {
  OpenWith();
  Queue(4);
  for (int i = 0; i < 4; ++i) fake->PlayOne();
  EXPECT_TRUE(output->devicePaused());
  EXPECT_FALSE(fake->running());
  Queue(3);
  EXPECT_FALSE(fake->PlayOne());
  Queue(1);
  EXPECT_TRUE(fake->running());
  while (fake->PlayOne()) {
  }
  EXPECT_EQ(PlayedSequence(), (std::vector<std::int16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// With four buffers queued, Output blocks. It runs on its own thread so that the block can be seen
// as a timeout instead of hanging the test.
TEST_F(WaveOutputTest, WriterWaitsWhileTheQueueIsFullUntilABufferHasPlayed) {
  OpenWith();
  Queue(4);
  auto writer = std::async(std::launch::async, [this] { Queue(1); });
  // 100 ms with no buffer played shows the writer is still waiting.
  EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  fake->PlayOne();
  ASSERT_EQ(writer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // One buffer played and one added leaves the queue full again at four.
  EXPECT_EQ(output->queuedCount(), 4);
}

// Buffer 1 plays, then Purge drops 2 to 4, resets the device once and leaves it paused.
TEST_F(WaveOutputTest, PurgeDiscardsTheQueueAndLeavesItWritable) {
  OpenWith();
  Queue(4);
  fake->PlayOne();
  output->Purge();
  EXPECT_EQ(output->queuedCount(), 0);
  EXPECT_TRUE(output->devicePaused());
  EXPECT_FALSE(fake->running());
  EXPECT_EQ(fake->stats().resets, 1);
  // A full set of new buffers goes in without waiting, then plays.
  auto writer = std::async(std::launch::async, [this] { Queue(4); });
  ASSERT_EQ(writer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(fake->PlayOne());
  // Buffers 2 to 4 were discarded, and sequence kept counting, so the new buffers are 5 to 8 and 5
  // plays next.
  EXPECT_EQ(PlayedSequence(), (std::vector<std::int16_t>{1, 5}));
}

TEST_F(WaveOutputTest, FlushReturnsOnceTheLastBufferHasPlayed) {
  OpenWith();
  Queue(2);  // less than a full queue: the device is still held for buffering
  // No one else plays here, so the two buffers play only through the OnSleep calls Flush makes
  // while it waits.
  output->Flush();
  EXPECT_EQ(PlayedSequence(), (std::vector<std::int16_t>{1, 2}));
  EXPECT_EQ(output->queuedCount(), 0);
  EXPECT_TRUE(output->devicePaused());
  EXPECT_FALSE(fake->running());
}

// A user pause keeps Flush waiting. setOutputPaused(false) has to get through from another thread
// while Flush waits; both run on their own threads so that a deadlock shows up as a timeout.
TEST_F(WaveOutputTest, PauseAndResumeReachTheDeviceWhileFlushWaits) {
  OpenWith();
  Queue(2);
  output->setOutputPaused(true);
  auto flush = std::async(std::launch::async, [this] { output->Flush(); });
  EXPECT_EQ(flush.wait_for(std::chrono::milliseconds(100)),
            std::future_status::timeout);  // paused: nothing plays
  auto resume = std::async(std::launch::async, [this] { output->setOutputPaused(false); });
  ASSERT_EQ(resume.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  ASSERT_EQ(flush.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(PlayedSequence(), (std::vector<std::int16_t>{1, 2}));
}

// The first wait marks the device failed, so the fake never plays a buffer.
class FailingDeviceFlushTest : public WaveOutputTest {
  void OnSleep() override { fake->SetFailed(true); }
};

TEST_F(FailingDeviceFlushTest, FlushStopsWaitingWhenTheDeviceHasFailed) {
  OpenWith();
  Queue(2);
  output->Flush();  // would wait forever for buffers a dead device never reports
  EXPECT_TRUE(fake->stats().played.empty());
  // Close still closes the failed device exactly once.
  output->Close();
  EXPECT_EQ(fake->stats().closes, 1);
}

// 16-bit output is the mix shifted right by 13, rounding toward minus infinity: 8191 gives 0 and
// -1 gives -1. It is clamped at 2^28, so 2^28 >> 13 = 32768 becomes 32767. 8-bit output is the mix
// shifted right by 21, plus 128: 1 << 21 gives 129, -1 gives 127, and the ends clamp to 0 and 255.
TEST(WaveOutputConversion, SixteenAndEightBitValues) {
  struct Case {
    std::int32_t mix;
    std::int16_t pcm16;
    std::uint8_t pcm8;
  };
  const Case cases[] = {
      {0, 0, 128},
      {8192, 1, 128},
      {8191, 0, 128},
      {-1, -1, 127},
      {1 << 21, 256, 129},
      {268435456, 32767, 255},
      {268435456 + 12345, 32767, 255},
      {INT32_MAX, 32767, 255},
      {-268435456, -32768, 0},
      {INT32_MIN, -32768, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WaveOutput::ToPcm16(c.mix), c.pcm16) << c.mix;
    EXPECT_EQ(WaveOutput::ToPcm8(c.mix), c.pcm8) << c.mix;
  }
}

// What one buffer of mixed values becomes on the device: its format, its
// first bytes, and the rest of the buffer (a short last buffer is padded with
// silence, not with what the mix held before).
TEST_F(WaveOutputTest, BuffersReachTheDeviceInTheFormatOpened) {
  struct Case {
    const char* name;
    synth::OutputFormat format;
    std::int32_t encoding;  // what the output makes of format.encoding
    std::int32_t bits, channels;
    std::vector<std::int32_t> mix;  // the first values; the rest are `stale`
    std::int32_t stale;
    std::int32_t frames;  // frames handed over
    std::vector<std::uint8_t> head;
    std::vector<std::uint8_t> tail;  // repeated over the rest of the buffer
  };
  // Case one hands over 3 frames. The third value is stale 2^28, which becomes 32767; everything
  // after it is zero bytes, not stale. Case two asks for 8-bit, so the stray 0x18 and PE_SIGNED
  // bits are dropped and unsigned silence is 128. Case three has no PE_MONO, so it opens two
  // channels, and every 8192 becomes 1, written as 0x01 0x00.
  const Case cases[] = {
      {"short 16-bit mono buffer", kMono16, synth::PE_MONO | synth::PE_SIGNED | synth::PE_16BIT,
       16, 1, {-268435456, 8192}, 268435456, 3,
       {0x00, 0x80, 0x01, 0x00, 0xFF, 0x7F},  // -32768, 1, 32767, little-endian
       {0x00}},
      // Signed and the other-encoding bits are dropped for 8-bit output.
      {"short 8-bit mono buffer", {22050, synth::PE_MONO | synth::PE_SIGNED | 0x18, 4},
       synth::PE_MONO, 8, 1, {268435456, -268435456}, 0, 2, {255, 0}, {128}},
      {"full 16-bit stereo buffer", {44100, synth::PE_SIGNED | synth::PE_16BIT, 4},
       synth::PE_SIGNED | synth::PE_16BIT, 16, 2, {}, 8192, kFrames, {}, {0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case opens a fresh device; assigning output destroys the output from the previous case.
    OpenWith({}, c.format);
    EXPECT_EQ(output->encoding(), c.encoding);
    EXPECT_EQ(fake->format().bitsPerSample, c.bits);
    EXPECT_EQ(fake->format().channels, c.channels);
    // Stereo values are interleaved, so the vector holds kFrames * channels values, all stale
    // except the head.
    std::vector<std::int32_t> mix(static_cast<std::size_t>(kFrames * c.channels), c.stale);
    std::copy(c.mix.begin(), c.mix.end(), mix.begin());
    // Four buffers are needed before the device starts, so the first one can be played and
    // inspected.
    for (int i = 0; i < 4; ++i) output->Output(mix.data(), c.frames);
    ASSERT_TRUE(fake->PlayOne());
    const auto& pcm = fake->stats().played.back();
    // A buffer is always full size. For 16-bit stereo that is kFrames * 2 * 2 bytes, however few
    // frames were handed over.
    ASSERT_EQ(pcm.size(), static_cast<std::size_t>(kFrames * c.channels * c.bits / 8));
    EXPECT_EQ(std::vector<std::uint8_t>(pcm.begin(), pcm.begin() + c.head.size()), c.head);
    for (std::size_t i = c.head.size(); i < pcm.size(); ++i)
      ASSERT_EQ(pcm[i], c.tail[(i - c.head.size()) % c.tail.size()]) << "byte " << i;
  }
}

// A pause given before the queue fills stops the fourth buffer from starting the device; resuming
// starts it.
TEST_F(WaveOutputTest, UserPauseDuringFillingHoldsWhenTheQueueFills) {
  OpenWith();
  output->setOutputPaused(true);
  Queue(4);
  EXPECT_FALSE(fake->running());
  EXPECT_FALSE(fake->PlayOne());
  output->setOutputPaused(false);
  EXPECT_TRUE(fake->PlayOne());
  EXPECT_EQ(PlayedSequence(), (std::vector<std::int16_t>{1}));
}

// A user pause stops playback but leaves devicePaused false, which keeps it apart from the pause
// the output makes when the queue runs dry.
TEST_F(WaveOutputTest, UserPauseWhilePlayingResumesWhereItStopped) {
  OpenWith();
  Queue(4);
  fake->PlayOne();
  output->setOutputPaused(true);
  EXPECT_FALSE(fake->PlayOne());
  EXPECT_FALSE(output->devicePaused());
  output->setOutputPaused(false);
  EXPECT_TRUE(fake->PlayOne());
  EXPECT_EQ(PlayedSequence(), (std::vector<std::int16_t>{1, 2}));
}

// Close resets the device once, for the two queued buffers, and closes it; a second Close changes
// no count.
TEST_F(WaveOutputTest, CloseReturnsQueuedBuffersAndClosesTheDevice) {
  OpenWith();
  Queue(2);
  output->Close();
  EXPECT_EQ(fake->stats().resets, 1);
  EXPECT_EQ(fake->stats().closes, 1);
  output->Close();  // a second close does nothing
  EXPECT_EQ(fake->stats().closes, 1);
}

TEST(WaveOutputOpen, FailuresReportTheirTextAndLeaveTheOutputInert) {
  struct Case {
    bool exists, acceptFormat, openSucceeds, prepareSucceeds;
    const char* message;
    int closes;  // a device that opened is closed again
  };
  // No device: no message and nothing to close. Refused format or failed open: the text is
  // reported and nothing is closed. A failed prepare reports nothing, but the device that did open
  // is closed once.
  const Case cases[] = {
      {false, true, true, true, nullptr, 0},
      {true, false, true, true, "Format not supported!", 0},
      {true, true, false, true, "Can't open audio device", 0},
      {true, true, true, false, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message != nullptr ? c.message : c.exists ? "prepare refused" : "no device");
    RecordingControl control;
    FakeWaveOptions options;
    options.exists = c.exists;
    options.acceptFormat = c.acceptFormat;
    options.openSucceeds = c.openSucceeds;
    options.prepareSucceeds = c.prepareSucceeds;
    auto device = std::make_unique<FakeWaveDevice>(options);
    // Taken before the device moves into the output; it stays valid while the output owns the
    // device.
    auto stats = &device->stats();
    // No sleep callback is passed here.
    WaveOutput output(std::move(device), &control);
    EXPECT_EQ(output.Open(kMono16), -1);
    EXPECT_EQ(stats->closes, c.closes);
    if (c.message != nullptr) {
      EXPECT_EQ(control.messages, std::vector<std::string>{c.message});
    } else {
      EXPECT_TRUE(control.messages.empty());
    }
    // Nothing of these reaches a device that is not open, and none blocks.
    const int resets = stats->resets;
    const auto mix = Mix(1);
    // Five buffers, one more than a full queue; a blocking Output would hang here.
    for (int i = 0; i < 5; ++i) output.Output(mix.data(), kFrames);
    output.setOutputPaused(true);
    output.Flush();
    output.Purge();
    output.Close();
    EXPECT_EQ(stats->writes, 0);
    EXPECT_EQ(stats->resets, resets);
    EXPECT_EQ(stats->closes, c.closes);
  }
}

}  // namespace
}  // namespace player
