/*
 * Checks that ParseSoundFontPresets turns a SoundFont preset-data body into named presets with the
 * set of keys their zones can sound, and that ReadSoundFontIndex reports a reason for files it
 * cannot index. Bytes builds the little-endian chunks, and TwoPresets uses it to make a small
 * two-preset body for the parser and the damage tests. A real General MIDI font is checked too,
 * when one is installed.
 */
#include "synth/sound_font_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace synth {
namespace {

// Tests that need this font skip themselves when it is absent.
constexpr const char* kTimGm6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Chunk writes the id, a 32-bit size and the body, with no pad byte after an odd-sized body.
class Bytes {
 public:
  // Low byte first, so 0x7F00 is written as 00 7F.
  Bytes& U16(int v) {
    data.push_back(static_cast<std::uint8_t>(v & 0xFF));
    data.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    return *this;
  }
  Bytes& U32(std::uint32_t v) {
    return U16(static_cast<int>(v & 0xFFFF)).U16(static_cast<int>(v >> 16));
  }
  Bytes& Name(const std::string& name) {
    // Pads with zero bytes to 20, and cuts longer names at 20.
    for (std::size_t i = 0; i < 20; ++i) data.push_back(i < name.size() ? name[i] : 0);
    return *this;
  }
  Bytes& Chunk(const std::string& id, const Bytes& body) {
    data.insert(data.end(), id.begin(), id.end());
    U32(static_cast<std::uint32_t>(body.data.size()));
    data.insert(data.end(), body.data.begin(), body.data.end());
    return *this;
  }
  std::vector<std::uint8_t> data;
};

// phdr: name, preset, bank, first bag, library, genre, morphology.
void Preset(Bytes& b, const std::string& name, int program, int bank, int bag) {
  // Each record is 38 bytes: a 20-byte name, three 16-bit fields and three 32-bit fields.
  b.Name(name).U16(program).U16(bank).U16(bag).U32(0).U32(0).U32(0);
}

// Two presets over two instruments:
//   "Piano" (0, 0): a global zone with a key range, then one zone playing
//     instrument 0 over every key; instrument 0 has samples for keys 21..108.
//   "Kit" (bank 128, 0): one zone for keys 35..40 playing instrument 1, whose
//     sample zone covers keys 30..38 (so 35..38 sound), and a zone whose
//     instrument index is out of range (dropped).
std::vector<std::uint8_t> TwoPresets() {
  // Bag starts 0, 2 and 4: Piano owns bags 0 and 1, Kit owns bags 2 and 3, and EOP closes the
  // list.
  Bytes phdr;
  Preset(phdr, "Piano", 0, 0, 0);
  Preset(phdr, "Kit", 0, 128, 2);
  Preset(phdr, "EOP", 0, 0, 4);
  Bytes pbag;  // generator index, modulator index
  // Generator starts 0, 1, 2, 4 and 5. A bag's generators run up to the next bag's start, so Kit's
  // first zone holds generators 2 and 3, and its second zone holds generator 4.
  pbag.U16(0).U16(0).U16(1).U16(0).U16(2).U16(0).U16(4).U16(0).U16(5).U16(0);
  Bytes pgen;                        // operator, amount
  // For a key range, the low byte is the lowest key and the high byte the highest, so 0x7F00 means
  // keys 0 through 127.
  pgen.U16(43).U16(0x7F00);          // Piano global zone: keys 0..127
  pgen.U16(41).U16(0);               // Piano: instrument 0
  pgen.U16(43).U16(35 | (40 << 8));  // Kit: keys 35..40
  pgen.U16(41).U16(1);               //      instrument 1
  pgen.U16(41).U16(7);               // Kit: instrument 7 (none)
  pgen.U16(0).U16(0);                // terminal
  Bytes inst;
  inst.Name("piano").U16(0).Name("drum").U16(1).Name("EOI").U16(2);
  Bytes ibag;
  // Instrument 0 gets generators 0 and 1, instrument 1 gets 2 and 3, and the last bag starts at
  // the terminal generator 4.
  ibag.U16(0).U16(0).U16(2).U16(0).U16(4).U16(0);
  Bytes igen;
  igen.U16(43).U16(21 | (108 << 8)).U16(53).U16(0);
  igen.U16(43).U16(30 | (38 << 8)).U16(53).U16(1);
  igen.U16(0).U16(0);
  Bytes pdta;
  pdta.Chunk("phdr", phdr).Chunk("pbag", pbag).Chunk("pmod", Bytes{}).Chunk("pgen", pgen);
  pdta.Chunk("inst", inst).Chunk("ibag", ibag).Chunk("imod", Bytes{}).Chunk("igen", igen);
  // Only the pdta chunks are returned, with no RIFF or LIST wrapper around them.
  return pdta.data;
}

// Lists the keys that are set, in rising order.
std::vector<int> Keys(const SoundFontPreset& preset) {
  std::vector<int> keys;
  for (int key = 0; key < 128; ++key) {
    if (preset.keys.test(static_cast<std::size_t>(key))) keys.push_back(key);
  }
  return keys;
}

TEST(SoundFontIndexTest, PresetsAndTheKeysTheirZonesPlay) {
  SoundFontIndexResult result = ParseSoundFontPresets(TwoPresets());
  ASSERT_TRUE(result.index) << result.error;
  ASSERT_EQ(result.index->presets.size(), 2u);
  const SoundFontPreset* piano = result.index->Find(0, 0);
  ASSERT_NE(piano, nullptr);
  EXPECT_EQ(piano->name, "Piano");
  // 88 keys are 21 through 108. The global range of 0 through 127 does not narrow them.
  EXPECT_EQ(piano->keys.count(), 88u);
  EXPECT_TRUE(piano->keys.test(21) && piano->keys.test(108) && !piano->keys.test(109));
  const SoundFontPreset* kit = result.index->Find(128, 0);
  ASSERT_NE(kit, nullptr);
  // The preset range 35..40 meets the instrument range 30..38, leaving 35..38. The zone for
  // instrument 7 adds no keys.
  EXPECT_EQ(Keys(*kit), (std::vector<int>{35, 36, 37, 38}));
  EXPECT_EQ(result.index->Find(0, 1), nullptr);
}

TEST(SoundFontIndexTest, EveryTruncationAndDamagedIndexIsSafe) {
  const std::vector<std::uint8_t> whole = TwoPresets();
  // Every prefix shorter than the whole, starting with the empty one, must give an index or a
  // reason.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
    SoundFontIndexResult result = ParseSoundFontPresets(cut);
    EXPECT_TRUE(result.index || !result.error.empty()) << size;
  }
  // Bag and generator indices pointing anywhere: every byte set to 0xFF in turn.
  for (std::size_t at = 0; at < whole.size(); ++at) {
    std::vector<std::uint8_t> damaged = whole;
    damaged[at] = 0xFF;
    SoundFontIndexResult result = ParseSoundFontPresets(damaged);
    // Damaged input may still parse, but never into more presets than the two it holds.
    if (result.index) {
      EXPECT_LE(result.index->presets.size(), 2u) << at;
    }
  }
}

