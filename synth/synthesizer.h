#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The software synthesizer: reads a timidity.cfg, plays a Standard MIDI File
// through FluidSynth with GUS patch instruments, and adds what the player needs
// of it: a command poll after every full output buffer, transposition of
// melodic notes at note start, and the MIDI tick of the last rendered event.
namespace synth {

// Encoding bits of the output format.
inline constexpr std::int32_t PE_MONO = 0x01;
inline constexpr std::int32_t PE_SIGNED = 0x02;
inline constexpr std::int32_t PE_16BIT = 0x04;

// Frames per output buffer; commands are polled after each full buffer.
inline constexpr std::int32_t kFramesPerBuffer = 4096;

struct OutputFormat {
  std::int32_t sampleRate = 22050;
  std::int32_t encoding = PE_SIGNED | PE_16BIT;  // mono bit set for one channel
  std::int32_t bufferCount = 4;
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
  // 16-bit PCM). Full buffers have kFramesPerBuffer frames; the last buffer of
  // a song may have fewer.
  virtual void Output(const std::int32_t* mix, std::int32_t frames) = 0;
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
  // A diagnostic text of the synthesizer.
  virtual void message(const std::string& text) = 0;
  // The master amplification after a volume change.
  virtual void masterVolume(std::int32_t /*amplification*/) {}
};

// Result codes of PlayMidiFile.
inline constexpr int kPlayError = -1;    // file not openable or not a MIDI file, or no output
inline constexpr int kPlayQuit = 1;      // ended by CommandQuit
inline constexpr int kPlaySongEnd = 14;  // played to its end, tail and flush included

// The synthesizer's settings. Change them only while no song plays.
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
  // thread's command poll while playing.
  std::int32_t amplification() const;
  void setAmplification(std::int32_t percent);

  // Puts a folder at the front of the patch search list.
  void AddToPathList(const std::string& folder);
  // Reads a timidity.cfg; 0 on success, -1 when it cannot be read.
  int ReadConfigFile(const std::string& path);
  // The name of the configuration file last read (or set to be read).
  const std::string& configFileName() const;

  // Not owned; must outlive every PlayMidiFile call.
  void SetOutput(OutputSink* output);
  void SetControl(ControlSink* control);

  // Plays one MIDI file to its end on the calling thread, which becomes the
  // play thread for the call: opens the output, loads the instruments the song
  // uses, renders in buffers of kFramesPerBuffer frames and polls commands
  // after each, renders a two-second tail, flushes and closes the output, and
  // unloads the instruments. Returns kPlaySongEnd, kPlayQuit or kPlayError.
  int PlayMidiFile(const std::string& path);

  // Transposition in semitones applied at note start; any thread.
  std::int32_t activeKeyShift() const;
  void setActiveKeyShift(std::int32_t semitones);

  // MIDI tick of the event rendered last: -1 from the start of each
  // PlayMidiFile until the first event; kept after it returns. Any thread.
  std::int32_t currentTick() const;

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
