#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "host/event.h"
#include "host/wave_out.h"
#include "player/audio/audio_clock.h"
#include "player/audio/song_tail.h"
#include "synth/synthesizer.h"

// The synthesizer's audio output: converts each buffer of mixed values to PCM
// and keeps a fixed queue of buffers on a wave output device. The device is
// held paused until every buffer of the queue is filled, started only then,
// and paused again whenever the queue runs dry (an underrun, counted), so
// playback always restarts with a full queue. The writer blocks while the
// queue is full. Its sound clock (audio_clock.h) tells which tick is heard.
//
// Threads: Open, Output, Flush, Purge and Close come from the play thread;
// setOutputPaused from the caller's thread; played buffers are reported on
// the device's thread. One plain mutex guards the device's pause state, the
// device's Write, Pause and Restart, and the count of queued buffers with the
// free-buffer event. It is held only for steps that never wait for the
// device's thread, so a report may wait for it briefly; it is never held
// while the device opens, resets or closes, because those wait for a report
// in progress.
namespace player {

class WaveOutput final : public synth::OutputSink {
 public:
  using SleepFunction = std::function<void(std::uint32_t milliseconds)>;

  // Encoding bits cleared by Open (other encodings than linear PCM).
  static constexpr std::int32_t kOtherEncodings = 0x18;

  // device: the wave output to play on (owned). control: receives the
  // diagnostic texts of Open; may be null; not owned, must outlive this
  // object. sleep: how Flush waits between polls of the queue.
  // now: the sound clock's clock (host::MonotonicMicros when empty).
  explicit WaveOutput(std::unique_ptr<host::WaveOutDevice> device,
                      synth::ControlSink* control = nullptr, SleepFunction sleep = nullptr,
                      AudioClock::Now now = {});
  ~WaveOutput() override;
  WaveOutput(const WaveOutput&) = delete;
  WaveOutput& operator=(const WaveOutput&) = delete;

  // Opens the device paused with an empty queue of format.bufferCount buffers
  // of format.framesPerBuffer frames, and starts the sound clock afresh. 0,
  // or -1 when there is no device, the format is refused, the device cannot
  // be opened or memory runs out.
  int Open(const synth::OutputFormat& format) override;
  // The ticks of the next buffer, for the sound clock.
  void Covers(const synth::TickSpan& span) override;
  // Converts one buffer of mixed values (frames × channels, full scale 2^28)
  // and queues it; frames beyond the given count are silence. Blocks while
  // every buffer is queued.
  void Output(const std::int32_t* mix, std::int32_t frames) override;
  // Waits until every queued buffer has been played (or the device has
  // failed), then holds the device paused.
  void Flush() override;
  // Discards everything queued; the queue is empty and writable afterwards.
  void Purge() override;
  void Close() override;

  // The song's clock after its music (song_tail.h), for the songs to come:
  // the sound after the last event (where the ticks stood still) advances
  // the ticks at the song's tempo, and Flush first plays silence until the
  // tail's end tick has been handed over, so the lyrics after the last note,
  // or of a song without notes, are heard in time. A quit command read from
  // the control interface meanwhile discards what is queued and ends it.
  // Play thread, between songs.
  void SetTail(SongTail tail) { tail_ = std::move(tail); }

  // Caller's thread: holds the device paused (true) or lets it play (false).
  // A pause holds until it is lifted here, whatever the queue does meanwhile.
  void setOutputPaused(bool paused);

  // Which tick is heard when. Any thread.
  const AudioClock& clock() const { return clock_; }
  // Times the queue ran dry while playing since Open. Any thread.
  std::uint32_t underruns() const { return underruns_.load(); }

  // The encoding in effect after Open (synth::PE_* bits).
  std::int32_t encoding() const { return encoding_; }
  // Buffers handed to the device and not yet reported played. Any thread.
  std::int32_t queuedCount() const { return queuedCount_.load(); }
  // Whether the output holds the device paused for buffering. Any thread.
  bool devicePaused() const { return devicePaused_.load(); }

  // Mixed value to PCM: 16-bit signed (>> 13, clamped) and 8-bit unsigned
  // (>> 21, clamped, top bit flipped: 128 is silence).
  static std::int16_t ToPcm16(std::int32_t value);
  static std::uint8_t ToPcm8(std::int32_t value);

 private:
  static void BufferDone(void* context, host::WaveBuffer* buffer);
  static void Played(void* context, const host::WavePlayed& played);
  void OnPlayed(const host::WavePlayed& played);
  void NoteTicks(std::int32_t frames);
  void FollowTail(synth::TickSpan& span);
  bool PlayTailSilence();
  host::WaveFormat ChooseFormat(const synth::OutputFormat& format);
  bool AllocateQueue(std::int32_t bufferCount, std::int32_t framesPerBuffer,
                     const host::WaveFormat& wave);
  bool OpenDevice(const host::WaveFormat& wave);
  bool PrepareBuffers();
  void ConvertInto(host::WaveBuffer& header, const std::int32_t* mix, std::int32_t frames) const;
  void OnBufferDone();
  void ResetDevice();
  void EmptyQueue();

  std::unique_ptr<host::WaveOutDevice> device_;
  synth::ControlSink* const control_;
  const SleepFunction sleep_;

  // Guards deviceOpen_, devicePaused_, purging_ and userPaused_ changes, the
  // device's Write, Pause and Restart, and queuedCount_ with bufferFree_.
  std::mutex stateLock_;
  // Signalled while fewer than bufferCount_ buffers are queued.
  host::Event bufferFree_{host::Event::Mode::ManualReset, true};

  // The queue itself (headers, data, notes, counts, nextBuffer_) belongs to
  // the play thread; the device reads a buffer only between Write and its
  // report.

  std::unique_ptr<host::WaveBuffer[]> headers_;
  std::unique_ptr<std::uint8_t[]> data_;
  std::int32_t bufferCount_ = 0;
  std::int32_t bytesPerBuffer_ = 0;
  std::int32_t valuesPerBuffer_ = 0;
  std::int32_t nextBuffer_ = 0;

  // The sound clock, and what each buffer covers for the timing trace, by
  // the buffer's number in the song (also its header's user value while it
  // is queued). Written by the play thread before the buffer is queued, read
  // on the device's thread when its sound goes, which is at most the queue
  // later: far fewer buffers than the notes kept.
  AudioClock clock_;
  synth::TickSpan nextSpan_;  // what Covers said of the next buffer
  bool haveNextSpan_ = false;
  SongTail tail_;
  bool inTail_ = false;  // the music is over: the ticks follow the tail
  double tailTick_ = 0;  // the tick at the end of what was handed over
  struct BufferNote {
    std::int32_t firstTick = -1;
    std::int32_t endTick = -1;
  };
  static constexpr std::uint32_t kNotesKept = 64;
  std::unique_ptr<BufferNote[]> notes_;
  std::uint32_t buffersWritten_ = 0;
  std::int32_t framesPerBuffer_ = synth::kFramesPerBuffer;
  std::int32_t blockAlign_ = 2;
  std::int32_t sampleRate_ = 22050;
  std::atomic<std::uint32_t> underruns_{0};
  std::int32_t encoding_ = synth::PE_SIGNED | synth::PE_16BIT;
  bool deviceOpen_ = false;

  std::atomic<std::int32_t> queuedCount_{0};
  std::atomic<bool> devicePaused_{false};
  bool purging_ = false;     // Flush or a purge runs: reports leave the device alone
  bool userPaused_ = false;  // setOutputPaused(true) holds
};

}  // namespace player
