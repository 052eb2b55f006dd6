/*
 * Maps a moment to the tick being heard. Covered records each buffer's tick span in a ring indexed
 * by buffer, and Heard records device reports stamped with when their first frame is heard. TickAt
 * picks the report in force, advances its frame by the time elapsed, and interpolates that frame
 * inside its buffer's span.
 */
#include "player/audio/audio_clock.h"

#include <algorithm>
#include <cmath>

#include "host/clock.h"

namespace player {

AudioClock::AudioClock(Now now)
    : now_(now ? std::move(now)
               : Now([] { return static_cast<std::int64_t>(host::MonotonicMicros()); })),
      spans_(kSpansKept),
      reports_(kReportsKept) {}

void AudioClock::Configure(std::int32_t sampleRate, std::int32_t framesPerBuffer) {
  std::lock_guard lock(mutex_);
  // A non-positive rate falls back to 22050, and frames per buffer to at least 1, keeping the
  // divisions below finite.
  sampleRate_ = sampleRate > 0 ? sampleRate : 22050;
  framesPerBuffer_ = std::max(framesPerBuffer, 1);
  std::fill(spans_.begin(), spans_.end(), Span{});
  newestSpan_ = -1;
  reportCount_ = 0;
  held_ = false;
}

void AudioClock::Reset() {
  std::lock_guard lock(mutex_);
  std::fill(spans_.begin(), spans_.end(), Span{});
  newestSpan_ = -1;
  reportCount_ = 0;
  held_ = false;
}

void AudioClock::Covered(std::uint32_t index, const synth::TickSpan& span) {
  std::lock_guard lock(mutex_);
  // The slot is tagged with the full index, so TickOfFrameLocked can tell a current span from one
  // overwritten by a buffer kSpansKept later.
  spans_[index % kSpansKept] = Span{index, span};
  newestSpan_ = std::max<std::int64_t>(newestSpan_, index);
}

std::int64_t AudioClock::Heard(std::int64_t position, std::int32_t frames,
                               std::int32_t aheadFrames) {
  // Computed before the lock is taken. With 2205 frames ahead at 22050 Hz, the first frame is
  // heard 100000 microseconds from now.
  const std::int64_t heard =
      now_() +
      static_cast<std::int64_t>(std::llround(std::max(aheadFrames, 0) * 1e6 / sampleRate_));
  std::lock_guard lock(mutex_);
  const Report* newest = reportCount_ > 0 ? &reports_[(reportCount_ - 1) % kReportsKept] : nullptr;
  // Silence before the first sound tells nothing; silence after silence at
  // the same place says again what the last report said.
  if (frames <= 0 && (newest == nullptr || (newest->frames == 0 && newest->position == position))) {
    return heard;
  }
  // Negative frames are stored as 0: a silence report that stops the tick at position.
  reports_[reportCount_ % kReportsKept] = Report{position, std::max(frames, 0), heard};
  ++reportCount_;
  return heard;
}

void AudioClock::Hold(bool held) {
  std::lock_guard lock(mutex_);
  held_ = held;
}

// The latest report heard by `micros`; with the ring wrapped, the oldest
// kept stands for what came before it.
const AudioClock::Report* AudioClock::ReportAtLocked(std::int64_t micros) const {
  const std::uint64_t kept = std::min<std::uint64_t>(reportCount_, kReportsKept);
  for (std::uint64_t back = 1; back <= kept; ++back) {
    const Report& report = reports_[(reportCount_ - back) % kReportsKept];
    if (report.heard <= micros) return &report;
  }
  // When the ring has wrapped and every kept report is later than micros, the slot at reportCount_
  // modulo kReportsKept (the oldest kept) is returned.
  if (reportCount_ > kReportsKept) return &reports_[reportCount_ % kReportsKept];
  return nullptr;
}

double AudioClock::TickAt(std::int64_t micros) const {
  std::lock_guard lock(mutex_);
  const Report* report = ReportAtLocked(micros);
  if (report == nullptr) return -1;
  double into = std::max(0.0, static_cast<double>(micros - report->heard) * sampleRate_ / 1e6);
  double limit = report->frames;
  const Report& newest = reports_[(reportCount_ - 1) % kReportsKept];
  if (report == &newest && !held_ && report->frames > 0) {
    // The next report is a little late: the sound goes on if more was written.
    const double written = static_cast<double>(newestSpan_ + 1) * framesPerBuffer_;
    // At 22050 Hz the 10 ms guess is 220.5 frames. The limit is the smaller of frames plus that
    // and what has been written past position, but never below frames.
    const double guess = kGuessMicros * sampleRate_ / 1e6;
    limit = std::min(report->frames + guess, written - static_cast<double>(report->position));
    limit = std::max(limit, static_cast<double>(report->frames));
  }
  return TickOfFrameLocked(static_cast<double>(report->position) + std::min(into, limit));
}

std::optional<std::int64_t> AudioClock::HeardAt(std::int64_t frame) const {
  std::lock_guard lock(mutex_);
  const std::uint64_t kept = std::min<std::uint64_t>(reportCount_, kReportsKept);
  for (std::uint64_t back = 1; back <= kept; ++back) {
    const Report& report = reports_[(reportCount_ - back) % kReportsKept];
    // At 22050 Hz, frame 1100 in a report starting at frame 1000 is heard 4535 microseconds after
    // that report's stamp.
    if (report.position <= frame && frame < report.position + report.frames) {
      return report.heard +
             static_cast<std::int64_t>(std::llround((frame - report.position) * 1e6 / sampleRate_));
    }
  }
  return std::nullopt;
}

double AudioClock::TickOfFrameLocked(double frame) const {
  if (newestSpan_ < 0) return -1;
  // Frame 1300 with 512 frames a buffer falls in buffer 2, at offset 276.
  const auto index = static_cast<std::int64_t>(std::floor(frame / framesPerBuffer_));
  // A frame past the newest buffer written holds at that buffer's end tick.
  if (index > newestSpan_) return spans_[newestSpan_ % kSpansKept].ticks.endTick;
  const Span& span =
      spans_[static_cast<std::size_t>(std::max<std::int64_t>(index, 0)) % kSpansKept];
  if (span.index != index) return -1;  // older than the spans kept
  return TickInside(span.ticks, frame - static_cast<double>(index) * framesPerBuffer_);
}

// Evenly between the span's points: its first frame, its bends, its end.
double AudioClock::TickInside(const synth::TickSpan& span, double offset) {
  double fromFrame = 0;
  double fromTick = span.firstTick;
  // The bend count is clamped, so a bad count never reads past the bends array.
  const std::int32_t bends = std::clamp(span.bendCount, 0, synth::TickSpan::kMaxBends);
  for (std::int32_t i = 0; i <= bends; ++i) {
    const double toFrame = i < bends ? span.bends[i].frame : span.frames;
    const double toTick = i < bends ? span.bends[i].tick : span.endTick;
    if (offset < toFrame) {
      const double length = toFrame - fromFrame;
      return length > 0 ? fromTick + (toTick - fromTick) * (offset - fromFrame) / length : toTick;
    }
    fromFrame = toFrame;
    fromTick = toTick;
  }
  return span.endTick;  // the padding after a short last buffer
}

}  // namespace player
