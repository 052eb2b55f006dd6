/*
 * Tests the two host wave-out devices, one that writes a WAV file and one built on SDL, and
 * player::WaveOutput running over SDL. Each device call follows one order: Open with a Done
 * callback, Prepare and Write each buffer, wait for Done to report each buffer's user index, then
 * Unprepare and Close. Pause holds the queue, and Reset reports every queued buffer through Done
 * before it returns. The SDL tests pick the driver through SDL_AUDIODRIVER, which the fixture
 * saves and restores. The WaveOutput test reads its clock on a second thread while SDL plays the
 * queue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "host/event.h"
#include "host/wave_out_file.h"
#include "host/wave_out_sdl.h"
#include "player/audio/wave_output.h"

namespace host {
namespace {

// Collects the order of played buffers (by their user value).
struct Reports {
  // The device may call this from its own thread, so the list is guarded by the lock. all is set
  // once the count reaches expected; with expected at 0 it is never set, because the size is at
  // least 1 after a push.
  static void Done(void* context, WaveBuffer* buffer) {
    auto* self = static_cast<Reports*>(context);
    std::lock_guard lock(self->mutex);
    self->order.push_back(static_cast<int>(buffer->user));
    if (static_cast<int>(self->order.size()) == self->expected) self->all.Set();
  }
  // Returns a copy taken under the lock, so callers can compare it even while reports are still
  // arriving.
  std::vector<int> Order() {
    std::lock_guard lock(mutex);
    return order;
  }
  std::mutex mutex;
  std::vector<int> order;
  int expected = 0;
  Event all{Event::Mode::ManualReset};
};

// Buffers of `frames` 16-bit mono samples, buffer i filled with the value i+1.
struct Buffers {
  // Only the low byte of each little-endian 16-bit sample is set, so every sample of buffer i
  // reads as i+1. Each buffer is 2 × frames bytes long.
  Buffers(int count, int frames)
      : data(count, std::vector<std::uint8_t>(2 * frames)), headers(count) {
    for (int i = 0; i < count; ++i) {
      for (int f = 0; f < frames; ++f) data[i][2 * f] = static_cast<std::uint8_t>(i + 1);
      headers[i].data = data[i].data();
      headers[i].length = static_cast<std::uint32_t>(data[i].size());
      // This index is what Done records, so the order of reports names the buffers.
      headers[i].user = static_cast<std::uintptr_t>(i);
    }
  }
  std::vector<std::vector<std::uint8_t>> data;
  std::vector<WaveBuffer> headers;
};

// Reads a little-endian 32-bit field. The top byte is cast first so that shifting it by 24 can't
// overflow a signed int.
std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

TEST(FileWaveOut, WritesEveryBufferIntoAPcmWavFileInOrder) {
  const std::string path = ::testing::TempDir() + "file_wave_out.wav";
  std::vector<std::uint32_t> writes;
  // The callback gets the index of each buffer as it is written to the file.
  auto device = CreateFileWaveOut({path, [&](std::uint32_t index) { writes.push_back(index); }});
  Reports reports;
  reports.expected = 3;
  Buffers buffers(3, 100);
  ASSERT_EQ(device->Open({22050, 1, 16}, &Reports::Done, &reports), 0);
  for (auto& header : buffers.headers) ASSERT_EQ(device->Prepare(&header), 0);
  for (auto& header : buffers.headers) ASSERT_EQ(device->Write(&header), 0);
  ASSERT_TRUE(reports.all.Wait(10000));
  for (auto& header : buffers.headers) EXPECT_EQ(device->Unprepare(&header), 0);
  ASSERT_EQ(device->Close(), 0);

  EXPECT_EQ(reports.Order(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(writes, (std::vector<std::uint32_t>{0, 1, 2}));
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> wav((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
  // 3 buffers × 100 frames × 2 bytes give 600 data bytes after the 44-byte header, and the RIFF
  // size field holds 36 + 600.
  ASSERT_EQ(wav.size(), 44u + 600u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(wav, 4), 36u + 600u);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32(wav, 20) & 0xFFFF, 1u);     // PCM
  EXPECT_EQ(Le32(wav, 20) >> 16, 1u);        // mono
  EXPECT_EQ(Le32(wav, 24), 22050u);          // rate
  // 22050 frames a second × 2 bytes a frame = 44100.
  EXPECT_EQ(Le32(wav, 28), 44100u);          // bytes per second
  EXPECT_EQ(Le32(wav, 32), 2u | 16u << 16);  // block align, bits
  EXPECT_EQ(Le32(wav, 40), 600u);            // data size
  // Buffer i starts at 44 + 200 × i and holds i+1 in its low bytes.
  EXPECT_EQ(wav[44], 1);
  EXPECT_EQ(wav[44 + 200], 2);
  EXPECT_EQ(wav[44 + 400], 3);
}

TEST(FileWaveOut, PausedDeviceKeepsItsQueueUntilResetReturnsIt) {
  auto device = CreateFileWaveOut({});
  Reports reports;
  Buffers buffers(2, 64);
  ASSERT_EQ(device->Open({22050, 1, 16}, &Reports::Done, &reports), 0);
  device->Pause();
  for (auto& header : buffers.headers) {
    device->Prepare(&header);
    device->Write(&header);
  }
  // While paused the buffer stays queued, and Unprepare refuses it with 1.
  EXPECT_EQ(device->Unprepare(&buffers.headers[0]), 1);  // still queued
  EXPECT_TRUE(reports.Order().empty());
  ASSERT_EQ(device->Reset(), 0);
  // Both queued buffers come back in the order written, and before Reset returns.
  EXPECT_EQ(reports.Order(), (std::vector<int>{0, 1}));  // reported before Reset returned
  EXPECT_EQ(device->Unprepare(&buffers.headers[0]), 0);
}

TEST(FileWaveOut, OpenFailsWhenTheFileCannotBeCreated) {
  auto device = CreateFileWaveOut({"/nonexistent-folder/out.wav", {}});
  Reports reports;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(device->Open({22050, 1, 16}, &Reports::Done, &reports), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("/nonexistent-folder/out.wav"),
            std::string::npos);
}

// SDL's dummy audio driver, asked for by name, consumes audio in real time
// without a sound card.
class SdlWaveOutTest : public ::testing::Test {
 protected:
  // Whether the variable was set is kept apart from its value, so TearDown can either restore the
  // old value or remove the variable.
  void SetUp() override {
    const char* previous = std::getenv("SDL_AUDIODRIVER");
    if (previous != nullptr) saved = previous;
    hadDriver = previous != nullptr;
  }
  void TearDown() override {
    if (hadDriver) {
      setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    } else {
      unsetenv("SDL_AUDIODRIVER");
    }
  }
  std::string saved;
  bool hadDriver = false;
};

TEST_F(SdlWaveOutTest, DummyDriverPlaysTheQueueInOrderAndResetReturnsTheRest) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto device = CreateSdlWaveOut();
  ASSERT_TRUE(device->DeviceExists());
  Reports reports;
  reports.expected = 2;
  Buffers buffers(4, 512);
  ASSERT_EQ(device->Open({22050, 1, 16}, &Reports::Done, &reports), 0);
  for (auto& header : buffers.headers) device->Prepare(&header);
  device->Write(&buffers.headers[0]);
  device->Write(&buffers.headers[1]);
  // The test waits until the first two buffers have played before pausing, so the last two stay
  // queued and reach Done only through Reset.
  ASSERT_TRUE(reports.all.Wait(10000));
  device->Pause();
  device->Write(&buffers.headers[2]);
  device->Write(&buffers.headers[3]);
  ASSERT_EQ(device->Reset(), 0);
  EXPECT_EQ(reports.Order(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_FALSE(device->Failed());
  EXPECT_EQ(device->Close(), 0);
}

// The queue plays out on SDL's audio thread, whose reports move the sound
// clock while another thread reads it: the tick heard rises (stepping back
// at most by the 10 ms the clock guesses past a late report), and ends at the
// last buffer's end.
TEST_F(SdlWaveOutTest, WaveOutputPlaysOutItsQueueOnSdlsAudioThread) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  player::WaveOutput output(CreateSdlWaveOut());
  ASSERT_EQ(output.Open({22050, synth::PE_MONO | synth::PE_SIGNED | synth::PE_16BIT, 4, 512}), 0);
  const std::vector<std::int32_t> mix(512, 1 << 20);
  std::atomic<bool> done{false};
  std::vector<double> ticks;
  std::thread reader([&] {
    while (!done) {
      ticks.push_back(output.clock().TickNow());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // 11 buffers of 512 frames and one of 100 make 5732 frames, spanning ticks 0 to 120.
  for (int i = 0; i < 12; ++i) {  // 10 ticks a buffer; the last buffer holds 100 frames
    synth::TickSpan span;
    span.firstTick = 10 * i;
    span.endTick = 10 * (i + 1);
    span.frames = i < 11 ? 512 : 100;
    output.Covers(span);
    output.Output(mix.data(), span.frames);
  }
  output.Flush();  // about 0.28 s of audio played in real time
  // The 30 ms wait lets the reader sample the clock after the last report has arrived.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  done = true;
  reader.join();
  EXPECT_EQ(output.queuedCount(), 0);
  EXPECT_TRUE(output.devicePaused());
  EXPECT_EQ(output.underruns(), 0u);
  ASSERT_FALSE(ticks.empty());
  // Compared as frames of the song: the short last buffer has 10 frames a tick.
  const auto frameOf = [](double tick) {
    // The first 11 buffers run 51.2 frames a tick (512 / 10) up to tick 110. After that it is 10
    // frames a tick, so tick 115 maps to 5632 + 50 = 5682.
    return tick <= 110 ? tick * 51.2 : 110 * 51.2 + (tick - 110) * 10;
  };
  double highest = -1;
  for (double tick : ticks) {
    // 10 ms at 22050 Hz allows a step back of 220.5 frames. highest starts at -1, which maps to
    // -51.2, so the first sample always passes.
    EXPECT_GE(frameOf(tick), frameOf(highest) - 10.0 * 22050 / 1000)
        << "more than 10 ms back: " << tick << " after " << highest;
    highest = std::max(highest, tick);
  }
  // After playout the clock rests at the last span's endTick, 120.
  EXPECT_DOUBLE_EQ(output.clock().TickNow(), 120);
  output.Close();
}

// An unknown driver name makes DeviceExists false, and Open then fails with 1 and prints a message
// containing "audio:".
TEST_F(SdlWaveOutTest, NoUsableDriverFailsCleanly) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  auto device = CreateSdlWaveOut();
  Reports reports;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(device->DeviceExists());
  EXPECT_EQ(device->Open({22050, 1, 16}, &Reports::Done, &reports), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("audio:"), std::string::npos);
}

}  // namespace
}  // namespace host
