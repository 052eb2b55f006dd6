#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "synth/voice_ends.h"

typedef struct _fluid_synth_t fluid_synth_t;

// How the synthesizer uses the bank, song by song (all on the play thread):
//   1. new_fluid_synth; AttachTo(synth) registers a loader and loads the bank
//      as a font (it also removes FluidSynth's default velocity-to-filter
//      modulator from that synth). A new synth each song is fine: the synth
//      deletes the loader and font it was given, and the font only refers to
//      the bank, so the bank must outlive every synth it is attached to.
//   2. LoadInstruments(uses) before rendering: every patch the song needs is
//      read and decoded here, and every SoundFont it needs is loaded into the
//      attached synth; FluidSynth's callbacks never touch a file.
//   3. At each note-on, RouteFor(use) names the font, bank and preset to
//      select on the channel (fluid_synth_program_select) and how to play the
//      key. GUS presets: bank 0..127 melodic, bank 128 the drum set given as
//      the program. A use that was not loaded routes nowhere (silent).
//   4. At a melodic note-on, a route with fixedPitch is never transposed. The
//      key sent picks the sample of a multi-sample patch.
//   5. After the song: fluid_synth_all_sounds_off(synth, -1), render at least
//      64 frames, then UnloadInstruments(), then delete_fluid_synth.
// Where an instrument comes from, as TiMidity++ decides it: a "%font" line of
// the program's bank; else a SoundFont read with order=0; else the bank's GUS
// patch line; else a SoundFont read with order=1; all of this first in the
// bank asked for, then in bank 0 (drum set 0); a melodic program then falls
// back to the "default" patch.
// Levels, as TiMidity++ gives them: without amp= each sample's peak is
// normalised to full scale, with amp=N the sample plays as recorded times N %;
// an envelope's offsets are levels on TiMidity's scale (see MapEnvelope);
// velocity, volume and expression follow TiMidity's curves; the synth's gain
// (GainForAmplification) is TiMidity++'s at the same amplification.
// SoundFont presets play at their own level times the amp= of their
// "soundfont" statement or "%font" line, their voices adjusted to TiMidity++'s
// reading of a SoundFont (see sound_font_voice.h).

namespace synth {

// Receives one-line diagnostics (a missing patch, an unknown configuration line).
using DiagnosticSink = std::function<void(const std::string&)>;

// One instrument that a song needs: a melodic program of a bank, or one note
// of a drum set.
struct InstrumentUse {
  bool drum = false;
  int bank = 0;     // melodic bank number, or the drum set number
  int program = 0;  // melodic program 0..127, or the drum note 0..127
};

// Every voice is attenuated by this much and the synth's gain raised to match
// (see GainForAmplification): a voice's attenuation cannot go below 0, and
// the headroom lets amp= make a SoundFont preset up to twice as loud as its
// own level.
inline constexpr float kVoiceHeadroomCb = 60.0f;

// GEN_PAN of every voice in mono: full left.
inline constexpr float kMonoPan = -500.0f;

// Where a note goes: a preset of a font loaded into the attached synth, and
// what to change on the voices it starts.
struct InstrumentRoute {
  int fontId = -1;  // -1: no instrument; the note is not sent
  int bank = 0;
  int program = 0;
  int key = -1;             // key played instead of the note (drum "%font" lines), -1 = the note
  bool fixedPitch = false;  // never transposed
  // Note-off does nothing: a one-shot drum rings on through it, and through
  // the next stroke of the same drum (TiMidity++ lets them overlap).
  bool ignoresNoteOff = false;
  // For SoundFont presets, applied to each voice the note starts:
  bool adjustVoices = false;
  float attenuationCb = 0.0f;  // added to the preset's own attenuation, headroom included
  int pan = -1;                // 0 (left) .. 127 (right) from pan=, -1 = the preset's own
  bool openFilter = false;     // cutoff=0: the low-pass filter left open
  bool noResonance = false;    // reso=0
  bool fastDecay = true;       // the envelope's stages at twice TiMidity's rate

  bool operator==(const InstrumentRoute&) const = default;
};

// How patches become voices.
struct PatchOptions {
  bool fastDecay = true;      // envelope rates run twice as fast
  bool antialiasing = false;  // low-pass filter samples when loading them
  // Output rate in Hz that antialiasing filters for: samples recorded at a
  // higher rate lose what lies above half of it.
  int outputRate = 22050;
  // One output channel: voices are not panned (TiMidity ignores panning in
  // mono, and a panned voice would lose up to 3 dB in a mix of both sides);
  // every voice plays on the left output only (kMonoPan), which is the mix.
  bool mono = false;
};

// The instruments that a timidity.cfg maps, loaded from GUS patch files and
// presented to FluidSynth through its custom SoundFont loader.
//
// Threads: every operation runs on the thread that makes the FluidSynth calls
// (the play thread), or on any one thread while no song plays. LoadInstruments
// does all file I/O before rendering starts; FluidSynth's callbacks into the
// bank never touch a file.
class InstrumentBank {
 public:
  explicit InstrumentBank(DiagnosticSink diagnostics);
  ~InstrumentBank();
  InstrumentBank(const InstrumentBank&) = delete;
  InstrumentBank& operator=(const InstrumentBank&) = delete;

  // Puts a folder at the front of the patch search list. Names are tried
  // exactly as written first, then in the folders most recently added first;
  // a name that begins with '/' only as written.
  void AddSearchFolder(const std::string& folder);

  // Reads a timidity.cfg and the files it sources, replacing the previous
  // mapping. False when the file cannot be opened; bad lines are skipped.
  bool ReadConfig(const std::string& path);

  void SetOptions(const PatchOptions& options);

  // Registers a loader for this bank with the synth and loads the bank as a
  // font of it; melodic programs answer banks 0..127, drum sets bank 128 with
  // the set number as the program. Returns the font id, or -1.
  int AttachTo(fluid_synth_t* synth);

  // Loads the patches and SoundFonts of the listed instruments, the fonts
  // into the synth last attached (a missing or damaged file: one diagnostic,
  // that instrument stays silent). Uses that nothing maps are named together
  // in one notice (see SetNotices).
  void LoadInstruments(const std::vector<InstrumentUse>& uses);

  // Where a note of a use goes; after LoadInstruments, on the play thread.
  // Cheap: one lookup.
  InstrumentRoute RouteFor(const InstrumentUse& use) const;

  // The uses that no instrument of the configuration can play: no line maps
  // them, or the file that would play them is missing or lacks the preset.
  // Reads no patch; does not need a synth.
  std::vector<InstrumentUse> Unmapped(const std::vector<InstrumentUse>& uses) const;

  // Receives the one line that LoadInstruments gives about instruments that a
  // song uses and nothing maps (by default it goes to the diagnostics).
  void SetNotices(DiagnosticSink notices);

  // Releases every loaded patch. Only when no voice is playing them.
  void UnloadInstruments();

  // The note that a melodic instrument always sounds at, or -1 when it
  // follows the key: note= of its patch line, or, once the patch is loaded,
  // the scale note of a patch whose keyboard scaling is 0. Used to skip
  // transposition.
  int FixedNote(int bank, int program) const;

  // Where the voices of GUS patches end (see VoiceEnds); reset by AttachTo,
  // driven by the sequencer. Play thread only.
  VoiceEnds& voiceEnds();

  // Patches loaded now (one per distinct patch line in use); for tests and
  // diagnostics.
  int LoadedPatchCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace synth
