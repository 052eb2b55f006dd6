#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "synth/instrument_bank.h"
#include "synth/midi_file.h"

// The software synthesizer: reads a timidity.cfg, plays a Standard MIDI File
// through FluidSynth with GUS patch instruments, and adds what the player needs
// of it: a command poll after every full output buffer, transposition of
// melodic notes at note start, and the MIDI tick of the last rendered event.
namespace synth {

// Encoding bits of the output format.
inline constexpr std::int32_t PE_MONO = 0x01;
inline constexpr std::int32_t PE_SIGNED = 0x02;
inline constexpr std::int32_t PE_16BIT = 0x04;

// Frames per output buffer, the most and the default (SynthConfig); commands
// are polled after each full buffer.
inline constexpr std::int32_t kFramesPerBuffer = 4096;

// The range of the song's speed, in percent of its own tempo.
inline constexpr std::int32_t kMinTempo = 50;
inline constexpr std::int32_t kMaxTempo = 200;

struct OutputFormat {
  std::int32_t sampleRate = 22050;
  std::int32_t encoding = PE_SIGNED | PE_16BIT;  // mono bit set for one channel
  std::int32_t bufferCount = 4;
  std::int32_t framesPerBuffer = kFramesPerBuffer;  // 1..kFramesPerBuffer
};

// The MIDI ticks one output buffer covers, as rendered: the tick at its first
// frame and at its end (just after its last frame), and the places inside it
// where the pace of ticks changes (a tempo change). Between two of these
// points the tick moves evenly with the frames. Ticks are fractional.
struct TickSpan {
  struct Bend {
    std::int32_t frame = 0;  // from the buffer's first frame
    double tick = 0;
  };
  static constexpr std::int32_t kMaxBends = 4;  // further bends inside one buffer are left out

  double firstTick = 0;
  double endTick = 0;
  std::int32_t frames = 0;  // the frames handed over with it
  std::int32_t bendCount = 0;
  Bend bends[kMaxBends] = {};
};

// Where rendered audio goes (the audio output implements it). Every operation
// is called on the play thread.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // 0 on success, -1 when the output cannot be opened.
  virtual int Open(const OutputFormat& format) = 0;
  // One buffer of mixed values: frames × channels 32-bit values, interleaved,
  // scaled so that full scale is 2^28 (the output shifts right by 13 for
  // 16-bit PCM). Full buffers have the format's framesPerBuffer frames; the
  // last buffer of a song may have fewer.
  virtual void Output(const std::int32_t* mix, std::int32_t frames) = 0;
  // The ticks of the buffer that the next Output call hands over. Called just
  // before that call.
  virtual void Covers(const TickSpan& span) { (void)span; }
  // Lets everything queued play out.
  virtual void Flush() = 0;
  // Discards everything queued.
  virtual void Purge() = 0;
  virtual void Close() = 0;
};

// Command codes of the control interface.
inline constexpr std::int32_t CommandNone = 0;
inline constexpr std::int32_t CommandQuit = 1;
inline constexpr std::int32_t CommandChangeVolume = 12;
inline constexpr std::int32_t CommandSetKeyShift = 15;

// The control interface the synthesizer polls and reports to. Play thread only.
class ControlSink {
 public:
  virtual ~ControlSink() = default;
  // Takes the pending command (CommandNone when there is none) and writes its
  // value, if it has one, to *value.
  virtual std::int32_t readCommand(std::int32_t* value) = 0;
  // A one-line diagnostic of the synthesizer, its instrument bank or
  // FluidSynth (warnings and errors). Also called outside PlayMidiFile, from
  // ReadConfigFile, on the thread that calls it.
  virtual void message(const std::string& text) = 0;
  // A one-line notice that the user should see even when diagnostics are not
  // wanted: the instruments a song uses that nothing can play. Written to
  // standard error unless overridden.
  virtual void notice(const std::string& text);
  // The master amplification after a volume change.
  virtual void masterVolume(std::int32_t /*amplification*/) {}
};

// What was done to a song's long waits, for a song whose shortenedGaps is not
// 0: "a stretch of 27:03:12 without events shortened to 60 s".
std::string DescribeShortenedGaps(const MidiSong& song);

// Result codes of PlayMidiFile.
inline constexpr int kPlayError = -1;    // file not openable or not a MIDI file, or no output
inline constexpr int kPlayQuit = 1;      // ended by CommandQuit
inline constexpr int kPlaySongEnd = 14;  // played to its end, tail and flush included

// The synthesizer's settings. Change them only while no song plays; each
// PlayMidiFile takes them as they are when it starts.
//   sampleRate: Hz, FluidSynth's range 8000..96000 (values outside are moved
//     to the nearest bound, with a message).
//   stereo: false gives one channel, without panning (as TiMidity's mono):
//     each voice at the level (L + R) / sqrt(2) of a stereo render gives it
//     centred; CC 10 is ignored.
//   controlRatio: kept for the settings record; FluidSynth updates its
//     envelopes every 64 frames whatever it says.
//   fastPanning: in stereo, pan changes (CC 10) always reach notes already
//     sounding, since FluidSynth pans per channel.
//   unloadInstruments: when false, patches stay loaded for the next song.
//   framesPerBuffer: frames of each output buffer, and so how often commands
//     are polled (values outside 1..kFramesPerBuffer count as the nearest
//     bound).
//   cpuCores: FluidSynth's threads for rendering voices (synth.cpu-cores);
//     1 renders on the play thread alone, which costs the least CPU.
//   interpolation: how FluidSynth reads samples between their frames: 0 none,
//     1 linear, 4 four-point (FluidSynth's default), 7 seven-point; other
//     values count as 4.
struct SynthConfig {
  std::int32_t sampleRate = 22050;
  std::int32_t outputBuffers = 4;
  bool stereo = true;
  bool sixteenBit = true;
  std::int32_t voices = 32;
  std::int32_t controlRatio = 22;
  bool antialiasing = false;
  bool fastDecay = true;
  bool fastPanning = false;
  bool unloadInstruments = true;
  std::int32_t framesPerBuffer = kFramesPerBuffer;
  std::int32_t cpuCores = 1;
  std::int32_t interpolation = 4;
};

