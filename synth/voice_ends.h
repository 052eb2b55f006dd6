#pragma once

#include <cstdint>
#include <limits>
#include <vector>

typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_voice_t fluid_voice_t;

namespace synth {

// Where a GUS envelope ends a voice, in the terms of the SoundFont envelope it
// was mapped to: levels in dB below the envelope's peak, falling linearly in
// dB (a decay and a release of T seconds fall 96 dB).
struct VoiceEnd {
  double endDb = 0.0;  // the voice stops this far below its peak; 0 = never
  double attackHoldSeconds = 0.0;
  double decaySeconds = 0.0;
  double sustainDb = 0.0;  // where the decay stops while the key is held
  double releaseSeconds = 0.0;
};

// Ends the voices of GUS patches where their envelope ends. A GUS envelope
// runs down to its last offset and the voice is freed there, some 35 dB below
// its peak for most patches, while a SoundFont envelope falls on to 96 dB
// below: without this, voices sound on, faintly, several times as long,
// costing render time and holding polyphony that TiMidity has freed.
//
// The sequencer tells the time (output frames) before it dispatches events,
// reports releases after them, and renders no further than NextEnd() before
// calling EndDue(). Play thread only; one synth at a time (Reset between).
class VoiceEnds {
 public:
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

  void Reset(double sampleRate);
  void SetNow(std::int64_t frame) { now_ = frame; }
  std::int64_t Now() const { return now_; }
  // A voice started now (from FluidSynth's note-on callback).
  void Started(fluid_voice_t* voice, const VoiceEnd& end);
  // Voices that were released since the last call (note-off, pedal up, all
  // notes off) end where their release reaches the end level; voices
  // FluidSynth has freed are forgotten.
  void NoteReleases();
  // The earliest frame at which a voice ends; kNever when none does.
  std::int64_t NextEnd() const { return next_; }
  // Ends the voices whose end has come: a released voice's release is cut
  // short, a held one is silenced and released. Returns how many.
  int EndDue(fluid_synth_t* synth);
  std::size_t TrackedCount() const { return voices_.size(); }

 private:
  struct Tracked {
    fluid_voice_t* voice;
    unsigned int id;
    VoiceEnd end;
    std::int64_t start;
    bool released;
    std::int64_t endFrame;
  };
  // dB below the peak `frame` frames into the voice while the key is held.
  double HeldLevel(const Tracked& t, std::int64_t frame) const;
  std::int64_t HeldEnd(const Tracked& t) const;
  bool Alive(const Tracked& t) const;
  void UpdateNext();

  double rate_ = 22050.0;
  std::int64_t now_ = 0;
  std::int64_t next_ = kNever;
  std::vector<Tracked> voices_;
};

}  // namespace synth
