#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What a SoundFont offers, read from its preset headers without its sample
// data: which presets it has and which keys each of them sounds. The
// instrument bank asks it where a program or drum note can come from before
// FluidSynth loads the file itself.
namespace synth {

struct SoundFontPreset {
  int bank = 0;     // 0..128; 128 holds the drum kits
  int program = 0;  // 0..127
  std::string name;
  std::bitset<128> keys;  // keys that at least one zone plays
};

struct SoundFontIndex {
  std::vector<SoundFontPreset> presets;  // in the file's order

  // The preset of a bank and program, or nullptr.
  const SoundFontPreset* Find(int bank, int program) const;
};

// An index, or a one-line reason why there is none.
struct SoundFontIndexResult {
  std::optional<SoundFontIndex> index;
  std::string error;
};

// Parses the body of a SoundFont 2 "pdta" list (the "phdr", "pbag", "pgen",
// "inst", "ibag" and "igen" sub-chunks; the others are skipped). Every index
// is checked against the records that are there: damaged data gives an error
// or drops the zone, never a read outside `bytes`.
SoundFontIndexResult ParseSoundFontPresets(std::span<const std::uint8_t> pdta);

// Reads the "pdta" list of a SoundFont file (.sf2, or .sf3 with compressed
// samples: the same headers) by walking its RIFF chunks, without reading the
// samples, and parses it.
SoundFontIndexResult ReadSoundFontIndex(const std::string& path);

}  // namespace synth
