#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/result.h"
#include "synth/gus_patch.h"
#include "synth/instrument_bank.h"
#include "synth/timidity_config.h"
#include "synth/voice_ends.h"

typedef struct _fluid_sample_t fluid_sample_t;

namespace synth {

// A GUS volume envelope in SoundFont terms.
struct VoiceEnvelope {
  // How far the envelope's peak lies below the level of the same sample
  // played without an envelope, in dB (an offset of 255 is not quite full).
  double peakDb = 0.0;
  double attackSeconds = 0.0;
  double holdSeconds = 0.0;
  double decaySeconds = 0.0;
  // Generator value of the sustain level, 0 (full) .. 1000 (silent); FluidSynth
  // spreads it over 960 cB.
  double sustainGenerator = 0.0;
  double releaseSeconds = 0.0;
  // How far below its peak the envelope has fallen when the GUS envelope ends
  // (its last offset) and the voice stops; 0 = it never ends on its own.
  double endDb = 0.0;
};

// How one sample of a patch is played, before it is turned into FluidSynth
// generators.
struct SampleSettings {
  bool looping = false;
  bool envelope = false;  // the GUS envelope is used (else the fixed one below)
  bool sustain = false;   // the envelope stops at point 2 until note-off
  VoiceEnvelope volume;
  // Played on: the loop stops at note-off and the rest of the sample plays
  // out (a looped sample without an envelope).
  bool loopUntilRelease = false;
  // A one-shot drum: note-off is ignored, and the note rings on even when
  // the drum is struck again.
  bool ignoresNoteOff = false;
  int pan = 64;            // 0 (left) .. 127 (right)
  double tremoloHz = 0.0;  // 0 = no tremolo
  double tremoloDelaySeconds = 0.0;
  double tremoloCb = 0.0;  // volume swing either way
  double vibratoHz = 0.0;  // 0 = no vibrato
  double vibratoDelaySeconds = 0.0;
  double vibratoCents = 0.0;  // pitch swing either way
};

// Decides how a decoded sample plays under the options of its patch line.
// Melodic patches keep their loop, and their envelope when they loop; drums
// strip both by default; keep=/strip= override. An envelope whose six rates
// are all 63 does nothing (TiMidity++ plays such a sample as if it had
// none). A looped drum or melodic note is released by its envelope; a looped
// note without one stops looping at note-off and plays out; a one-shot drum
// ignores note-off. fastDecay runs every envelope stage twice as fast.
SampleSettings ComputeSampleSettings(const GusSample& sample, const PatchMapping& mapping,
                                     bool drum, bool fastDecay);

// Low-pass filters frames recorded at sampleRate so that little above
// outputRate / 2 remains (a windowed-sinc filter; the data keeps its length
// and position, so loops stay where they were). Nothing happens when the
// sample rate is not above the output rate.
void AntialiasFrames(std::span<short> frames, int sampleRate, int outputRate);

// Maps a GUS envelope (rates and offsets, the sustain flag) onto a SoundFont
// volume envelope; see the .cpp for the model.
//
// Levels are TiMidity's: an envelope offset o sounds (1023 - 4 o) * 6.02 * 6
// / 1024 dB below the same sample without an envelope (six doublings over
// the 1024 steps of its volume table: 0.141 dB an offset step, 1.38 dB at
// freepats' peak of 246). Measured on TiMidity++ 2.14 renders of a looped
// sine held at offsets 64..250: within 0.06 dB.
VoiceEnvelope MapEnvelope(const GusSample& sample, bool sustain, bool fastDecay);

// A patch ready for FluidSynth voices: its samples (owned, freed with the
// instrument), the generators to set on each voice, and the sample for each
// key. Immutable once built; read by FluidSynth's note-on callback.
class PatchInstrument {
 public:
  struct Voice {
    fluid_sample_t* sample = nullptr;
    std::vector<short> data;  // the sample's frames, which FluidSynth reads in place
    std::vector<std::pair<int, float>> generators;  // fluid_gen_type -> value
    VoiceEnd end;                                   // where the envelope ends the voice
    // What the voice's pitch is made of, as FluidSynth computes it: the
    // sample's rate and root (in cents, key * 100), the key tracking in
    // cents per key, the fixed tuning in cents, and a key that replaces
    // the played one (-1 = none).
    double sampleRate = 0.0;
    double rootCents = 0.0;
    double centsPerKey = 100.0;
    double tuneCents = 0.0;
    int fixedKey = -1;
    // The played frames (from data[firstFrame] on) and the loop in them.
    std::uint32_t firstFrame = 0;
    std::uint32_t frames = 0;
    bool loops = false;
    std::uint32_t loopStart = 0, loopEnd = 0;

    // Sample frames the voice moves through per output frame for a key
    // (0..127) with the channel's pitch bent by `bendCents`.
    double FramesPerOutputFrame(int key, double bendCents, double outputRate) const;
    // The frame of the sample that a voice started `late` output frames
    // ago is at now: past the loop's end it wraps into the loop; a one-shot
    // that has ended gives `frames`.
    std::uint32_t FrameAfter(double late, int key, double bendCents, double outputRate) const;
  };

  // Builds the instrument; a one-line reason instead when the patch has no
  // usable samples or FluidSynth refuses one. Never null when ok(). The
  // patch's decoded frames are let go sample by sample as they are turned
  // into the instrument's (move in a patch that is no longer needed).
  static host::Result<std::unique_ptr<PatchInstrument>> Build(GusPatch patch,
                                                              const PatchMapping& mapping,
                                                              bool drum,
                                                              const PatchOptions& options);
  ~PatchInstrument();
  PatchInstrument(const PatchInstrument&) = delete;
  PatchInstrument& operator=(const PatchInstrument&) = delete;

  // The voice that plays a key 0..127 (the key as sent, already transposed).
  const Voice& VoiceForKey(int key) const { return voices_[voiceForKey_[key & 127]]; }
  // The note every key sounds at, or -1 when the pitch follows the key.
  int fixedNote() const { return fixedNote_; }
  // A one-shot drum: every sample ignores note-off.
  bool ignoresNoteOff() const { return ignoresNoteOff_; }
  std::size_t sampleCount() const { return voices_.size(); }

 private:
  PatchInstrument() = default;
  std::vector<Voice> voices_;
  std::array<std::uint8_t, 128> voiceForKey_{};
  int fixedNote_ = -1;
  bool ignoresNoteOff_ = false;
};

}  // namespace synth
