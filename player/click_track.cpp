/*
 * Plays the metronome. Start opens the output as mono 16-bit and runs Play on a thread of its own.
 * Play sums every click into each buffer, reports the buffer's ticks (its frame numbers) through
 * Covers before queuing it, and flushes at the end. Because ticks equal frames, HeardAt asks the
 * output's sound clock about a click's frame. Stop sets the flag that Play polls between buffers,
 * joins the thread and closes the output.
 */
#include "player/click_track.h"

#include <cmath>
#include <vector>

namespace player {
namespace {

constexpr double kFullScale = 268435456.0;  // 2^28: the output's full scale
constexpr double kClickHz = 2000;
constexpr double kClickLevel = 0.5;
constexpr double kClickDecaySeconds = 0.005;
constexpr double kClickSeconds = 0.025;

std::int64_t MsToFrames(std::int64_t ms, std::int32_t rate) {
  // With the default plan, click 1 begins at 1500 + 600 = 2100 ms, which is 2100 × 22050 / 1000 =
  // 46305 frames; multiplying before dividing keeps the fraction of a millisecond.
  return ms * rate / 1000;
}

}  // namespace

ClickTrack::ClickTrack(std::unique_ptr<host::WaveOutDevice> device, Plan plan)
    : plan_(plan), output_(std::move(device)) {}

ClickTrack::~ClickTrack() {
  Stop();
}

bool ClickTrack::Start() {
  synth::OutputFormat format;
  format.sampleRate = plan_.sampleRate;
  format.encoding = synth::PE_MONO | synth::PE_SIGNED | synth::PE_16BIT;
  format.bufferCount = kOutputBuffers;
  format.framesPerBuffer = kFramesPerBuffer;
  if (output_.Open(format) != 0) return false;
  // Both flags are reset before the thread starts, so a track started again plays and reports
  // afresh.
  stop_ = false;
  finished_ = false;
  thread_ = std::thread([this] { Play(); });
  return true;
}

void ClickTrack::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  output_.Close();
}

std::int64_t ClickTrack::ClickFrame(std::int32_t index) const {
  return MsToFrames(plan_.leadInMs + std::int64_t{index} * plan_.intervalMs, plan_.sampleRate);
}

std::optional<std::int64_t> ClickTrack::HeardAt(std::int32_t index) const {
  return output_.clock().HeardAt(ClickFrame(index));
}

std::int32_t ClickTrack::ClickValue(std::int64_t frameIntoClick, std::int32_t sampleRate) {
  const double seconds = static_cast<double>(frameIntoClick) / sampleRate;
  // At 22050 Hz the 25 ms window covers frames 0 to 551; any frame before the click or after the
  // window is silence.
  if (seconds < 0 || seconds >= kClickSeconds) return 0;
  const double value = kClickLevel * std::exp(-seconds / kClickDecaySeconds) *
                       std::sin(2 * M_PI * kClickHz * seconds);
  return static_cast<std::int32_t>(value * kFullScale);
}

void ClickTrack::FillBuffer(std::int64_t firstFrame, std::int32_t* mix) const {
  for (std::int32_t i = 0; i < kFramesPerBuffer; ++i) {
    const std::int64_t frame = firstFrame + i;
    std::int32_t value = 0;
    for (std::int32_t click = 0; click < plan_.clicks; ++click) {
      value += ClickValue(frame - ClickFrame(click), plan_.sampleRate);
    }
    mix[i] = value;
  }
}

// The play thread: buffer after buffer (the output's queue sets the pace),
// the ticks of each buffer being its frames, then the tail plays out.
void ClickTrack::Play() {
  // The track ends tailMs after the start of the last click; the loop hands over whole buffers, so
  // the last buffer may run past total.
  const std::int64_t total =
      ClickFrame(plan_.clicks - 1) + MsToFrames(plan_.tailMs, plan_.sampleRate);
  std::vector<std::int32_t> mix(static_cast<std::size_t>(kFramesPerBuffer));
  for (std::int64_t first = 0; first < total && !stop_; first += kFramesPerBuffer) {
    FillBuffer(first, mix.data());
    synth::TickSpan span;
    span.firstTick = static_cast<double>(first);
    span.endTick = static_cast<double>(first + kFramesPerBuffer);
    span.frames = kFramesPerBuffer;
    output_.Covers(span);
    output_.Output(mix.data(), kFramesPerBuffer);
  }
  // A stopped track discards what is queued instead of waiting for it to play, and is never marked
  // finished.
  if (stop_) {
    output_.Purge();
    return;
  }
  output_.Flush();
  finished_ = true;
}

}  // namespace player
