#pragma once

#include <cstdint>

#include "synth/voice_ends.h"

typedef struct _fluid_synth_t fluid_synth_t;

namespace synth {

class PatchInstrument;

// Where the font finds the loaded instruments. Called from FluidSynth's
// note-on callback on the thread that drives the synth: lookups only, no
// allocation, no file access.
class InstrumentSource {
 public:
  virtual ~InstrumentSource() = default;
  // The instrument of a melodic program (0..127) of a bank, or nullptr.
  virtual const PatchInstrument* Melodic(int bank, int program) const = 0;
  // The instrument of a key of a drum set, or nullptr.
  virtual const PatchInstrument* Drum(int drumset, int key) const = 0;
  // A voice that a preset just started for the sample entry `voice` of an
  // instrument. No allocation beyond amortised bookkeeping, no file access.
  virtual void VoiceStarted(fluid_voice_t* /*voice*/, const VoiceEnd& /*end*/) const {}
  // The output frame, counted from the synth's first, at which the note
  // being started is due, everything before it having been rendered with
  // fluid_synth_write_float; -1 when unknown. FluidSynth renders in blocks
  // of 64 frames and starts voices at its next block: a note due inside the
  // block rendered last starts that far into its sample, so that it sounds
  // from the block on as if it had started on time.
  virtual std::int64_t NoteFrame() const { return -1; }
  // The synth's output rate in Hz.
  virtual double OutputRate() const { return 44100.0; }
};

// Registers a SoundFont loader with the synth and loads a font through it
// whose presets play the source's instruments: bank 128 answers drum sets
// (the program is the set number, the key picks the drum), every other bank
// a melodic bank. Presets exist for every bank and program; an instrument
// that is not loaded is silent. The synth owns the loader and the font and
// deletes them; the source is only referred to and must outlive the synth.
// Returns the font id, or -1.
int AttachPatchFont(fluid_synth_t* synth, const InstrumentSource* source);

// Removes FluidSynth's default velocity-to-filter-cutoff modulator from the
// synth (GUS patches have no filter envelope; with it, soft notes sound
// muffled). True when it was removed.
bool RemoveVelocityFilterModulator(fluid_synth_t* synth);

}  // namespace synth