TEST(SoundFontIndexTest, FilesThatAreNoSoundFontGiveAReason) {
  const std::string path = std::filesystem::temp_directory_path() / "melodeck-not-a-font.sf2";
  // An empty file, a RIFF header with the sfbk form and nothing after it, and a MIDI-like header.
  for (const std::string& content :
       {std::string(), std::string("RIFF\x04\0\0\0sfbk", 12), std::string("MThd not a font")}) {
    std::ofstream(path, std::ios::binary) << content;
    SoundFontIndexResult result = ReadSoundFontIndex(path);
    EXPECT_FALSE(result.index);
    EXPECT_FALSE(result.error.empty());
  }
  std::filesystem::remove(path);
  // A missing file gives the system's text for that error.
  EXPECT_EQ(ReadSoundFontIndex(path).error, "No such file or directory");
}

TEST(SoundFontIndexTest, TimGm6mbHasEveryGeneralMidiProgramAndDrum) {
  if (!std::filesystem::exists(kTimGm6mb)) GTEST_SKIP() << kTimGm6mb << " is not installed";
  SoundFontIndexResult result = ReadSoundFontIndex(kTimGm6mb);
  ASSERT_TRUE(result.index) << result.error;
  for (int program = 0; program < 128; ++program) {
    const SoundFontPreset* preset = result.index->Find(0, program);
    ASSERT_NE(preset, nullptr) << program;
    EXPECT_GT(preset->keys.count(), 0u) << program;
  }
  const SoundFontPreset* kit = result.index->Find(128, 0);
  ASSERT_NE(kit, nullptr);
  // Keys 35 through 81 are the General MIDI percussion map.
  for (int key = 35; key <= 81; ++key) EXPECT_TRUE(kit->keys.test(key)) << key;
}

}  // namespace
}  // namespace synth
