#include "synth/instrument_bank.h"

#include <dlfcn.h>
#include <fluidsynth.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include "synth/general_midi.h"
#include "synth/gus_patch.h"
#include "synth/patch_font.h"
#include "synth/patch_instrument.h"
#include "synth/sound_font_index.h"
#include "synth/timidity_config.h"

namespace synth {

namespace {

constexpr int kDrumBank = 128;

// FluidSynth reads a SoundFont's samples in an OpenMP parallel region, which
// would start a pool of threads for every play thread that loads a font (one
// per song) and whose synchronisation ThreadSanitizer cannot see. One thread
// reads a small font faster on this kind of machine anyway (TimGM6mb: about
// 100 ms against 160 ms). The OpenMP runtime is FluidSynth's; it is looked up
// rather than linked, and nothing happens without it.
void LoadSamplesOnThisThread() {
  using SetThreads = void (*)(int);
  static const auto setThreads =
      reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
  if (setThreads != nullptr) setThreads(1);
}

// One file however its path is spelt: its device and inode, or, when it
// cannot be looked at, the path as found.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;  // only when there is no device and inode

  bool operator<(const FileKey& other) const {
    return std::tie(device, inode, path) < std::tie(other.device, other.inode, other.path);
  }
};

FileKey KeyOfFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return FileKey{0, 0, path};
  return FileKey{info.st_dev, info.st_ino, {}};
}

std::string CanonicalPath(const std::string& path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

// Identifies a patch line as loaded: the same file with the same options and
// kind is loaded once.
std::string PatchKey(const std::string& path, const PatchMapping& mapping, bool drum) {
  return path + "|" + std::to_string(mapping.amp) + "," + std::to_string(mapping.note) + "," +
         std::to_string(mapping.pan) + "," + std::to_string(static_cast<int>(mapping.stripLoop)) +
         "," + std::to_string(static_cast<int>(mapping.stripEnvelope)) + "," +
         std::to_string(mapping.stripTail) + (drum ? ",drum" : ",melodic");
}

using UseKey = std::tuple<bool, int, int>;

UseKey KeyOf(const InstrumentUse& use) {
  return {use.drum, use.bank, use.program};
}

// What a SoundFont voice's attenuation grows by for amp= in percent.
float AttenuationForAmp(int amp) {
  if (amp <= 0) return 1440.0f;
  return static_cast<float>(std::max(0.0, kVoiceHeadroomCb - 200.0 * std::log10(amp / 100.0)));
}

// Where an instrument comes from.
struct Source {
  enum class Kind { None, Patch, FontLine, FontSearch } kind = Kind::None;
  const PatchMapping* mapping = nullptr;  // Patch and FontLine
  std::string path;                       // the file found
  const SoundFontEntry* font = nullptr;   // FontSearch
  int fontBank = 0;                       // the SoundFont preset, for both font kinds
  int fontProgram = 0;
  int fontKey = -1;
};

}  // namespace

struct InstrumentBank::Impl final : InstrumentSource {
  DiagnosticSink diagnostics;
  DiagnosticSink notices;
  PatchSearchList searchList;
  TimidityConfig config;
  PatchOptions options;
  // SoundFont headers by file; nothing when unreadable. The files FluidSynth
  // could not load are left out of the search from then on.
  std::map<FileKey, std::optional<SoundFontIndex>> fontIndexes;
  std::set<FileKey> unloadableFonts;

  // Loaded patches by PatchKey, and the instruments each use plays.
  std::map<std::string, std::shared_ptr<PatchInstrument>> patches;
  std::set<std::string> failedPatches;
  std::map<std::pair<int, int>, std::shared_ptr<PatchInstrument>> melodic;
  std::map<std::pair<int, int>, std::shared_ptr<PatchInstrument>> drums;
  std::map<UseKey, InstrumentRoute> routes;
  std::set<std::string> reported;  // diagnostics already given since the last ReadConfig

  mutable VoiceEnds ends;               // voices of the attached synth
  fluid_synth_t* synth = nullptr;       // attached last
  int patchFontId = -1;                 // the GUS patches in it
  std::map<FileKey, int> soundFontIds;  // SoundFonts loaded into it

  void Report(const std::string& message) {
    if (reported.insert(message).second && diagnostics) diagnostics(message);
  }

  const PatchInstrument* Melodic(int bank, int program) const override {
    for (int b : {bank, 0}) {
      auto it = melodic.find({b, program});
      if (it != melodic.end()) return it->second.get();
    }
    return nullptr;
  }

  void VoiceStarted(fluid_voice_t* voice, const VoiceEnd& end) const override {
    ends.Started(voice, end);
  }

