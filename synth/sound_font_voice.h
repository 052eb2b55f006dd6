#pragma once

#include "synth/instrument_bank.h"

typedef struct _fluid_voice_t fluid_voice_t;

namespace synth {

// Makes a voice that FluidSynth started from a SoundFont preset sound as
// TiMidity++ plays the same preset (measured on its renders of SoundFonts
// made for the purpose: a looped sine under one generator at a time):
// - initial attenuation counts 0.376 dB per 10 units (FluidSynth's 0.4);
// - the low-pass filter's resonance peaks and lowers the passband as
//   TiMidity++'s does (nearly flat up to 7.5 dB: 0.5 dB down at the cutoff
//   where FluidSynth's is 3 dB down);
// - there is no modulation envelope: its amount on the cutoff, when it
//   opens the filter, applies in full from the start, a negative amount is
//   not applied, and its amount on the pitch does nothing;
// - the volume envelope's decay takes its time to reach the sustain level,
//   and in fast decay every stage takes half its time; the peak is held
//   17 ms longer;
// - in mono nothing is panned: every voice plays at its full level.
// Then the route's own changes: the amp= level (with the voices' headroom),
// pan=, cutoff=0 and reso=0. Call on the play thread, before the voice's
// first block; the changes take effect at the synth's next call.
void AdjustSoundFontVoice(fluid_voice_t* voice, const InstrumentRoute& route, bool stereo);

}  // namespace synth