class Synthesizer {
 public:
  Synthesizer();
  ~Synthesizer();
  Synthesizer(const Synthesizer&) = delete;
  Synthesizer& operator=(const Synthesizer&) = delete;

  // Settings; only while no song plays.
  SynthConfig& config();

  // Master amplification in percent, 0..800 (70 sounds as loud as TiMidity++
  // at -A70). Written by the caller's thread while stopped and by the play
  // thread's command poll while playing; any thread may read it. A value set
  // while stopped is stored as given; rendering treats values outside 0..800
  // as the nearest bound, and the poll's volume arithmetic keeps it in range.
  // FluidSynth ends voices that fall silent, so notes held through a volume of
  // 0 do not come back when the volume rises again.
  std::int32_t amplification() const;
  void setAmplification(std::int32_t percent);

  // Puts a folder at the front of the patch search list; song files given to
  // PlayMidiFile by a relative name are looked for there too (after the name
  // as written, most recently added folder first).
  void AddToPathList(const std::string& folder);
  // Reads a timidity.cfg; 0 on success, -1 when it cannot be read.
  int ReadConfigFile(const std::string& path);
  // The name of the configuration file last read (or set to be read).
  const std::string& configFileName() const;

  // Not owned; must outlive every PlayMidiFile call. Without a control,
  // diagnostics go to standard error and no command is polled.
  void SetOutput(OutputSink* output);
  void SetControl(ControlSink* control);

  // Plays one MIDI file to its end on the calling thread, which becomes the
  // play thread for the call (every FluidSynth call happens there). In order:
  // currentTick becomes -1; the file is read (kPlayError, with a message, if
  // it cannot be opened or is not a MIDI file); the instruments the song uses
  // are loaded; the output is opened (kPlayError if Open fails; Close is then
  // not called); silence before the first note is skipped; each full buffer
  // of framesPerBuffer frames goes to Covers and Output and is followed by a command
  // poll (readCommand until CommandNone): CommandQuit calls Purge and ends
  // the song at once (kPlayQuit), CommandChangeVolume d adds d to the
  // amplification (0 if that would go below 0, at most 800) and changes the
  // loudness of sounding notes at once, CommandSetKeyShift k sets
  // activeKeyShift for notes that start from then on. After the last event a
  // two-second tail is rendered (still polled), the last partial buffer goes
  // to Output with fewer frames, then Flush (kPlaySongEnd). A successfully
  // opened output is always closed before returning; the instruments are
  // unloaded (see SynthConfig::unloadInstruments).
  int PlayMidiFile(const std::string& path);

  // Transposition in semitones applied at note start; any thread. Drums
  // (channel 10) and instruments with a fixed note are never transposed;
  // keys pushed outside 0..127 move by whole octaves into range. A note-off
  // releases the key its note-on sounded, whatever the shift is by then.
  std::int32_t activeKeyShift() const;
  void setActiveKeyShift(std::int32_t semitones);

  // The song's speed in percent of its own tempo, kMinTempo..kMaxTempo
  // (values outside count as the nearest bound); any thread. A song plays at
  // the value it finds when it starts; while it plays, a change takes effect
  // after the output buffer being rendered (the next command poll). Time
  // between events is scaled, so pitch and sound stay as they are; voices'
  // envelopes run at their own pace.
  std::int32_t tempo() const;
  void setTempo(std::int32_t percent);

  // MIDI tick of the event rendered last, stored before the event acts: -1
  // from the start of each PlayMidiFile until the first event; after a silent
  // lead-in it jumps straight to the first note's tick; during the tail and
  // after the call returns it holds the last event's tick. It runs ahead of
  // the sound heard by the audio queued in the output. Any thread.
  std::int32_t currentTick() const;

  // The instruments that the song at `path` uses and the configuration read
  // last cannot play (see InstrumentBank::Unmapped), in the order the song
  // first plays them. Nothing when the song cannot be read; *error then says
  // why. Any thread while no song plays.
  std::vector<InstrumentUse> UnmappedInstruments(const std::string& path, std::string* error);

  // Voices sounding now (stolen voices still fading included). Play thread
  // only, for instance from OutputSink::Output; 0 when no song plays.
  int ActiveVoiceCount() const;

  // Keys of the voices held on a channel (0..15) now, as they sound (after
  // transposition), ascending, one entry per voice; released voices are not
  // listed. Play thread only, like ActiveVoiceCount; empty when no song plays.
  std::vector<int> HeldKeys(int channel) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace synth