  std::int64_t NoteFrame() const override { return ends.Now(); }
  double OutputRate() const override { return options.outputRate; }

  const PatchInstrument* Drum(int drumset, int key) const override {
    for (int set : {drumset, 0}) {
      auto it = drums.find({set, key});
      if (it != drums.end()) return it->second.get();
    }
    return nullptr;
  }

  // The headers of a SoundFont named in the configuration, found through the
  // search list; nothing (one diagnostic) when it is missing or unreadable.
  const SoundFontIndex* FontIndex(const std::string& name, std::string* path) {
    std::optional<std::string> found = searchList.Find(name);
    if (!found) {
      Report("cannot find SoundFont: " + name);
      return nullptr;
    }
    *path = *found;
    const FileKey key = KeyOfFile(*found);
    if (unloadableFonts.count(key)) return nullptr;
    auto it = fontIndexes.find(key);
    if (it == fontIndexes.end()) {
      SoundFontIndexResult read = ReadSoundFontIndex(*found);
      if (!read.index) Report("cannot read SoundFont: " + *found + ": " + read.error);
      it = fontIndexes.emplace(key, std::move(read.index)).first;
    }
    return it->second ? &*it->second : nullptr;
  }

  static bool Plays(const SoundFontIndex& index, int bank, int program, int key) {
    const SoundFontPreset* preset = index.Find(bank, program);
    return preset != nullptr && (key < 0 || preset->keys.test(static_cast<std::size_t>(key)));
  }

  // A "%font" line, if its file has the preset (and the key, for drums).
  std::optional<Source> FromFontLine(const PatchMapping& line, bool drum, int note) {
    Source source;
    source.kind = Source::Kind::FontLine;
    source.mapping = &line;
    source.fontBank = line.font->bank;
    source.fontProgram = line.font->program;
    source.fontKey = drum ? (line.font->key >= 0 ? line.font->key : note) : -1;
    const SoundFontIndex* index = FontIndex(line.name, &source.path);
    if (!index || !Plays(*index, source.fontBank, source.fontProgram, source.fontKey)) {
      return std::nullopt;
    }
    return source;
  }

  // The first SoundFont of the given order that plays the instrument.
  std::optional<Source> FromFontSearch(int order, bool drum, int bank, int program) {
    const int fontBank = drum ? kDrumBank : bank;
    const int fontProgram = drum ? bank : program;
    const int fontKey = drum ? program : -1;
    for (const SoundFontEntry& entry : config.soundFonts) {
      if (entry.OrderOf(fontBank, fontProgram, fontKey) != order) continue;
      Source source;
      const SoundFontIndex* index = FontIndex(entry.name, &source.path);
      if (!index || !Plays(*index, fontBank, fontProgram, fontKey)) continue;
      source.kind = Source::Kind::FontSearch;
      source.font = &entry;
      source.fontBank = fontBank;
      source.fontProgram = fontProgram;
      source.fontKey = fontKey;
      return source;
    }
    return std::nullopt;
  }

  std::optional<Source> FromPatchLine(const PatchMapping& line) {
    std::optional<std::string> path = searchList.FindPatch(line.name);
    if (!path) {
      Report("cannot find patch: " + line.name);
      return std::nullopt;
    }
    Source source;
    source.kind = Source::Kind::Patch;
    source.mapping = &line;
    source.path = *path;
    return source;
  }

  Source Resolve(const InstrumentUse& use) {
    const int program = use.program;
    std::vector<int> banks{use.bank};
    if (use.bank != 0) banks.push_back(0);
    for (int bank : banks) {
      const auto& tables = use.drum ? config.drumsets : config.banks;
      auto table = tables.find(bank);
      const PatchMapping* line = nullptr;
      if (table != tables.end() && table->second.slots[static_cast<std::size_t>(program)]) {
        line = &*table->second.slots[static_cast<std::size_t>(program)];
      }
      if (line != nullptr && line->font) {
        if (auto source = FromFontLine(*line, use.drum, program)) return *source;
      }
      if (auto source = FromFontSearch(0, use.drum, bank, program)) return *source;
      if (line != nullptr && !line->font) {
        if (auto source = FromPatchLine(*line)) return *source;
      }
      if (auto source = FromFontSearch(1, use.drum, bank, program)) return *source;
    }
    if (!use.drum && config.defaultPatch) {
      if (auto source = FromPatchLine(*config.defaultPatch)) return *source;
    }
    return Source{};
  }

  std::shared_ptr<PatchInstrument> LoadPatch(const Source& source, bool drum) {
    const std::string key = PatchKey(source.path, *source.mapping, drum);
    if (auto it = patches.find(key); it != patches.end()) return it->second;
    if (failedPatches.count(key)) return nullptr;

    host::Result<std::unique_ptr<PatchInstrument>> instrument = BuildPatch(source, drum);
    if (!instrument) {
      failedPatches.insert(key);
      Report("cannot load patch: " + source.path + ": " + instrument.error());
      return nullptr;
    }
    return patches[key] = std::move(*instrument);
  }

