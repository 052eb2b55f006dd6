#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "synth/instrument_bank.h"
#include "synth/midi_file.h"
#include "synth/synthesizer.h"

typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_voice_t fluid_voice_t;

namespace synth {

// The FluidSynth gain at amplification 70 % for voices at full level (before
// the voices' headroom, kVoiceHeadroomCb): a looped sine normalised to full
// scale, held at velocity 127 and volume 90 without an envelope, then sounds
// as loud as in TiMidity++ at -A70 with the same patch (within 0.05 dB).
inline constexpr double kGainAt70 = 0.403;

// The FluidSynth gain for an amplification in percent: kGainAt70 (times the
// voices' headroom) at 70 %, linear in the percentage; values outside 0..800
// count as the nearest bound.
double GainForAmplification(std::int32_t percent);

// The instruments a song sounds: for each note-on, the melodic (bank,
// program) in effect on its channel (the bank chosen by CC 0 at the last
// program change, as FluidSynth does), or on channel 10 the drum note of the
// channel's drum set. No repeats.
std::vector<InstrumentUse> InstrumentsUsed(const std::vector<MidiEvent>& events);

// The instrument each channel plays as the events go by: bank select (CC 0)
// takes effect at the next program change, as FluidSynth does; channel 10
// plays the drum set given by its program.
class ChannelPrograms {
 public:
  // Takes note of a bank select or a program change; other events are ignored.
  void Apply(const MidiEvent& e);
  // The instrument a note-on of `key` on the channel (0..15) plays.
  InstrumentUse UseFor(int channel, int key) const;

 private:
  std::array<int, 16> bankSelect_{};
  std::array<int, 16> bank_{};
  std::array<int, 16> program_{};
};

// Moves a key into 0..127 by whole octaves.
int FoldKeyIntoRange(std::int64_t key);

// The notes sounding for each channel and original key, so that a note-off
// finds the note its note-on started whatever the transposition has become
// since. First in, first out: a note-off releases the oldest, so a key
// struck twice on one channel sounds until its second note-off.
struct SoundingNote {
  std::uint8_t key = 0;         // the key sent to FluidSynth
  std::uint32_t id = 0;         // the note's voice id; 0 = nothing plays it
  bool ignoresNoteOff = false;  // a one-shot drum: its note-off does nothing
};

class SoundingKeys {
 public:
  // Adds a note; when a key already holds kMaxPerKey notes (a file that
  // never ends them), the oldest is dropped and returned.
  std::optional<SoundingNote> Push(int channel, int original, SoundingNote note);
  // The oldest note of the original key, removed; nothing if none.
  std::optional<SoundingNote> Pop(int channel, int original);
  const std::vector<SoundingNote>& Keys(int channel, int original) const;
  // Ids of every note sounding on the channel.
  std::vector<std::uint32_t> Ids(int channel) const;
  void ClearChannel(int channel);
  void Clear();

  static constexpr std::size_t kMaxPerKey = 32;

 private:
  std::array<std::array<std::vector<SoundingNote>, 128>, 16> keys_;
};

// Values shared with other threads; owned by the Synthesizer.
struct SequencerShared {
  std::atomic<std::int32_t>* amplification;
  std::atomic<std::int32_t>* keyShift;
  std::atomic<std::int32_t>* currentTick;
  std::atomic<std::int32_t>* tempo;  // percent of the song's own; null plays at 100
};

// Plays an event list on a FluidSynth synth that already has its instruments:
// dispatches each event when its time is reached (publishing its tick first),
// renders between events into buffers of framesPerBuffer frames for the
// output (each with the ticks it covers), polls the control after each full
// buffer, and renders a two-second tail after the end marker. The time
// between events is scaled by the tempo, read when the song starts and after
// every full buffer; the tail and the voices' envelopes are not scaled. Play thread
// only; the caller opens and closes the output and owns the synth.
class Sequencer {
 public:
  Sequencer(fluid_synth_t* synth, InstrumentBank& bank, OutputSink& output, ControlSink* control,
            SequencerShared shared, std::int32_t sampleRate, bool stereo,
            std::int32_t framesPerBuffer = kFramesPerBuffer);

