#include "synth/synthesizer.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "host/printable_text.h"
#include "song/byte_source.h"
#include "synth/instrument_bank.h"
#include "synth/midi_file.h"
#include "synth/sequencer.h"

namespace synth {
namespace {

// FluidSynth's accepted ranges for the settings we pass on.
constexpr std::int32_t kMinSampleRate = 8000;
constexpr std::int32_t kMaxSampleRate = 96000;
constexpr std::int32_t kMaxVoices = 65535;
// Frames rendered after all sounds off before the instruments go: voices
// stop at FluidSynth's next 64-frame block, and only then stop reading samples.
constexpr int kSilenceFrames = 128;
constexpr std::size_t kMaxLogKinds = 10;

// TiMidity scales a voice by velocity, channel volume (CC 7) and expression
// (CC 11), each as (value / 127) ^ 1.661 (measured on its renders: 5 dB down
// at volume 64 from 90, 20 dB down at expression 32); FluidSynth's default
// modulators use the SoundFont curve, (value / 127) ^ 2. The concave curve
// with an amount of A centibels gives the power A / 480, so A = 1.661 * 480.
constexpr double kTimidityCurveAmount = 797.3;

bool UseTimidityLevelCurves(fluid_synth_t* synth) {
  bool done = true;
  for (int source : {static_cast<int>(FLUID_MOD_VELOCITY), 7, 11}) {
    fluid_mod_t* mod = new_fluid_mod();
    if (mod == nullptr) return false;
    const int cc = source == FLUID_MOD_VELOCITY ? FLUID_MOD_GC : FLUID_MOD_CC;
    fluid_mod_set_source1(mod, source,
                          cc | FLUID_MOD_CONCAVE | FLUID_MOD_UNIPOLAR | FLUID_MOD_NEGATIVE);
    fluid_mod_set_source2(mod, 0, 0);
    fluid_mod_set_dest(mod, GEN_ATTENUATION);
    fluid_mod_set_amount(mod, kTimidityCurveAmount);
    done = fluid_synth_add_default_mod(synth, mod, FLUID_SYNTH_OVERWRITE) == FLUID_OK && done;
    delete_fluid_mod(mod);
  }
  return done;
}

int Interpolation(std::int32_t points) {
  switch (points) {
    case 0:
      return FLUID_INTERP_NONE;
    case 1:
      return FLUID_INTERP_LINEAR;
    case 7:
      return FLUID_INTERP_7THORDER;
    default:
      return FLUID_INTERP_4THORDER;
  }
}

std::string Duration(std::int64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

// FluidSynth's log between songs. Called from FluidSynth's C frames, which no
// exception may cross: a line that cannot be made (memory ran out) is dropped.
void LogToStderr(int, const char* message, void*) {
  try {
    std::fprintf(stderr, "fluidsynth: %s\n", host::EscapeControlCharacters(message).c_str());
  } catch (...) {
  }
}

struct SettingsDeleter {
  void operator()(fluid_settings_t* settings) const { delete_fluid_settings(settings); }
};
using SettingsHandle = std::unique_ptr<fluid_settings_t, SettingsDeleter>;

// The FluidSynth synthesizer of one song, made from its settings (which must
// outlive it) into `slot`, where the player's queries find it. When it goes,
// its voices are silenced and stop reading samples before the instruments are
// unloaded, and then it is freed and the slot emptied.
class SongSynth {
 public:
  SongSynth(fluid_synth_t*& slot, InstrumentBank& bank, fluid_settings_t* settings,
            bool unloadInstruments)
      : slot_(slot), bank_(bank), unloadInstruments_(unloadInstruments) {
    slot_ = settings != nullptr ? new_fluid_synth(settings) : nullptr;
  }
  SongSynth(const SongSynth&) = delete;
  SongSynth& operator=(const SongSynth&) = delete;

  ~SongSynth() {
    if (slot_ == nullptr) return;
    fluid_synth_all_sounds_off(slot_, -1);
    std::vector<float> scratch(2 * kSilenceFrames);
    fluid_synth_write_float(slot_, kSilenceFrames, scratch.data(), 0, 2, scratch.data(), 1, 2);
    if (unloadInstruments_) {
      bank_.UnloadInstruments();
    }
    delete_fluid_synth(slot_);
    slot_ = nullptr;
  }

 private:
  fluid_synth_t*& slot_;
  InstrumentBank& bank_;
  bool unloadInstruments_;
};

}  // namespace

std::string DescribeShortenedGaps(const MidiSong& song) {
  const std::string limit = std::to_string(kMaxEventGapSeconds) + " s";
  if (song.shortenedGaps == 1) {
    return "a stretch of " + Duration(song.longestGapSeconds) + " without events shortened to " +
           limit;
  }
  return std::to_string(song.shortenedGaps) + " stretches of up to " +
         Duration(song.longestGapSeconds) + " without events shortened to " + limit + " each";
}

void ControlSink::notice(const std::string& text) {
  std::fprintf(stderr, "melodeck: %s\n", text.c_str());
}

struct Synthesizer::Impl {
  Impl() : bank([this](const std::string& text) { Diagnostic(text); }) {
    bank.SetNotices([this](const std::string& text) { Notice(text); });
  }