  host::Result<std::unique_ptr<PatchInstrument>> BuildPatch(const Source& source, bool drum) {
    host::FileBytes file = ReadPatchFile(source.path);
    if (!file.bytes) return host::Error{file.error};
    host::Result<GusPatch> patch = ParseGusPatch(*file.bytes);
    file.bytes.reset();  // decoded now: not held while the instrument is built
    if (!patch) return host::Error{patch.error()};
    return PatchInstrument::Build(std::move(*patch), *source.mapping, drum, options);
  }

  // The id of a SoundFont in the attached synth, loading it the first time.
  // A file FluidSynth refuses is said once and searched no more.
  int SoundFontId(const std::string& path) {
    if (synth == nullptr) return -1;
    const FileKey key = KeyOfFile(path);
    auto it = soundFontIds.find(key);
    if (it == soundFontIds.end()) {
      LoadSamplesOnThisThread();
      const int id = fluid_synth_sfload(synth, path.c_str(), 0);
      if (id < 0) {
        Report("cannot load SoundFont: " + path + ": FluidSynth refused it");
        unloadableFonts.insert(key);
      }
      it = soundFontIds.emplace(key, id < 0 ? -1 : id).first;
    }
    return it->second;
  }

  bool Unloadable(const Source& source) const {
    return source.kind != Source::Kind::Patch && unloadableFonts.count(KeyOfFile(source.path));
  }

  // Loads the instrument of a use; false when it stays silent.
  bool LoadOne(const InstrumentUse& use);
  // The one notice naming the uses of a song that stay silent.
  void NameSilent(const std::vector<InstrumentUse>& silent);

  // Loads what a use needs; its route, or nothing when it stays silent.
  std::optional<InstrumentRoute> Load(const InstrumentUse& use, const Source& source) {
    InstrumentRoute route;
    if (source.kind == Source::Kind::Patch) {
      std::shared_ptr<PatchInstrument> instrument = LoadPatch(source, use.drum);
      if (!instrument || patchFontId < 0) return std::nullopt;
      route.fontId = patchFontId;
      route.bank = use.drum ? kDrumBank : use.bank;
      route.program = use.drum ? use.bank : use.program;
      route.fixedPitch = instrument->fixedNote() >= 0;
      route.ignoresNoteOff = use.drum && instrument->ignoresNoteOff();
      (use.drum ? drums : melodic)[{use.bank, use.program}] = std::move(instrument);
      return route;
    }
    route.fontId = SoundFontId(source.path);
    if (route.fontId < 0) return std::nullopt;
    route.bank = source.fontBank;
    route.program = source.fontProgram;
    route.adjustVoices = true;
    route.fastDecay = options.fastDecay;
    if (source.kind == Source::Kind::FontLine) {
      const PatchMapping& line = *source.mapping;
      if (use.drum) {
        route.key = source.fontKey;
      } else if (line.note >= 0) {
        route.key = line.note;
        route.fixedPitch = true;
      }
      route.attenuationCb = AttenuationForAmp(line.amp >= 0 ? line.amp : 100);
      route.pan = options.mono ? -1 : line.pan;
    } else {
      route.attenuationCb = AttenuationForAmp(source.font->amp);
      route.openFilter = !source.font->cutoff;
      route.noResonance = !source.font->resonance;
    }
    return route;
  }
};

InstrumentBank::InstrumentBank(DiagnosticSink diagnostics) : impl_(std::make_unique<Impl>()) {
  impl_->diagnostics = std::move(diagnostics);
}

InstrumentBank::~InstrumentBank() = default;

void InstrumentBank::AddSearchFolder(const std::string& folder) {
  impl_->searchList.AddFront(folder);
}

