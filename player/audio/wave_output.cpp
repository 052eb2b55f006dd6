#include "player/audio/wave_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "host/clock.h"
#include "host/trace_log.h"

namespace player {
namespace {

// How long a writer waits for a free buffer before it asks whether the
// device has failed.
constexpr std::uint32_t kFreeBufferCheckMs = 100;
// Flush polls the queue this often.
constexpr std::uint32_t kFlushPollMs = 10;

}  // namespace

WaveOutput::WaveOutput(std::unique_ptr<host::WaveOutDevice> device, synth::ControlSink* control,
                       SleepFunction sleep, AudioClock::Now now)
    : device_(std::move(device)),
      control_(control),
      sleep_(sleep ? std::move(sleep) : SleepFunction(host::Sleep)),
      clock_(std::move(now)) {}

WaveOutput::~WaveOutput() {
  Close();
}

std::int16_t WaveOutput::ToPcm16(std::int32_t value) {
  return static_cast<std::int16_t>(std::clamp(value >> 13, -32768, 32767));
}

std::uint8_t WaveOutput::ToPcm8(std::int32_t value) {
  return static_cast<std::uint8_t>(std::clamp(value >> 21, -128, 127) ^ 0x80);
}

int WaveOutput::Open(const synth::OutputFormat& format) {
  if (deviceOpen_) Close();
  // Every failure below runs Close with no lock held: Close resets the
  // device, which reports on this thread and waits for the device's thread.
  if (device_ == nullptr || format.bufferCount < 1 || !device_->DeviceExists()) {
    Close();
    return -1;
  }
  const host::WaveFormat wave = ChooseFormat(format);
  if (!AllocateQueue(format.bufferCount, format.framesPerBuffer, wave) || !OpenDevice(wave) ||
      !PrepareBuffers()) {
    Close();
    return -1;
  }
  return 0;
}

// Sets encoding_ from the synthesizer's encoding and describes the PCM.
host::WaveFormat WaveOutput::ChooseFormat(const synth::OutputFormat& format) {
  encoding_ = format.encoding & ~kOtherEncodings;
  if (encoding_ & synth::PE_16BIT) {
    encoding_ |= synth::PE_SIGNED;
  } else {
    encoding_ &= ~synth::PE_SIGNED;  // 8-bit output is unsigned
  }
  host::WaveFormat wave;
  wave.channels = (encoding_ & synth::PE_MONO) ? 1 : 2;
  wave.sampleRate = format.sampleRate;
  wave.bitsPerSample = (encoding_ & synth::PE_16BIT) ? 16 : 8;
  return wave;
}

// The headers, the one data block, the trace notes and the clock, before the
// device opens: nothing of the device sees them yet.
bool WaveOutput::AllocateQueue(std::int32_t bufferCount, std::int32_t framesPerBuffer,
                               const host::WaveFormat& wave) {
  bufferCount_ = bufferCount;
  framesPerBuffer_ = std::clamp(framesPerBuffer, 1, synth::kFramesPerBuffer);
  blockAlign_ = wave.blockAlign();
  sampleRate_ = wave.sampleRate;
  valuesPerBuffer_ = framesPerBuffer_ * wave.channels;
  bytesPerBuffer_ = valuesPerBuffer_ * (wave.bitsPerSample / 8);
  headers_.reset(new (std::nothrow) host::WaveBuffer[bufferCount_]);
  data_.reset(new (std::nothrow)
                  std::uint8_t[static_cast<std::size_t>(bufferCount_) * bytesPerBuffer_]);
  notes_.reset(new (std::nothrow) BufferNote[kNotesKept]);
  if (headers_ == nullptr || data_ == nullptr || notes_ == nullptr) return false;
  for (std::int32_t i = 0; i < bufferCount_; ++i) {
    host::WaveBuffer& header = headers_[i];
    header = host::WaveBuffer{};
    header.data = data_.get() + static_cast<std::size_t>(i) * bytesPerBuffer_;
    header.length = static_cast<std::uint32_t>(bytesPerBuffer_);
  }
  nextBuffer_ = 0;
  queuedCount_ = 0;
  buffersWritten_ = 0;
  haveNextSpan_ = false;
  inTail_ = false;
  tailTick_ = 0;
  underruns_ = 0;
  clock_.Configure(wave.sampleRate, framesPerBuffer_);
  bufferFree_.Set();
  return true;
}

// Opens the device and holds it paused until the queue is full. The sound
// card's open takes the lock its audio thread holds while it reports
// buffers, so our lock is not held here.
bool WaveOutput::OpenDevice(const host::WaveFormat& wave) {
  const char* failure = nullptr;
  device_->SetPlayedCallback(&WaveOutput::Played);
  if (device_->CheckFormat(wave) != 0) {
    failure = "Format not supported!";
  } else if (device_->Open(wave, &WaveOutput::BufferDone, this) != 0) {
    failure = "Can't open audio device";
  }
  if (failure != nullptr) {
    if (control_ != nullptr) control_->message(failure);
    return false;
  }
  std::lock_guard lock(stateLock_);
  deviceOpen_ = true;
  device_->Pause();
  devicePaused_ = true;
  purging_ = false;
  return true;
}

// Registration is the writer's own business with buffers that are not queued.
bool WaveOutput::PrepareBuffers() {
  for (std::int32_t i = 0; i < bufferCount_; ++i) {
    if (device_->Prepare(&headers_[i]) != 0) return false;
  }
  return true;
}

void WaveOutput::Output(const std::int32_t* mix, std::int32_t frames) {
  if (!deviceOpen_ || headers_ == nullptr) return;
  // A device that stopped for good never frees a buffer again; the buffer is
  // dropped so that the song (and a quit) can still go on.
  while (!bufferFree_.Wait(kFreeBufferCheckMs)) {
    if (device_->Failed()) return;
  }

  // A free buffer is the oldest: the device reports buffers in order, so the
  // one at nextBuffer_ is no longer the device's.
  host::WaveBuffer& header = headers_[nextBuffer_];
  ConvertInto(header, mix, frames);
  header.user = buffersWritten_;
  NoteTicks(std::clamp(frames, 0, framesPerBuffer_));
  ++buffersWritten_;

  std::lock_guard lock(stateLock_);
  // The count changes with the write under one lock, so a report of this
  // buffer always finds it counted.
  if (device_->Write(&header) != 0) return;  // refused: never reported, so not counted
  if (++queuedCount_ >= bufferCount_) {
    bufferFree_.Reset();
    if (devicePaused_) {
      devicePaused_ = false;
      if (!userPaused_) device_->Restart();
    }
  }
  nextBuffer_ = (nextBuffer_ + 1) % bufferCount_;
}

void WaveOutput::Covers(const synth::TickSpan& span) {
  nextSpan_ = span;
  haveNextSpan_ = true;
  FollowTail(nextSpan_);
}

// Ticks stand still only once the music is over (the synthesizer renders its
// decay tail at the last event's tick); from there the tail's pace counts.
void WaveOutput::FollowTail(synth::TickSpan& span) {
  if (tail_.empty() || span.frames <= 0) return;
  if (!inTail_) {
    if (span.bendCount != 0 || span.endTick != span.firstTick || span.firstTick < 0) return;
    inTail_ = true;
    tailTick_ = span.firstTick;
  }
  span.firstTick = tailTick_;
  span.bendCount = 0;
  tailTick_ = tail_.Advance(tailTick_, span.frames / static_cast<double>(sampleRate_));
  span.endTick = tailTick_;
}

// Silence until the tail's end tick, a buffer at a time. False when a quit
// came meanwhile (what was queued is discarded).
bool WaveOutput::PlayTailSilence() {
  if (tail_.empty()) return true;
  if (!inTail_) {
    inTail_ = true;
    tailTick_ = std::max(nextSpan_.endTick, 0.0);
  }
  while (tailTick_ < tail_.EndTick() && !device_->Failed()) {
    if (control_ != nullptr) {
      std::int32_t value = 0;
      // Other commands (volume, transposition) have nothing to act on in
      // silence; the player keeps their values for the next song.
      if (control_->readCommand(&value) == synth::CommandQuit) {
        Purge();
        return false;
      }
    }
    synth::TickSpan span;
    span.firstTick = span.endTick = tailTick_;
    span.frames = framesPerBuffer_;
    Covers(span);
    Output(nullptr, framesPerBuffer_);
  }
  return true;
}

// What the buffer about to be queued covers, for the clock and the trace. A
// buffer that came without its ticks holds the last tick known.
void WaveOutput::NoteTicks(std::int32_t frames) {
  synth::TickSpan span = nextSpan_;
  if (!haveNextSpan_) {
    span = synth::TickSpan{};
    span.firstTick = span.endTick = buffersWritten_ > 0 ? nextSpan_.endTick : -1;
    span.frames = frames;
  }
  haveNextSpan_ = false;
  nextSpan_ = span;
  clock_.Covered(buffersWritten_, span);
  BufferNote& note = notes_[buffersWritten_ % kNotesKept];
  note.firstTick = static_cast<std::int32_t>(std::floor(span.firstTick));
  note.endTick = static_cast<std::int32_t>(std::floor(span.endTick));
}

// The rest of a short last buffer is silence, not what the buffer held before.
void WaveOutput::ConvertInto(host::WaveBuffer& header, const std::int32_t* mix,
                             std::int32_t frames) const {
  const std::int32_t channels = (encoding_ & synth::PE_MONO) ? 1 : 2;
  const std::int32_t given =
      mix == nullptr ? 0 : std::clamp(frames, 0, framesPerBuffer_) * channels;
  if (encoding_ & synth::PE_16BIT) {
    for (std::int32_t i = 0; i < valuesPerBuffer_; ++i) {
      const std::int16_t sample = i < given ? ToPcm16(mix[i]) : 0;
      const auto bits = static_cast<std::uint16_t>(sample);
      header.data[2 * i] = static_cast<std::uint8_t>(bits);
      header.data[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
  } else {
    for (std::int32_t i = 0; i < valuesPerBuffer_; ++i)
      header.data[i] = i < given ? ToPcm8(mix[i]) : 0x80;
  }
}

void WaveOutput::BufferDone(void* context, host::WaveBuffer* /*buffer*/) {
  static_cast<WaveOutput*>(context)->OnBufferDone();
}

void WaveOutput::Played(void* context, const host::WavePlayed& played) {
  static_cast<WaveOutput*>(context)->OnPlayed(played);
}

// The device's thread: the clock takes note, and the trace gets the moment
// each buffer begins to be heard.
void WaveOutput::OnPlayed(const host::WavePlayed& played) {
  const std::int64_t first = static_cast<std::int64_t>(played.position / blockAlign_);
  const std::int32_t frames = static_cast<std::int32_t>(played.bytes / blockAlign_);
  const std::int64_t heard =
      clock_.Heard(first, frames, static_cast<std::int32_t>(played.aheadBytes / blockAlign_));
  if (!host::TraceEnabled() || frames <= 0) return;
  for (std::int64_t buffer = (first + framesPerBuffer_ - 1) / framesPerBuffer_;
       buffer * framesPerBuffer_ < first + frames; ++buffer) {
    const std::int64_t start = buffer * framesPerBuffer_;
    const BufferNote& note = notes_[static_cast<std::uint64_t>(buffer) % kNotesKept];
    const auto at = heard + static_cast<std::int64_t>((start - first) * 1e6 / sampleRate_);
    host::TraceAudioBuffer(static_cast<std::uint64_t>(at), start, note.firstTick, note.endTick);
  }
}

// The device's thread, or the play thread inside a reset. Every holder of
// the lock only takes short steps that never wait for this thread, so the
// report waits at most that long.
void WaveOutput::OnBufferDone() {
  std::lock_guard lock(stateLock_);
  --queuedCount_;
  bufferFree_.Set();
  if (queuedCount_ == 0 && !devicePaused_ && !purging_) {
    // The writer did not keep up: a gap until the queue is full again.
    devicePaused_ = true;
    device_->Pause();
    host::TraceUnderrun(++underruns_);
  }
}

void WaveOutput::Flush() {
  if (!deviceOpen_) return;
  if (!PlayTailSilence()) return;
  {
    std::lock_guard lock(stateLock_);
    purging_ = true;
    devicePaused_ = false;
    if (!userPaused_) device_->Restart();
  }
  // The lock is not held while waiting, so that a user's pause and resume
  // still reach the device during the wait.
  while (queuedCount_ > 0 && !device_->Failed()) {
    sleep_(kFlushPollMs);
  }
  std::lock_guard lock(stateLock_);
  device_->Pause();
  devicePaused_ = true;
  purging_ = false;
}

void WaveOutput::Purge() {
  if (!deviceOpen_) return;
  ResetDevice();
  EmptyQueue();
}

// The device half of a purge. The reset runs without our lock: it reports
// every queued buffer (taking the lock) and waits for a report in progress
// on the device's thread. purging_ keeps those reports from pausing the
// device; a user's pause and resume still reach it meanwhile.
void WaveOutput::ResetDevice() {
  {
    std::lock_guard lock(stateLock_);
    purging_ = true;
    device_->Pause();
  }
  device_->Reset();  // every queued buffer is reported before it returns
  std::lock_guard lock(stateLock_);
  device_->Pause();
  devicePaused_ = true;
}

// The queue half of a purge, after the device has returned every buffer.
void WaveOutput::EmptyQueue() {
  std::lock_guard lock(stateLock_);
  bufferFree_.Set();
  queuedCount_ = 0;
  purging_ = false;
}

void WaveOutput::Close() {
  if (deviceOpen_) {
    if (headers_ != nullptr) {
      ResetDevice();
      EmptyQueue();
      for (std::int32_t i = 0; i < bufferCount_; ++i) device_->Unprepare(&headers_[i]);
    }
    {
      std::lock_guard lock(stateLock_);
      deviceOpen_ = false;  // from here setOutputPaused leaves the device alone
    }
    device_->Close();  // no report runs after this: the queue is ours alone
  }
  headers_.reset();
  data_.reset();
  notes_.reset();
  bufferCount_ = 0;
  nextBuffer_ = 0;
  std::lock_guard lock(stateLock_);
  queuedCount_ = 0;
  bufferFree_.Set();
}

void WaveOutput::setOutputPaused(bool paused) {
  clock_.Hold(paused);
  std::lock_guard lock(stateLock_);
  userPaused_ = paused;
  if (!deviceOpen_) return;
  if (paused) {
    device_->Pause();
  } else if (!devicePaused_) {
    device_->Restart();
  }
}

}  // namespace player