  // Messages quote names and lines from files, whose bytes could otherwise
  // act on the terminal they are shown on (retitle it, clear it, end a line
  // early): control characters go out escaped, to every sink.
  void Notice(const std::string& text) {
    const std::string shown = host::EscapeControlCharacters(text);
    if (control != nullptr) {
      control->notice(shown);
    } else {
      std::fprintf(stderr, "%s\n", shown.c_str());
    }
  }

  void Diagnostic(const std::string& text) {
    const std::string shown = host::EscapeControlCharacters(text);
    if (control != nullptr) {
      control->message(shown);
    } else {
      std::fprintf(stderr, "%s\n", shown.c_str());
    }
  }

  // FluidSynth can log the same complaint once per note (a song with more
  // notes than voices logs every note it drops); pass each kind of message
  // once per song, told apart by its text before any parenthesised details.
  // Called from FluidSynth's C frames, which no exception may cross: a
  // message that cannot be passed on (memory ran out) is dropped.
  static void LogToControl(int, const char* message, void* data) {
    try {
      static_cast<Impl*>(data)->PassLog(message);
    } catch (...) {
    }
  }

  void PassLog(const char* message) {
    std::string text = message;
    std::string kind = text.substr(0, text.find('('));
    if (logKinds.size() >= kMaxLogKinds || !logKinds.insert(kind).second) {
      return;
    }
    Diagnostic("fluidsynth: " + text);
    if (logKinds.size() == kMaxLogKinds) {
      Diagnostic("fluidsynth: further messages for this song suppressed");
    }
  }

  // The song file: the name as written, then (unless it is absolute) in the
  // search folders, most recently added first. When none opens, *why says
  // why the name as written did not.
  song::ByteSource OpenSong(const std::string& path, std::string* why) const {
    song::ByteSource source = song::ByteSource::FromFile(path, why);
    if (source.IsOpen() || path.empty() || path.front() == '/') {
      return source;
    }
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
      std::string candidate = *folder;
      if (!candidate.empty() && candidate.back() != '/') {
        candidate += '/';
      }
      song::ByteSource found = song::ByteSource::FromFile(candidate + path);
      if (found.IsOpen()) {
        return found;
      }
    }
    return source;
  }

  // FluidSynth's complaints go to the song's sinks while it plays (each kind
  // once), and back to standard error after.
  class SongLog {
   public:
    explicit SongLog(Impl& impl) {
      impl.logKinds.clear();
      for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN}) {
        fluid_set_log_function(level, &Impl::LogToControl, &impl);
      }
      fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
      fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    }
    SongLog(const SongLog&) = delete;
    SongLog& operator=(const SongLog&) = delete;
    ~SongLog() {
      for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN}) {
        fluid_set_log_function(level, &LogToStderr, nullptr);
      }
    }
  };

  int Play(const std::string& path);
  // The steps of Play. ReadSong reports why a song cannot play, and sets rate
  // to the sample rate it is read for.
  std::optional<MidiSong> ReadSong(const std::string& path, std::int32_t& rate);
  SettingsHandle MakeSettings(std::int32_t rate) const;
  void PrepareInstruments(const MidiSong& song, std::int32_t rate);
  int PlayOnOutput(const MidiSong& song, std::int32_t rate);

  SynthConfig config;
  std::atomic<std::int32_t> amplification{70};
  std::atomic<std::int32_t> keyShift{0};
  std::atomic<std::int32_t> currentTick{-1};
  std::atomic<std::int32_t> tempo{100};
  std::vector<std::string> folders;  // oldest first
  std::string configFileName;
  OutputSink* output = nullptr;
  ControlSink* control = nullptr;
  fluid_synth_t* synth = nullptr;  // while a song plays
  std::set<std::string> logKinds;  // FluidSynth messages passed on this song
  InstrumentBank bank;
};

