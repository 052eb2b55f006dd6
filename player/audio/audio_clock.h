#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "synth/synthesizer.h"

// The sound clock: which MIDI tick is being heard at a given moment.
//
// It rests on two kinds of report. The play thread says, for every buffer it
// writes, which ticks the buffer covers (synth::TickSpan: the tick at its first
// frame, at its end and where the pace changed inside it). The device's thread
// says, each time it hands sound on towards the speaker, which frames of the
// song go (counted from the first buffer's first frame) and how much the device
// still holds ahead of them; the clock stamps that with its own clock: those
// frames are heard one after another from now plus what is ahead. Silence
// follows them until the next report, so the tick stands still while the
// output is paused, after an underrun and at the end of the song.
//
// Between reports the heard frame moves at the sample rate, and inside a
// buffer the tick follows the buffer's ticks frame by frame, so a tempo change
// is heard where it is played and nothing rests on the song's own tempo map.
// Past the last report the position is guessed ahead by at most 10 ms, and
// only while the sound goes on (not held, more buffers written): the next
// report comes a little late, and a frame is shown a little after it is
// drawn. When the report comes later than that guess, the tick heard steps
// back by what was guessed.
//
// Threads: Covered from the play thread, Heard from the device's thread, Hold
// from the caller's thread, the queries from any thread; Configure and Reset
// while no other thread reports. One mutex, held for a few steps over fixed
// arrays, never while calling out: no allocation after Configure.
namespace player {

class AudioClock {
 public:
  // Microseconds of a monotonic clock (host::MonotonicMicros by default).
  using Now = std::function<std::int64_t()>;

  explicit AudioClock(Now now = {});
  AudioClock(const AudioClock&) = delete;
  AudioClock& operator=(const AudioClock&) = delete;

  // The format of the song to come, and nothing reported yet. Every buffer
  // holds framesPerBuffer frames (the last one of a song is padded).
  void Configure(std::int32_t sampleRate, std::int32_t framesPerBuffer);
  void Reset();

  // Play thread: buffer `index` (0 for the song's first) covers these ticks.
  // Before the buffer goes to the device.
  void Covered(std::uint32_t index, const synth::TickSpan& span);

  // Device thread: `frames` frames of the song from frame `position` on go
  // towards the speaker now, with `aheadFrames` frames of sound still held
  // ahead of them. Returns the moment their first frame is heard.
  std::int64_t Heard(std::int64_t position, std::int32_t frames, std::int32_t aheadFrames);

  // While held (the user paused), the position is never guessed past what
  // was reported.
  void Hold(bool held);

  // The tick heard at `micros`; -1 when nothing of the song has been heard by
  // then.
  double TickAt(std::int64_t micros) const;
  double TickNow() const { return TickAt(now_()); }
  // When frame `frame` of the song is or was heard; nothing while no report
  // covers it (not handed on yet, or older than the reports kept).
  std::optional<std::int64_t> HeardAt(std::int64_t frame) const;

  std::int64_t NowMicros() const { return now_(); }

  // Reports kept: about six seconds of both at 512 frames a buffer.
  static constexpr std::size_t kSpansKept = 256;
  // How far past the last report the sound is taken to go on.
  static constexpr double kGuessMicros = 10000;
  static constexpr std::size_t kReportsKept = 256;

 private:
  struct Span {
    std::int64_t index = -1;  // the buffer it describes; -1 for none
    synth::TickSpan ticks;
  };
  struct Report {
    std::int64_t position = 0;  // first frame
    std::int32_t frames = 0;
    std::int64_t heard = 0;  // microseconds
  };

  const Report* ReportAtLocked(std::int64_t micros) const;
  double TickOfFrameLocked(double frame) const;
  static double TickInside(const synth::TickSpan& span, double offset);

  Now now_;
  mutable std::mutex mutex_;
  double sampleRate_ = 22050;
  std::int32_t framesPerBuffer_ = synth::kFramesPerBuffer;
  std::vector<Span> spans_;
  std::int64_t newestSpan_ = -1;
  std::vector<Report> reports_;  // a ring; reportCount_ written so far
  std::uint64_t reportCount_ = 0;
  bool held_ = false;
};

}  // namespace player
