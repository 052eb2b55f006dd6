#include "synth/instrument_bank.h"

#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "synth/gus_patch.h"
#include "synth/patch_font.h"
#include "synth/patch_instrument.h"
#include "synth/timidity_config.h"

namespace synth {

namespace {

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

}  // namespace

struct InstrumentBank::Impl final : InstrumentSource {
  DiagnosticSink diagnostics;
  PatchSearchList searchList;
  TimidityConfig config;
  PatchOptions options;

  // Loaded patches by PatchKey, and the instruments each use plays.
  std::map<std::string, std::shared_ptr<PatchInstrument>> patches;
  std::set<std::string> failedPatches;
  std::map<std::pair<int, int>, std::shared_ptr<PatchInstrument>> melodic;
  std::map<std::pair<int, int>, std::shared_ptr<PatchInstrument>> drums;
  std::set<std::string> reported;  // diagnostics already given since the last ReadConfig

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

  const PatchInstrument* Drum(int drumset, int key) const override {
    for (int set : {drumset, 0}) {
      auto it = drums.find({set, key});
      if (it != drums.end()) return it->second.get();
    }
    return nullptr;
  }

  std::shared_ptr<PatchInstrument> Load(const PatchMapping& mapping, bool drum) {
    std::optional<std::string> path = searchList.FindPatch(mapping.name);
    if (!path) {
      Report("cannot find patch \"" + mapping.name + "\"");
      return nullptr;
    }
    const std::string key = PatchKey(*path, mapping, drum);
    if (auto it = patches.find(key); it != patches.end()) return it->second;
    if (failedPatches.count(key)) return nullptr;

    std::string error;
    std::shared_ptr<PatchInstrument> instrument;
    if (std::optional<std::vector<std::uint8_t>> bytes = ReadWholeFile(*path)) {
      GusPatchResult parsed = ParseGusPatch(*bytes);
      if (parsed.patch) {
        instrument = PatchInstrument::Build(*parsed.patch, mapping, drum, options, &error);
      } else {
        error = parsed.error;
      }
    } else {
      error = "cannot read the file";
    }
    if (!instrument) {
      failedPatches.insert(key);
      Report("cannot load patch " + *path + ": " + error);
      return nullptr;
    }
    patches[key] = instrument;
    return instrument;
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
  std::optional<std::string> found = impl_->searchList.Find(path);
  std::optional<std::vector<std::uint8_t>> bytes;
  if (found) bytes = ReadWholeFile(*found);
  if (!bytes) {
    impl_->Report("cannot read configuration " + path);
    return false;
  }
  Impl& impl = *impl_;
  ConfigContext context;
  context.diagnostics = [&impl](const std::string& message) { impl.Report(message); };
  context.addFolder = [&impl](const std::string& folder) { impl.searchList.AddFront(folder); };
  context.openSource =
      [&impl](const std::string& name) -> std::optional<std::pair<std::string, std::string>> {
    std::optional<std::string> sourcePath = impl.searchList.Find(name);
    if (!sourcePath) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> text = ReadWholeFile(*sourcePath);
    if (!text) return std::nullopt;
    return std::make_pair(std::string(text->begin(), text->end()), CanonicalPath(*sourcePath));
  };
  TimidityConfig config;
  ParseTimidityConfig(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                      CanonicalPath(*found), context, config);
  impl_->config = std::move(config);
  return true;
}

void InstrumentBank::SetOptions(const PatchOptions& options) {
  impl_->options = options;
}

int InstrumentBank::AttachTo(fluid_synth_t* synth) {
  if (!synth) return -1;
  if (!RemoveVelocityFilterModulator(synth)) {
    impl_->Report("cannot remove FluidSynth's velocity-to-filter modulator");
  }
  const int id = AttachPatchFont(synth, impl_.get());
  if (id < 0) impl_->Report("cannot attach the instrument bank to FluidSynth");
  return id;
}

void InstrumentBank::LoadInstruments(const std::vector<InstrumentUse>& uses) {
  Impl& impl = *impl_;
  for (const InstrumentUse& use : uses) {
    if (use.program < 0 || use.program > 127) continue;
    const std::pair<int, int> key{use.bank, use.program};
    auto& table = use.drum ? impl.drums : impl.melodic;
    if (table.count(key)) continue;
    const PatchMapping* mapping = use.drum ? impl.config.FindDrum(use.bank, use.program)
                                           : impl.config.FindMelodic(use.bank, use.program);
    if (!mapping) {
      impl.Report(use.drum ? "no patch mapped for drum set " + std::to_string(use.bank) + " note " +
                                 std::to_string(use.program)
                           : "no patch mapped for bank " + std::to_string(use.bank) + " program " +
                                 std::to_string(use.program));
      continue;
    }
    if (std::shared_ptr<PatchInstrument> instrument = impl.Load(*mapping, use.drum)) {
      table[key] = std::move(instrument);
    }
  }
}

void InstrumentBank::UnloadInstruments() {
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

int InstrumentBank::LoadedPatchCount() const {
  return static_cast<int>(impl_->patches.size());
}

}  // namespace synth
