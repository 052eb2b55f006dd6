#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/wave_out.h"
#include "player/synth_control.h"

// The player service: one process-wide synthesizer that plays one song file at
// a time on its own play thread. The caller learns everything by polling
// playState, currentTick and heardTick; commands reach the playing synthesizer
// through a one-slot mailbox that it polls after every output buffer of
// kFramesPerBuffer frames (23 ms). The output queues kOutputBuffers of them,
// so a command is heard about a tenth of a second after it is posted.
//
// Every operation is called from one caller thread (never the play thread)
// and returns quickly, except stop and shutdown, which wait for the play
// thread. Shared words are atomics; the service takes no lock.
namespace player {

enum class PlayState : std::int32_t { Stopped = 0, Playing = 1, Paused = 2 };

// Frames of each output buffer and buffers in the output's queue: about 93 ms
// of sound queued ahead of the sound card at 22050 Hz.
inline constexpr std::int32_t kFramesPerBuffer = 512;
inline constexpr std::int32_t kOutputBuffers = 4;

struct SynthSettings {
  std::string configPath;              // the synthesizer configuration file (UTF-8)
  std::int32_t sampleRate = 22050;     // Hz
  std::int32_t outputBuffers = 4;      // buffers in the output queue
  std::int32_t voices = 32;            // polyphony
  std::int32_t amplification = 70;     // percent, 0..800 as the synthesizer takes it
  std::int32_t stereo = 1;             // 1 stereo, 0 mono
  std::int32_t antialiasing = 0;       // 0 or 1
  std::int32_t fastPanning = 0;        // 0 or 1
  std::int32_t unloadInstruments = 1;  // 0 or 1
  std::int32_t sixteenBit = 1;         // 1 signed 16-bit, 0 unsigned 8-bit
};

// Sets up the synthesizer for a song: defaults, then the configuration file at
// configPath, 22050 Hz mono 16-bit with kOutputBuffers output buffers of
// kFramesPerBuffer frames, amplification 70.
// Returns 0, or 1 when the configuration file could not be read (songs then
// play without the instruments it would have mapped).
int initialize(const std::string& configPath);

// Default settings, a fresh control interface, and the program's data folder
// at the front of the patch search list. Does nothing while playing.
void resetDefaults();

// Copies the current settings (and the configuration file name) into settings.
void captureSettings(SynthSettings& settings);

// Puts the settings into effect, adds the configuration file's folder to the
// patch search list and reads the configuration file. Returns 0; 1 when
// playing (nothing changes) or when the configuration could not be read.
int applySettings(const SynthSettings& settings);

// Plays songPath (an existing file) on a new play thread, stopping a song
// that plays first. Returns 0 when started; 1 when the file cannot be opened,
// and the service stays stopped. A play thread that cannot open the audio
// output ends at once and the service returns to stopped.
int start(const std::string& songPath);

// Pauses when playing, resumes when paused, nothing when stopped. The pause
// acts on the output at once; the play thread blocks once the queue is full.
void togglePause();

// Ends the song (resuming first if paused) and waits for the play thread.
void stop();

// Transposition in semitones, any value: applied at once when stopped, at the
// next command poll while playing (notes already sounding keep their pitch).
void setKeyShift(std::int32_t semitones);

// The song's speed in percent of its own tempo, 50..200 (values outside
// count as the nearest bound): the next song starts at it, a playing song
// takes it after the buffer being rendered, so it is heard about as soon as
// a transposition. Pitch is unchanged; the heard tick follows.
void setTempo(std::int32_t percent);
std::int32_t tempo();

// Master amplification in percent. While playing it becomes the request
// limited to 0..800 at the next command poll; while stopped it is stored as
// given.
void setVolume(std::int32_t percent);

PlayState playState();

// MIDI tick of the event the synthesizer rendered last (-1 before the first
// event of a song). Runs ahead of the audible sound by the queued audio.
std::int32_t currentTick();

// The tick of the song heard at a moment (microseconds of
// host::MonotonicMicros), from the output's sound clock: fractional, still
// while paused, after an underrun and at the end; -1 before the song is
// heard and when no song is loaded. The song's last tick once it has ended,
// until stop.
double heardTick(std::int64_t atMicros);

// Times the sound ran dry while the song played (see WaveOutput).
std::uint32_t underruns();

// The name of the audio output songs play on (host::DefaultAudioOutputName),
// the key of its sync offset; "test output" with a device factory set.
std::string outputName();

// stop, then closes the control interface.
void shutdown();

// Where the next song's audio goes: the factory is called by start for each
// song. An empty factory (the default) means the sound card (SDL).
using WaveDeviceFactory = std::function<std::unique_ptr<host::WaveOutDevice>()>;
void setWaveDevice(WaveDeviceFactory factory);

// The synthesizer's result for the last song that ended (synth::kPlaySongEnd,
// kPlayQuit, kPlayError), 0 before any. Any thread.
int lastPlayResult();

// The mailbox the play thread polls; for the control interface and tests.
CommandMailbox& commandMailbox();

}  // namespace player
