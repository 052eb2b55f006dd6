#include "player/synth_player.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <thread>

#include "host/module.h"
#include "host/printable_text.h"
#include "host/thread_priority.h"
#include "host/regular_file.h"
#include "host/wave_out_sdl.h"
#include "player/audio/song_tail.h"
#include "player/audio/wave_output.h"
#include "song/byte_source.h"
#include "song/lyric_timeline.h"

namespace player {
namespace {

struct Service {
  // Shared with the play thread.
  std::atomic<std::int32_t> playing{0};
  std::atomic<std::int32_t> paused{0};
  std::atomic<int> lastResult{0};
  CommandMailbox mailbox;
  synth::Synthesizer synthesizer;
  SynthControl control{mailbox, synthesizer};
  std::unique_ptr<WaveOutput> output;  // created by start, freed by stop after the join

  // Caller's thread only.
  std::thread playThread;
  int songFile = -1;
  WaveDeviceFactory deviceFactory;

  Service() { synthesizer.SetControl(&control); }
  // The play thread is joined before the synthesizer and the output go.
  ~Service() { stopPlaying(); }

  void stopPlaying();
};

Service& service() {
  static Service instance;
  return instance;
}

// What the play thread does when the song ends by an exception: the song
// stops like one that cannot be played, its queued sound with it.
void StopAfterFailure(Service* s, const std::string& path, const char* reason) {
  std::fprintf(stderr, "melodeck: song stopped: %s: %s\n",
               host::EscapeControlCharacters(path).c_str(), reason);
  s->lastResult = synth::kPlayError;
  if (s->output != nullptr) s->output->Close();
}

// The song's lyrics decide how long it lasts after its music. A song the
// timeline cannot read ends with its music (the synthesizer says why).
SongTail ReadTail(const std::string& path) {
  song::ByteSource source = song::ByteSource::FromFile(path);
  if (!source.IsOpen()) return {};
  const song::LyricTimeline timeline(std::move(source), "");
  return SongTail::Of(timeline);
}

// The thread's entry: nothing thrown below may end the process.
void PlayThread(Service* s, std::string path, bool soundCard) {
  // Rendering keeps only about a tenth of a second ahead of the card: on a
  // busy machine it must not wait behind ordinary work. Where the system
  // refuses, it plays at the priority it has. A device given by the caller
  // (a test's) plays at its own pace and needs no such haste.
  if (soundCard) host::RaiseThreadForSound();
  try {
    s->output->SetTail(ReadTail(path));
    // A stop during that read: the song never starts.
    if (s->mailbox.pendingCommand.load() == synth::CommandQuit) {
      s->lastResult = synth::kPlayQuit;
    } else {
      s->lastResult = s->synthesizer.PlayMidiFile(path);
    }
  } catch (const std::exception& e) {
    StopAfterFailure(s, path, e.what());
  } catch (...) {
    StopAfterFailure(s, path, "unknown error");
  }
  s->playing = 0;
}

void Service::stopPlaying() {
  if (playing == 0 && !playThread.joinable()) return;
  // A paused output never frees a buffer, and commands are read only between
  // buffers: resume first.
  if (paused != 0) {
    if (output != nullptr) output->setOutputPaused(false);
    paused = 0;
  }
  mailbox.pendingCommand = synth::CommandQuit;
  if (playThread.joinable()) playThread.join();
  synthesizer.SetOutput(nullptr);
  output.reset();
  if (songFile >= 0) {
    ::close(songFile);
    songFile = -1;
  }
}

}  // namespace

int initialize(const std::string& configPath) {
  resetDefaults();
  SynthSettings settings;
  captureSettings(settings);
  settings.configPath = configPath;
  settings.sampleRate = 22050;
  settings.stereo = 0;
  const int result = applySettings(settings);
  setVolume(70);
  return result;
}

void resetDefaults() {
  Service& s = service();
  if (s.playing != 0) return;  // the play thread is using the settings
  s.control.close();
  s.synthesizer.SetControl(&s.control);
  const std::string dataFolder = host::DataFolder();
  if (!dataFolder.empty()) s.synthesizer.AddToPathList(dataFolder);
  synth::SynthConfig& config = s.synthesizer.config();
  config.sampleRate = 22050;
  config.outputBuffers = kOutputBuffers;
  config.stereo = true;
  config.antialiasing = false;
  config.fastDecay = true;
  config.fastPanning = false;
  config.controlRatio = config.sampleRate / 1000;
  config.voices = 32;
  config.unloadInstruments = true;
  config.framesPerBuffer = kFramesPerBuffer;
  s.synthesizer.setAmplification(70);
  s.mailbox.requestedVolume = 70;
}

void captureSettings(SynthSettings& settings) {
  Service& s = service();
  const synth::SynthConfig& config = s.synthesizer.config();
  settings.configPath = s.synthesizer.configFileName();
  settings.sampleRate = config.sampleRate;
  settings.outputBuffers = config.outputBuffers;
  settings.voices = config.voices;
  settings.amplification = s.synthesizer.amplification();
  settings.stereo = config.stereo ? 1 : 0;
  settings.antialiasing = config.antialiasing ? 1 : 0;
  settings.fastPanning = config.fastPanning ? 1 : 0;
  settings.unloadInstruments = config.unloadInstruments ? 1 : 0;
  settings.sixteenBit = config.sixteenBit ? 1 : 0;
}

int applySettings(const SynthSettings& settings) {
  Service& s = service();
  if (s.playing != 0) return 1;
  synth::SynthConfig& config = s.synthesizer.config();
  config.sampleRate = settings.sampleRate;
  config.outputBuffers = settings.outputBuffers;
  config.stereo = settings.stereo != 0;
  config.antialiasing = settings.antialiasing != 0;
  config.fastDecay = true;
  config.fastPanning = settings.fastPanning != 0;
  config.controlRatio = settings.sampleRate / 1000;
  config.voices = settings.voices;
  s.synthesizer.setAmplification(settings.amplification);
  s.mailbox.requestedVolume = settings.amplification;
  config.unloadInstruments = settings.unloadInstruments != 0;
  config.sixteenBit = settings.sixteenBit != 0;

  const std::string& path = settings.configPath;
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash != 0) s.synthesizer.AddToPathList(path.substr(0, slash));
  return s.synthesizer.ReadConfigFile(path) == 0 ? 0 : 1;
}