bool InstrumentBank::ReadConfig(const std::string& path) {
  impl_->reported.clear();
  impl_->fontIndexes.clear();
  impl_->unloadableFonts.clear();
  std::optional<std::string> found = impl_->searchList.Find(path);
  host::FileBytes file;
  if (found) file = ReadConfigFile(*found);
  if (!file.bytes) {
    impl_->Report("cannot read configuration: " + path +
                  (found ? ": " + file.error : std::string(": not found")));
    return false;
  }
  const std::vector<std::uint8_t>& bytes = *file.bytes;
  Impl& impl = *impl_;
  ConfigContext context;
  context.diagnostics = [&impl](const std::string& message) { impl.Report(message); };
  context.addFolder = [&impl](const std::string& folder) { impl.searchList.AddFront(folder); };
  context.openSource =
      [&impl](const std::string& name) -> std::optional<std::pair<std::string, std::string>> {
    std::optional<std::string> sourcePath = impl.searchList.Find(name);
    if (!sourcePath) return std::nullopt;
    host::FileBytes text = ReadConfigFile(*sourcePath);
    if (!text.bytes) return std::nullopt;
    return std::make_pair(std::string(text.bytes->begin(), text.bytes->end()),
                          CanonicalPath(*sourcePath));
  };
  TimidityConfig config;
  ParseTimidityConfig(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                      CanonicalPath(*found), context, config);
  impl_->config = std::move(config);
  // The SoundFonts named by "soundfont" are looked for now, so that a missing
  // one is reported with the configuration rather than with a song.
  for (const SoundFontEntry& entry : impl_->config.soundFonts) {
    std::string fontPath;
    impl_->FontIndex(entry.name, &fontPath);
  }
  return true;
}

void InstrumentBank::SetOptions(const PatchOptions& options) {
  impl_->options = options;
}

void InstrumentBank::SetNotices(DiagnosticSink notices) {
  impl_->notices = std::move(notices);
}

int InstrumentBank::AttachTo(fluid_synth_t* synth) {
  impl_->synth = synth;
  impl_->patchFontId = -1;
  impl_->soundFontIds.clear();
  impl_->routes.clear();
  impl_->ends.Reset(impl_->options.outputRate);
  if (!synth) return -1;
  if (!RemoveVelocityFilterModulator(synth)) {
    impl_->Report("cannot remove FluidSynth's velocity-to-filter modulator");
  }
  const int id = AttachPatchFont(synth, impl_.get());
  if (id < 0) impl_->Report("cannot attach the instrument bank to FluidSynth");
  impl_->patchFontId = id;
  return id;
}

bool InstrumentBank::Impl::LoadOne(const InstrumentUse& use) {
  // A SoundFont that FluidSynth refuses leaves the search; the use is looked
  // up again without it (each turn drops a file, so this ends).
  for (;;) {
    const Source source = Resolve(use);
    if (source.kind == Source::Kind::None) return false;
    if (std::optional<InstrumentRoute> route = Load(use, source)) {
      routes[KeyOf(use)] = *route;
      return true;
    }
    if (!Unloadable(source)) return false;
  }
}

void InstrumentBank::Impl::NameSilent(const std::vector<InstrumentUse>& silent) {
  if (silent.empty()) return;
  std::string line = "no instrument: ";
  for (std::size_t i = 0; i < silent.size(); ++i) {
    line += (i == 0 ? "" : ", ") + DescribeInstrument(silent[i]);
  }
  line += ": these parts stay silent";
  if (notices) {
    notices(line);
  } else {
    Report(line);
  }
}

void InstrumentBank::LoadInstruments(const std::vector<InstrumentUse>& uses) {
  Impl& impl = *impl_;
  std::vector<InstrumentUse> silent;
  for (const InstrumentUse& use : uses) {
    if (use.program < 0 || use.program > 127 || use.bank < 0 || use.bank > 127) continue;
    if (impl.routes.count(KeyOf(use))) continue;
    if (!impl.LoadOne(use)) silent.push_back(use);
  }
  impl.NameSilent(silent);
}

InstrumentRoute InstrumentBank::RouteFor(const InstrumentUse& use) const {
  auto it = impl_->routes.find(KeyOf(use));
  return it != impl_->routes.end() ? it->second : InstrumentRoute{};
}

std::vector<InstrumentUse> InstrumentBank::Unmapped(const std::vector<InstrumentUse>& uses) const {
  std::vector<InstrumentUse> unmapped;
  for (const InstrumentUse& use : uses) {
    if (impl_->Resolve(use).kind == Source::Kind::None) unmapped.push_back(use);
  }
  return unmapped;
}

void InstrumentBank::UnloadInstruments() {
  impl_->routes.clear();
  impl_->melodic.clear();
  impl_->drums.clear();
  impl_->patches.clear();
  impl_->failedPatches.clear();
}

int InstrumentBank::FixedNote(int bank, int program) const {
  if (program < 0 || program > 127) return -1;
  if (const PatchInstrument* instrument = impl_->Melodic(bank, program)) {
    return instrument->fixedNote();
  }
  const PatchMapping* mapping = impl_->config.FindMelodic(bank, program);
  return mapping ? mapping->note : -1;
}

VoiceEnds& InstrumentBank::voiceEnds() {
  return impl_->ends;
}

int InstrumentBank::LoadedPatchCount() const {
  return static_cast<int>(impl_->patches.size());
}

}  // namespace synth
