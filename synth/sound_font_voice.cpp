#include "synth/sound_font_voice.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>

namespace synth {

namespace {

// FluidSynth reads a SoundFont's initial attenuation at 0.4 of its value
// (the EMU hardware's scale); TiMidity++ at 0.376.
constexpr float kTimidityAttenuationScale = 0.376f / 0.4f;

// FluidSynth's filter peaks at its cutoff by the resonance less 3.01 dB
// (so that 0 dB is a flat, Butterworth, response) and lowers its passband
// by half the resonance.
constexpr float kFluidResonanceOffsetCb = 30.1f;

// The resonance up to which TiMidity++ leaves its filter's passband alone.
constexpr float kTimidityFlatResonanceCb = 32.0f;

// What TiMidity++ adds to a volume envelope's hold: its decays start this
// much later (its renders of decays of 1 and 5 s from the peak).
constexpr float kTimidityHoldSeconds = 0.017f;

// The full range of the pan generator, from full left to full right.
constexpr float kPanRange = 500.0f;

void ScaleAttenuation(fluid_voice_t* voice) {
  const float own = fluid_voice_gen_get(voice, GEN_ATTENUATION);
  fluid_voice_gen_set(voice, GEN_ATTENUATION, own * kTimidityAttenuationScale);
}

// The resonance (cB, above FluidSynth's 3.01 dB offset) with which
// FluidSynth's filter peaks at its cutoff as TiMidity++'s does for a
// resonance generator (cB): fitted to TiMidity++'s renders of a sine at the
// cutoff, for generators of 0 to 400 (TiMidity++'s filter is nearly flat up
// to 7.5 dB and peaks no higher from 20 dB on); between the points measured,
// the line between them.
float FluidResonanceCb(float resonance) {
  struct Point {
    float resonance, fluid;
  };
  static constexpr Point kFitted[] = {
      {0.0f, 1.2f}, {75.0f, 1.2f}, {100.0f, 45.0f}, {150.0f, 185.0f}, {200.0f, 232.0f}};
  if (resonance >= kFitted[4].resonance) return kFitted[4].fluid;
  for (int i = 1; i < 5; ++i) {
    const Point a = kFitted[i - 1], b = kFitted[i];
    if (resonance <= b.resonance) {
      return a.fluid +
             (b.fluid - a.fluid) * (resonance - a.resonance) / (b.resonance - a.resonance);
    }
  }
  return kFitted[0].fluid;
}

// The filter's resonance as TiMidity++ shapes it, and its passband's level,
// which TiMidity++ lowers by half the resonance above its flat part.
void Resonance(fluid_voice_t* voice, bool none) {
  const float own = none ? 0.0f : std::max(fluid_voice_gen_get(voice, GEN_FILTERQ), 0.0f);
  const float fluid = std::max(FluidResonanceCb(own) + kFluidResonanceOffsetCb, 0.0f);
  const float timidityPassbandCb = std::max(own - kTimidityFlatResonanceCb, 0.0f) / 2.0f;
  fluid_voice_gen_set(voice, GEN_FILTERQ, fluid);
  fluid_voice_gen_incr(voice, GEN_ATTENUATION, timidityPassbandCb - fluid / 2.0f);
}

// TiMidity++ has no modulation envelope: an amount that opens the filter
// opens it for the whole note, one that closes it does nothing, and the
// pitch envelope does nothing (two layers of one preset, one with a pitch
// envelope, then sum as TiMidity++ sums them: 4 dB apart on TimGM6mb's Solo
// Vox).
void NoModulationEnvelope(fluid_voice_t* voice) {
  const float amount = fluid_voice_gen_get(voice, GEN_MODENVTOFILTERFC);
  if (amount > 0.0f) fluid_voice_gen_incr(voice, GEN_FILTERFC, amount);
  fluid_voice_gen_set(voice, GEN_MODENVTOFILTERFC, 0.0f);
  fluid_voice_gen_set(voice, GEN_MODENVTOPITCH, 0.0f);
}

// The volume envelope's times as TiMidity++ runs them: the decay takes its
// time to reach the sustain level (FluidSynth's to fall 96 dB), and in fast
// decay every stage takes half its time.
void EnvelopeTimes(fluid_voice_t* voice, bool fastDecay) {
  constexpr float kHalf = 1200.0f;  // timecents
  constexpr float kShortest = -12000.0f, kLongestDecay = 8000.0f;
  const float faster = fastDecay ? kHalf : 0.0f;
  const float sustain = std::clamp(fluid_voice_gen_get(voice, GEN_VOLENVSUSTAIN), 1.0f, 1000.0f);
  const float decay = fluid_voice_gen_get(voice, GEN_VOLENVDECAY);
  fluid_voice_gen_set(
      voice, GEN_VOLENVDECAY,
      std::clamp(decay - faster + kHalf * std::log2(1000.0f / sustain), kShortest, kLongestDecay));
  if (fastDecay) {
    for (int generator : {GEN_VOLENVATTACK, GEN_VOLENVHOLD, GEN_VOLENVRELEASE}) {
      const float time = fluid_voice_gen_get(voice, generator);
      if (time > kShortest)
        fluid_voice_gen_set(voice, generator, std::max(time - kHalf, kShortest));
    }
  }
  // TiMidity++ holds the peak a little longer before the decay.
  const float hold = std::exp2(fluid_voice_gen_get(voice, GEN_VOLENVHOLD) / kHalf);
  fluid_voice_gen_set(voice, GEN_VOLENVHOLD, kHalf * std::log2(hold + kTimidityHoldSeconds));
}

void Pan(fluid_voice_t* voice, const InstrumentRoute& route, bool stereo) {
  if (!stereo) {
    // The left output is the mono mix; FluidSynth gives a voice full left its
    // full level there.
    fluid_voice_gen_set(voice, GEN_PAN, kMonoPan);
  } else if (route.pan >= 0) {
    fluid_voice_gen_set(voice, GEN_PAN,
                        std::clamp((route.pan - 64) * kPanRange / 64.0f, -kPanRange, kPanRange));
  }
}

}  // namespace

void AdjustSoundFontVoice(fluid_voice_t* voice, const InstrumentRoute& route, bool stereo) {
  ScaleAttenuation(voice);
  fluid_voice_gen_incr(voice, GEN_ATTENUATION, route.attenuationCb);
  Resonance(voice, route.noResonance);
  NoModulationEnvelope(voice);
  EnvelopeTimes(voice, route.fastDecay);
  if (route.openFilter) fluid_voice_gen_set(voice, GEN_FILTERFC, 13500.0f);
  Pan(voice, route, stereo);
  for (int generator :
       {GEN_ATTENUATION, GEN_PAN, GEN_FILTERFC, GEN_FILTERQ, GEN_MODENVTOFILTERFC,
        GEN_MODENVTOPITCH, GEN_VOLENVATTACK, GEN_VOLENVHOLD, GEN_VOLENVDECAY, GEN_VOLENVRELEASE}) {
    fluid_voice_update_param(voice, generator);
  }
}

}  // namespace synth
