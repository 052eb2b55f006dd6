#include "synth/patch_font.h"

#include <fluidsynth.h>

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "synth/patch_instrument.h"

namespace synth {

namespace {

// The name the font is loaded under; the loader answers no other.
constexpr const char* kFontName = "melodeck:gus-patches";
constexpr int kDrumBank = 128;

struct PresetInfo {
  const InstrumentSource* source = nullptr;
  int bank = 0;     // melodic bank, or kDrumBank
  int program = 0;  // melodic program, or the drum set
  std::string name;
};

struct FontData {
  const InstrumentSource* source = nullptr;
  std::map<long, fluid_preset_t*> presets;
  std::map<long, std::unique_ptr<PresetInfo>> infos;
};

const char* PresetName(fluid_preset_t* preset) {
  auto* info = static_cast<PresetInfo*>(fluid_preset_get_data(preset));
  return info->name.c_str();
}

int PresetBank(fluid_preset_t* preset) {
  return static_cast<PresetInfo*>(fluid_preset_get_data(preset))->bank;
}

int PresetProgram(fluid_preset_t* preset) {
  return static_cast<PresetInfo*>(fluid_preset_get_data(preset))->program;
}

// Presets are freed with their font.
void PresetFree(fluid_preset_t*) {}

// FluidSynth renders in blocks of this many frames; a voice starts at a block.
constexpr unsigned kBlockFrames = 64;

// Output frames between the note's due frame and the block at which
// FluidSynth will start its voice: rendering up to the due frame rendered
// the whole block it falls in. 0 when the note is due on a block or its
// frame is unknown.
unsigned LateFrames(const InstrumentSource& source) {
  const std::int64_t due = source.NoteFrame();
  if (due < 0) return 0;
  return static_cast<unsigned>((kBlockFrames - due % kBlockFrames) % kBlockFrames);
}

// The channel's pitch bend in cents.
double BendCents(fluid_synth_t* synth, int channel) {
  int bend = 8192, range = 2;
  fluid_synth_get_pitch_bend(synth, channel, &bend);
  fluid_synth_get_pitch_wheel_sens(synth, channel, &range);
  return (bend - 8192) / 8192.0 * range * 100.0;
}

// Starts the voice where a voice started on time would be now.
void StartLate(fluid_voice_t* voice, const PatchInstrument::Voice& entry, unsigned late,
               fluid_synth_t* synth, int channel, int key, double outputRate) {
  // An offset from the stored buffer's first frame, past its guard frames.
  const std::uint32_t frame =
      entry.firstFrame + entry.FrameAfter(late, key, BendCents(synth, channel), outputRate);
  fluid_voice_gen_set(voice, GEN_STARTADDRCOARSEOFS, static_cast<float>(frame / 32768));
  fluid_voice_gen_set(voice, GEN_STARTADDROFS, static_cast<float>(frame % 32768));
}

int PresetNoteOn(fluid_preset_t* preset, fluid_synth_t* synth, int channel, int key, int velocity) {
  auto* info = static_cast<PresetInfo*>(fluid_preset_get_data(preset));
  if (key < 0 || key > 127) return FLUID_OK;
  const PatchInstrument* instrument = info->bank == kDrumBank
                                          ? info->source->Drum(info->program, key)
                                          : info->source->Melodic(info->bank, info->program);
  if (!instrument) return FLUID_OK;  // not loaded: silent
  const PatchInstrument::Voice& entry = instrument->VoiceForKey(key);
  fluid_voice_t* voice = fluid_synth_alloc_voice(synth, entry.sample, channel, key, velocity);
  if (!voice) return FLUID_FAILED;
  for (const auto& [generator, value] : entry.generators) {
    fluid_voice_gen_set(voice, generator, value);
  }
  if (const unsigned late = LateFrames(*info->source); late > 0) {
    StartLate(voice, entry, late, synth, channel, key, info->source->OutputRate());
  }
  fluid_synth_start_voice(synth, voice);
  // Called from FluidSynth's C frames, which no exception may cross: a voice
  // whose end cannot be tracked (memory ran out) plays on until its release.
  try {
    info->source->VoiceStarted(voice, entry.end);
  } catch (...) {
  }
  return FLUID_OK;
}

const char* FontName(fluid_sfont_t*) {
  return kFontName;
}

// A preset made on first use and kept with the font. Its slots in the font's
// maps are taken first, so that nothing FluidSynth made is lost when taking
// them fails.
fluid_preset_t* NewPreset(fluid_sfont_t* font, FontData& data, int bank, int program) {
  const long key = static_cast<long>(bank) * 128 + program;
  auto info = std::make_unique<PresetInfo>();
  info->source = data.source;
  info->bank = bank;
  info->program = program;
  info->name = (bank == kDrumBank ? "drum set " : "bank " + std::to_string(bank) + " program ") +
               std::to_string(program);
  std::unique_ptr<PresetInfo>& infoSlot = data.infos[key];
  fluid_preset_t*& presetSlot = data.presets[key];
  fluid_preset_t* preset =
      new_fluid_preset(font, PresetName, PresetBank, PresetProgram, PresetNoteOn, PresetFree);
  if (!preset) {
    data.presets.erase(key);
    return nullptr;
  }
  fluid_preset_set_data(preset, info.get());
  infoSlot = std::move(info);
  presetSlot = preset;
  return preset;
}

fluid_preset_t* FontGetPreset(fluid_sfont_t* font, int bank, int program) {
  if (bank < 0 || program < 0 || program > 127) return nullptr;
  auto* data = static_cast<FontData*>(fluid_sfont_get_data(font));
  auto found = data->presets.find(static_cast<long>(bank) * 128 + program);
  if (found != data->presets.end()) return found->second;
  // No exception may cross FluidSynth's C frames: a preset that cannot be
  // made (memory ran out) is no preset, and the instrument stays silent.
  try {
    return NewPreset(font, *data, bank, program);
  } catch (...) {
    return nullptr;
  }
}

void FontIterationStart(fluid_sfont_t*) {}

fluid_preset_t* FontIterationNext(fluid_sfont_t*) {
  return nullptr;
}

int FontFree(fluid_sfont_t* font) {
  auto* data = static_cast<FontData*>(fluid_sfont_get_data(font));
  for (auto& [key, preset] : data->presets) delete_fluid_preset(preset);
  delete data;
  delete_fluid_sfont(font);
  return 0;
}

fluid_sfont_t* LoaderLoad(fluid_sfloader_t* loader, const char* filename) {
  if (!filename || std::strcmp(filename, kFontName) != 0) return nullptr;  // a real SoundFont
  // Called from FluidSynth's C frames: a font that cannot be made is none.
  std::unique_ptr<FontData> data(new (std::nothrow) FontData());
  if (!data) return nullptr;
  data->source = static_cast<const InstrumentSource*>(fluid_sfloader_get_data(loader));
  fluid_sfont_t* font =
      new_fluid_sfont(FontName, FontGetPreset, FontIterationStart, FontIterationNext, FontFree);
  if (!font) return nullptr;
  fluid_sfont_set_data(font, data.release());
  return font;
}

}  // namespace

int AttachPatchFont(fluid_synth_t* synth, const InstrumentSource* source) {
  if (!synth || !source) return -1;
  fluid_sfloader_t* loader = new_fluid_sfloader(LoaderLoad, delete_fluid_sfloader);
  if (!loader) return -1;
  fluid_sfloader_set_data(loader, const_cast<InstrumentSource*>(source));
  fluid_synth_add_sfloader(synth, loader);
  const int id = fluid_synth_sfload(synth, kFontName, 1);
  return id >= 0 ? id : -1;
}

bool RemoveVelocityFilterModulator(fluid_synth_t* synth) {
  // SoundFont 2.01 default modulator 8.4.2: note-on velocity (negative,
  // linear) to initial filter cutoff, -2400 cents, gated by velocity as a
  // switch, as FluidSynth defines it.
  fluid_mod_t* mod = new_fluid_mod();
  if (!mod) return false;
  fluid_mod_set_source1(mod, FLUID_MOD_VELOCITY,
                        FLUID_MOD_GC | FLUID_MOD_LINEAR | FLUID_MOD_UNIPOLAR | FLUID_MOD_NEGATIVE);
  fluid_mod_set_source2(mod, FLUID_MOD_VELOCITY,
                        FLUID_MOD_GC | FLUID_MOD_SWITCH | FLUID_MOD_UNIPOLAR | FLUID_MOD_POSITIVE);
  fluid_mod_set_dest(mod, GEN_FILTERFC);
  fluid_mod_set_amount(mod, -2400);
  const bool removed = fluid_synth_remove_default_mod(synth, mod) == FLUID_OK;
  delete_fluid_mod(mod);
  return removed;
}

}  // namespace synth
