/*
 * Tracks the FluidSynth voices of GUS patches and ends each one where its mapped envelope reaches
 * its end level. Started records a voice with the frame at which its held envelope gets there.
 * NoteReleases drops voices FluidSynth has freed, and for each newly released voice it pulls that
 * frame in to where the release reaches the end level. EndDue cuts off the voices that are due.
 * UpdateNext keeps next_ at the earliest tracked end frame, which the caller renders up to.
 */
#include "synth/voice_ends.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>

namespace synth {

namespace {

constexpr double kEnvelopeRangeDb = 96.0;  // what a SoundFont decay or release spans

}  // namespace

void VoiceEnds::Reset(double sampleRate) {
  rate_ = sampleRate;
  now_ = 0;
  next_ = kNever;
  voices_.clear();
}

double VoiceEnds::HeldLevel(const Tracked& t, std::int64_t frame) const {
  // Seconds past attack and hold, turned into dB fallen, capped at the sustain level. Example: at
  // 22050 Hz with 0.1 s attack and hold, a 2 s decay and 40 dB sustain, 1.1 s into the voice gives
  // 96·1/2 = 48 dB, capped to 40.
  const double decaying = static_cast<double>(frame - t.start) / rate_ - t.end.attackHoldSeconds;
  if (decaying <= 0.0) return 0.0;
  if (t.end.decaySeconds <= 0.0) return t.end.sustainDb;
  return std::min(kEnvelopeRangeDb * decaying / t.end.decaySeconds, t.end.sustainDb);
}

std::int64_t VoiceEnds::HeldEnd(const Tracked& t) const {
  // Example: an end of 35 dB with 0.1 s attack and hold and a 2 s decay gives 0.1 + 2·35/96 ≈
  // 0.829 s, which is 18284 frames at 22050 Hz.
  if (t.end.sustainDb < t.end.endDb) return kNever;  // held at a level above the end
  const double seconds =
      t.end.attackHoldSeconds + t.end.decaySeconds * t.end.endDb / kEnvelopeRangeDb;
  return t.start + static_cast<std::int64_t>(std::ceil(seconds * rate_));
}

bool VoiceEnds::Alive(const Tracked& t) const {
  // FluidSynth reuses voice objects; the id tells whether it is still ours.
  return fluid_voice_get_id(t.voice) == t.id && fluid_voice_is_playing(t.voice);
}

void VoiceEnds::Started(fluid_voice_t* voice, const VoiceEnd& end) {
  // An end level of 0 means the voice is never ended here, so it is not tracked.
  if (end.endDb <= 0.0) return;
  Tracked t{voice, fluid_voice_get_id(voice), end, now_, false, 0};
  t.endFrame = HeldEnd(t);
  voices_.push_back(t);
  next_ = std::min(next_, t.endFrame);
}

void VoiceEnds::NoteReleases() {
  std::erase_if(voices_, [this](const Tracked& t) { return !Alive(t); });
  for (Tracked& t : voices_) {
    // Only voices newly let go by the key and by both pedals get a release end.
    if (t.released || fluid_voice_is_on(t.voice) || fluid_voice_is_sustained(t.voice) ||
        fluid_voice_is_sostenuto(t.voice)) {
      continue;
    }
    t.released = true;
    // The release falls the remaining dB at 96 dB per releaseSeconds. Example: end 35 dB, level 20
    // dB and a 0.96 s release give 0.15 s, which is 3308 frames at 22050 Hz. The min keeps an
    // earlier held end.
    const double below = std::max(0.0, t.end.endDb - HeldLevel(t, now_));
    const double seconds = t.end.releaseSeconds * below / kEnvelopeRangeDb;
    t.endFrame = std::min(t.endFrame, now_ + static_cast<std::int64_t>(std::ceil(seconds * rate_)));
  }
  UpdateNext();
}

int VoiceEnds::EndDue(fluid_synth_t* synth) {
  int ended = 0;
  std::vector<unsigned int> held;
  for (const Tracked& t : voices_) {
    if (t.endFrame > now_ || !Alive(t)) continue;
    ++ended;
    // A release of -12000 timecents lasts about a millisecond, so the voice stops almost at once.
    fluid_voice_gen_set(t.voice, GEN_VOLENVRELEASE, -12000.0f);
    fluid_voice_update_param(t.voice, GEN_VOLENVRELEASE);
    if (!t.released) {
      // Still held (or kept by a pedal): silent now, released where possible.
      fluid_voice_gen_set(t.voice, GEN_ATTENUATION, 1440.0f);
      fluid_voice_update_param(t.voice, GEN_ATTENUATION);
      held.push_back(t.id);
    }
  }
  // This also drops due voices that were not alive.
  std::erase_if(voices_, [this](const Tracked& t) { return t.endFrame <= now_; });
  // Stopping by id is done after the loop.
  for (unsigned int id : held) fluid_synth_stop(synth, id);
  // Voice updates wait in FluidSynth's event queue until a synth call returns.
  if (ended > 0) fluid_synth_get_active_voice_count(synth);
  UpdateNext();
  return ended;
}

void VoiceEnds::UpdateNext() {
  next_ = kNever;
  for (const Tracked& t : voices_) next_ = std::min(next_, t.endFrame);
}

}  // namespace synth
