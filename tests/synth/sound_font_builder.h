#pragma once

// Writes small playable SoundFont 2 files for tests: one 16-bit sample, and
// presets of one instrument with one zone each, given as generator
// (operator, amount) pairs (SoundFont 2.04, section 8.1.2). The zone plays
// every key, loops the whole sample, and has the sample's root at key 69.

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace synth::test {

struct FontPreset {
  int bank = 0;
  int program = 0;
  std::vector<std::pair<int, int>> generators;  // instrument zone generators
};

class RiffBytes {
 public:
  RiffBytes& U8(int v) {
    data.push_back(static_cast<std::uint8_t>(v & 0xFF));
    return *this;
  }
  RiffBytes& U16(int v) { return U8(v).U8(v >> 8); }
  RiffBytes& U32(std::uint32_t v) {
    return U16(static_cast<int>(v & 0xFFFF)).U16(static_cast<int>(v >> 16));
  }
  RiffBytes& Name(const std::string& name) {
    for (std::size_t i = 0; i < 20; ++i) U8(i < name.size() ? name[i] : 0);
    return *this;
  }
  RiffBytes& Text(const std::string& text) {
    for (char c : text) U8(c);
    return *this;
  }
  RiffBytes& Chunk(const std::string& id, const RiffBytes& body) {
    Text(id).U32(static_cast<std::uint32_t>(body.data.size()));
    data.insert(data.end(), body.data.begin(), body.data.end());
    if (body.data.size() & 1) U8(0);
    return *this;
  }
  RiffBytes& List(const std::string& kind, const RiffBytes& body) {
    RiffBytes list;
    list.Text(kind);
    list.data.insert(list.data.end(), body.data.begin(), body.data.end());
    return Chunk("LIST", list);
  }
  std::vector<std::uint8_t> data;
};

// A whole SoundFont file: `frames` at `rate` Hz, looped whole, root key 69.
inline std::vector<std::uint8_t> BuildSoundFont(const std::vector<int>& frames, int rate,
                                                const std::vector<FontPreset>& presets) {
  RiffBytes smpl;
  for (int v : frames) smpl.U16(v);
  for (int i = 0; i < 46; ++i) smpl.U16(0);  // the zero frames the format asks for after a sample
  const auto length = static_cast<std::uint32_t>(frames.size());
  RiffBytes shdr;
  shdr.Name("sample").U32(0).U32(length).U32(0).U32(length).U32(static_cast<std::uint32_t>(rate));
  shdr.U8(69).U8(0).U16(0).U16(1);  // root key, correction, link, mono
  shdr.Name("EOS").U32(0).U32(0).U32(0).U32(0).U32(0).U8(0).U8(0).U16(0).U16(0);

  RiffBytes phdr, pbag, pgen, inst, ibag, igen;
  int index = 0;
  for (const FontPreset& preset : presets) {
    phdr.Name("preset").U16(preset.program).U16(preset.bank).U16(index).U32(0).U32(0).U32(0);
    pbag.U16(index).U16(0);
    pgen.U16(41).U16(index);  // its instrument
    inst.Name("instrument").U16(index);
    ibag.U16(static_cast<int>(igen.data.size() / 4)).U16(0);
    igen.U16(54).U16(1);  // loops
    for (auto [op, amount] : preset.generators) igen.U16(op).U16(amount);
    igen.U16(53).U16(0);  // the sample, last
    ++index;
  }
  phdr.Name("EOP").U16(0).U16(0).U16(index).U32(0).U32(0).U32(0);
  pbag.U16(index).U16(0);
  pgen.U16(0).U16(0);
  inst.Name("EOI").U16(index);
  ibag.U16(static_cast<int>(igen.data.size() / 4)).U16(0);
  igen.U16(0).U16(0);
  RiffBytes mod;
  for (int i = 0; i < 10; ++i) mod.U8(0);

  RiffBytes info, ifil, isng, inam, sdta, pdta;
  ifil.U16(2).U16(1);
  isng.Text(std::string("EMU8000\0", 8));
  inam.Text(std::string("test\0\0", 6));
  info.Chunk("ifil", ifil).Chunk("isng", isng).Chunk("INAM", inam);
  sdta.Chunk("smpl", smpl);
  pdta.Chunk("phdr", phdr).Chunk("pbag", pbag).Chunk("pmod", mod).Chunk("pgen", pgen);
  pdta.Chunk("inst", inst).Chunk("ibag", ibag).Chunk("imod", mod).Chunk("igen", igen);
  pdta.Chunk("shdr", shdr);
  RiffBytes body;
  body.Text("sfbk").List("INFO", info).List("sdta", sdta).List("pdta", pdta);
  RiffBytes file;
  return file.Chunk("RIFF", body).data;
}

// A sine of `period` frames, `frames` long.
inline std::vector<int> SineFrames(std::size_t frames, double period, double amplitude) {
  std::vector<int> values(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    values[i] = static_cast<int>(std::lround(amplitude * std::sin(2 * M_PI * i / period)));
  }
  return values;
}

}  // namespace synth::test