int start(const std::string& songPath) {
  Service& s = service();
  if (s.playing != 0 || s.playThread.joinable()) s.stopPlaying();

  // Never waited on: a FIFO named as a song would block an open for good.
  host::RegularFile file(songPath);
  if (!file.ok() || file.size() > song::kMaxSongFileBytes) return 1;
  s.songFile = file.Release();
  s.mailbox.pendingCommand = synth::CommandNone;

  std::unique_ptr<host::WaveOutDevice> device =
      s.deviceFactory ? s.deviceFactory() : host::CreateSdlWaveOut();
  s.output = std::make_unique<WaveOutput>(std::move(device), &s.control);
  s.synthesizer.SetOutput(s.output.get());
  s.paused = 0;
  s.playing = 1;
  // The platform's start delay is not needed: rendering runs far ahead of
  // real time, and the play thread raises its own priority.
  s.playThread = std::thread(PlayThread, &s, songPath, !s.deviceFactory);
  return 0;
}

void togglePause() {
  Service& s = service();
  if (s.playing == 0 || s.output == nullptr) return;
  if (s.paused != 0) {
    s.output->setOutputPaused(false);
    s.paused = 0;
  } else {
    s.output->setOutputPaused(true);
    s.paused = 1;
  }
}

void stop() {
  service().stopPlaying();
}

void setKeyShift(std::int32_t semitones) {
  Service& s = service();
  s.mailbox.requestedKeyShift = semitones;
  if (s.playing != 0) {
    s.mailbox.pendingCommand = synth::CommandSetKeyShift;
  } else {
    s.synthesizer.setActiveKeyShift(semitones);
  }
}

void setTempo(std::int32_t percent) {
  // The synthesizer reads it after every buffer; the one-slot mailbox is
  // left to the commands that need it, so a tempo and a transposition
  // pressed within one buffer both act.
  service().synthesizer.setTempo(percent);
}

std::int32_t tempo() {
  return service().synthesizer.tempo();
}

void setVolume(std::int32_t percent) {
  Service& s = service();
  s.mailbox.requestedVolume = percent;
  if (s.playing != 0) {
    s.mailbox.pendingCommand = synth::CommandChangeVolume;
  } else {
    s.synthesizer.setAmplification(percent);
  }
}

PlayState playState() {
  Service& s = service();
  if (s.paused != 0) return PlayState::Paused;
  return s.playing != 0 ? PlayState::Playing : PlayState::Stopped;
}

std::int32_t currentTick() {
  return service().synthesizer.currentTick();
}

double heardTick(std::int64_t atMicros) {
  const Service& s = service();
  return s.output != nullptr ? s.output->clock().TickAt(atMicros) : -1;
}

std::uint32_t underruns() {
  const Service& s = service();
  return s.output != nullptr ? s.output->underruns() : 0;
}

std::string outputName() {
  return service().deviceFactory ? std::string("test output") : host::DefaultAudioOutputName();
}

void shutdown() {
  Service& s = service();
  s.stopPlaying();
  s.control.close();
}

void setWaveDevice(WaveDeviceFactory factory) {
  service().deviceFactory = std::move(factory);
}

int lastPlayResult() {
  return service().lastResult.load();
}

CommandMailbox& commandMailbox() {
  return service().mailbox;
}

}  // namespace player