  // kPlaySongEnd after the tail has been handed over and the output flushed;
  // kPlayQuit when a quit command ended the song (the output is purged).
  int Play(const std::vector<MidiEvent>& events);

 private:
  void Dispatch(const MidiEvent& e);
  void NoteOn(int channel, int key, int velocity);
  void NoteOff(int channel, int key);
  // Reset All Controllers (CC 121) as TiMidity++ does it.
  void ResetControllers(int channel);
  // Sostenuto (CC 66), kept here because FluidSynth's own one orders notes by
  // its note ids, which are ours here.
  void Sostenuto(int channel, bool down);
  void Stop(int channel, std::uint32_t id);
  // Ends the released voices of a key before the key sounds again.
  void EndReleasedVoices(int channel, int key);
  // Selects the route's preset on the channel unless it is selected already.
  void Select(int channel, const InstrumentRoute& route);
  // Applies a SoundFont route's level, pan and filter options to the voices
  // that the last note-on started.
  void AdjustNewVoices(std::uint32_t id, const InstrumentRoute& route);
  // Renders `frames` frames into the mix buffer, handing each full buffer to
  // the output and polling commands after it. False when a quit arrived.
  // With yieldOnTempo, returns early (true) after a poll that changed the
  // tempo; rendered_ tells how far it got.
  bool Render(std::int64_t frames, bool yieldOnTempo = false);
  // Renders until the song reaches `time` (event time, output frames at
  // 100 %) from songNow_, the ticks moving evenly from lastTick_ to toTick,
  // at the tempo in force, which may change after any buffer. False when a
  // quit arrived.
  bool RenderTo(std::int64_t time, double toTick);
  // Output frames for `songFrames` of the song at the tempo in force, at
  // least 1.
  std::int64_t ScaledFrames(double songFrames) const;
  // Reads the shared tempo; notes a change in tempoChanged_.
  void FollowTempo();
  // Reads commands until none is left. False on quit.
  bool PollCommands();

  // The ticks each buffer covers (OutputSink::Covers): the stretch about to
  // be rendered runs evenly from one tick to another over its frames; a
  // buffer is handed over with the ticks at its ends and where the pace
  // changed inside it.
  void BeginStretch(std::int64_t frames, double fromTick, double toTick);
  double TickAtRendered() const;
  void HandOver(std::int32_t frames);
  struct Stretch {
    std::int64_t start = 0;  // first frame
    std::int64_t frames = 0;
    double from = 0;
    double to = 0;
  };
  Stretch stretch_;
  TickSpan span_;        // the buffer being filled
  double lastTick_ = 0;  // the tick of the event dispatched last
  std::int32_t framesPerBuffer_;

  fluid_synth_t* synth_;
  InstrumentBank& bank_;
  VoiceEnds& ends_;
  std::int64_t rendered_ = 0;  // frames rendered since the song started
  double songNow_ = 0;         // where the song is, in event time (frames at 100 %)
  std::int32_t tempo_ = 100;   // percent, kMinTempo..kMaxTempo
  bool tempoChanged_ = false;
  OutputSink& output_;
  ControlSink* control_;
  SequencerShared shared_;
  std::int32_t sampleRate_;
  bool stereo_;
  SoundingKeys sounding_;
  ChannelPrograms programs_;
  struct Selected {
    int fontId = -1, bank = -1, program = -1;
  };
  std::array<Selected, 16> selected_{};
  std::vector<fluid_voice_t*> voiceList_;
  std::uint32_t nextNoteId_ = 1;
  std::array<std::vector<std::uint32_t>, 16> sostenutoHeld_;   // held by the pedal
  std::array<std::vector<std::uint32_t>, 16> sostenutoEnded_;  // note-off came meanwhile
  std::array<bool, 16> sostenutoDown_{};
  std::vector<std::int32_t> mix_;
  std::vector<float> left_;
  std::vector<float> right_;
  std::int32_t filled_ = 0;  // frames in mix_
};

}  // namespace synth