int Synthesizer::Impl::Play(const std::string& path) {
  currentTick.store(-1);
  std::int32_t rate = 0;
  std::optional<MidiSong> song = ReadSong(path, rate);
  if (!song) {
    return kPlayError;
  }
  if (output == nullptr) {
    Diagnostic("cannot play song: " + path + ": no audio output");
    return kPlayError;
  }
  SongLog log(*this);
  const SettingsHandle settings = MakeSettings(rate);
  int result = kPlayError;
  {
    const SongSynth songSynth(synth, bank, settings.get(), config.unloadInstruments);
    if (synth == nullptr) {
      Diagnostic("cannot create the FluidSynth synthesizer");
      return kPlayError;
    }
    PrepareInstruments(*song, rate);
    result = PlayOnOutput(*song, rate);
  }
  if (result != kPlayError) {
    output->Close();
  }
  return result;
}

std::optional<MidiSong> Synthesizer::Impl::ReadSong(const std::string& path, std::int32_t& rate) {
  std::string why;
  song::ByteSource source = OpenSong(path, &why);
  if (!source.IsOpen()) {
    Diagnostic("cannot open song: " + path + ": " + why);
    return std::nullopt;
  }
  rate = std::clamp(config.sampleRate, kMinSampleRate, kMaxSampleRate);
  if (rate != config.sampleRate) {
    Diagnostic("sample rate out of range: " + std::to_string(config.sampleRate) + " Hz: using " +
               std::to_string(rate) + " Hz");
  }
  host::Result<MidiSong> song = ReadMidiFile(source, rate);
  if (!song) {
    Diagnostic("cannot play song: " + path + ": " + song.error());
    return std::nullopt;
  }
  if (song->truncated) {
    Diagnostic("song cut short: " + path + ": playing what was read");
  }
  if (song->shortenedGaps > 0) {
    Notice("long wait shortened: " + path + ": " + DescribeShortenedGaps(*song));
  }
  return std::move(*song);
}

SettingsHandle Synthesizer::Impl::MakeSettings(std::int32_t rate) const {
  SettingsHandle settings(new_fluid_settings());
  if (settings != nullptr) {
    fluid_settings_t* s = settings.get();
    fluid_settings_setnum(s, "synth.sample-rate", rate);
    fluid_settings_setint(s, "synth.polyphony", std::clamp(config.voices, 1, kMaxVoices));
    fluid_settings_setnum(s, "synth.gain", GainForAmplification(amplification.load()));
    fluid_settings_setint(s, "synth.reverb.active", 0);
    fluid_settings_setint(s, "synth.chorus.active", 0);
    fluid_settings_setint(s, "synth.threadsafe-api", 0);
    fluid_settings_setint(s, "synth.cpu-cores", std::clamp(config.cpuCores, 1, 256));
  }
  return settings;
}

void Synthesizer::Impl::PrepareInstruments(const MidiSong& song, std::int32_t rate) {
  PatchOptions options;
  options.fastDecay = config.fastDecay;
  options.antialiasing = config.antialiasing;
  options.outputRate = rate;
  options.mono = !config.stereo;
  bank.SetOptions(options);
  // The bank also removes FluidSynth's velocity-to-filter modulator, which
  // has no counterpart in GUS patches.
  if (bank.AttachTo(synth) < 0) {
    Diagnostic("cannot attach the instruments to FluidSynth");
  }
  fluid_synth_set_interp_method(synth, -1, Interpolation(config.interpolation));
  if (!UseTimidityLevelCurves(synth)) {
    Diagnostic("cannot set FluidSynth's velocity, volume and expression curves");
  }
  // Patches are read and SoundFonts loaded here; the sequencer selects a
  // preset on each channel at its note-ons.
  bank.LoadInstruments(InstrumentsUsed(song.events));
}

int Synthesizer::Impl::PlayOnOutput(const MidiSong& song, std::int32_t rate) {
  OutputFormat format;
  format.sampleRate = rate;
  format.encoding = (config.stereo ? 0 : PE_MONO) | (config.sixteenBit ? PE_SIGNED | PE_16BIT : 0);
  format.bufferCount = config.outputBuffers;
  format.framesPerBuffer = std::clamp(config.framesPerBuffer, 1, kFramesPerBuffer);
  if (output->Open(format) != 0) {
    Diagnostic("cannot open the audio output");
    return kPlayError;
  }
  Sequencer sequencer(synth, bank, *output, control, {&amplification, &keyShift, &currentTick, &tempo},
                      rate, config.stereo, format.framesPerBuffer);
  return sequencer.Play(song.events);
}

Synthesizer::Synthesizer() : impl_(std::make_unique<Impl>()) {}

Synthesizer::~Synthesizer() = default;

SynthConfig& Synthesizer::config() {
  return impl_->config;
}

std::int32_t Synthesizer::amplification() const {
  return impl_->amplification.load();
}

void Synthesizer::setAmplification(std::int32_t percent) {
  impl_->amplification.store(percent);
}

void Synthesizer::AddToPathList(const std::string& folder) {
  impl_->folders.push_back(folder);
  impl_->bank.AddSearchFolder(folder);
}

int Synthesizer::ReadConfigFile(const std::string& path) {
  impl_->configFileName = path;
  return impl_->bank.ReadConfig(path) ? 0 : -1;
}

const std::string& Synthesizer::configFileName() const {
  return impl_->configFileName;
}

void Synthesizer::SetOutput(OutputSink* output) {
  impl_->output = output;
}

void Synthesizer::SetControl(ControlSink* control) {
  impl_->control = control;
}

std::vector<InstrumentUse> Synthesizer::UnmappedInstruments(const std::string& path,
                                                            std::string* error) {
  std::string why;
  song::ByteSource source = impl_->OpenSong(path, &why);
  if (!source.IsOpen()) {
    if (error != nullptr) *error = "cannot open song: " + path + ": " + why;
    return {};
  }
  host::Result<MidiSong> song =
      ReadMidiFile(source, std::clamp(impl_->config.sampleRate, kMinSampleRate, kMaxSampleRate));
  if (!song) {
    if (error != nullptr) *error = "cannot read song: " + path + ": " + song.error();
    return {};
  }
  return impl_->bank.Unmapped(InstrumentsUsed(song->events));
}

int Synthesizer::PlayMidiFile(const std::string& path) {
  return impl_->Play(path);
}

std::int32_t Synthesizer::activeKeyShift() const {
  return impl_->keyShift.load();
}

void Synthesizer::setActiveKeyShift(std::int32_t semitones) {
  impl_->keyShift.store(semitones);
}

std::int32_t Synthesizer::tempo() const {
  return impl_->tempo.load();
}

void Synthesizer::setTempo(std::int32_t percent) {
  impl_->tempo.store(std::clamp(percent, kMinTempo, kMaxTempo));
}

std::int32_t Synthesizer::currentTick() const {
  return impl_->currentTick.load();
}

int Synthesizer::ActiveVoiceCount() const {
  return impl_->synth != nullptr ? fluid_synth_get_active_voice_count(impl_->synth) : 0;
}

std::vector<int> Synthesizer::HeldKeys(int channel) const {
  std::vector<int> keys;
  if (impl_->synth == nullptr) {
    return keys;
  }
  std::vector<fluid_voice_t*> voices(
      static_cast<std::size_t>(std::max(impl_->config.voices, 1)) * 2 + 64);
  fluid_synth_get_voicelist(impl_->synth, voices.data(), static_cast<int>(voices.size()), -1);
  for (fluid_voice_t* voice : voices) {
    if (voice == nullptr) {
      break;
    }
    if (fluid_voice_get_channel(voice) == channel && fluid_voice_is_on(voice)) {
      keys.push_back(fluid_voice_get_key(voice));
    }
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace synth
