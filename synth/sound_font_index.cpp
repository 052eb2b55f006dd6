#include "synth/sound_font_index.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/little_endian.h"
#include "host/regular_file.h"

namespace synth {

namespace {

// SoundFont 2.04, section 8.1.2: the generators that matter here.
constexpr std::uint16_t kGenKeyRange = 43;
constexpr std::uint16_t kGenInstrument = 41;
constexpr std::uint16_t kGenSampleId = 53;

// Record sizes of the sub-chunks, section 7.
constexpr std::size_t kPhdrSize = 38;
constexpr std::size_t kBagSize = 4;
constexpr std::size_t kGenSize = 4;
constexpr std::size_t kInstSize = 22;

// The largest "pdta" list read: real fonts have a few hundred kilobytes.
constexpr std::uint32_t kMaxPdtaBytes = 64u << 20;

std::uint16_t U16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(host::ReadLittleEndian({p, 2}, 0, 2));
}

std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(host::ReadLittleEndian({p, 4}, 0, 4));
}

struct Chunks {
  std::span<const std::uint8_t> phdr, pbag, pgen, inst, ibag, igen;
};

struct Generator {
  std::uint16_t op;
  std::uint16_t amount;
};

// A zone's generators as read, and its key range (the whole keyboard when it
// has none).
struct Zone {
  bool hasLink = false;  // instrument (preset zone) or sample (instrument zone)
  std::uint16_t link = 0;
  int lowKey = 0;
  int highKey = 127;
};

// The zones of record `index` of a header list whose records point into a bag
// list, which points into a generator list. `linkOp` names the generator that
// makes a zone local. Zones with indices out of order or out of range are
// dropped.
std::vector<Zone> ZonesOf(std::span<const std::uint8_t> headers, std::size_t headerSize,
                          std::size_t bagField, std::size_t index,
                          std::span<const std::uint8_t> bags, std::span<const std::uint8_t> gens,
                          std::uint16_t linkOp) {
  std::vector<Zone> zones;
  const std::size_t headerCount = headers.size() / headerSize;
  if (index + 1 >= headerCount) return zones;
  const std::size_t firstBag = U16(&headers[index * headerSize + bagField]);
  const std::size_t endBag = U16(&headers[(index + 1) * headerSize + bagField]);
  const std::size_t bagCount = bags.size() / kBagSize;
  const std::size_t genCount = gens.size() / kGenSize;
  for (std::size_t bag = firstBag; bag < endBag && bag + 1 < bagCount; ++bag) {
    const std::size_t firstGen = U16(&bags[bag * kBagSize]);
    const std::size_t endGen = U16(&bags[(bag + 1) * kBagSize]);
    Zone zone;
    for (std::size_t g = firstGen; g < endGen && g < genCount; ++g) {
      const Generator gen{U16(&gens[g * kGenSize]), U16(&gens[g * kGenSize + 2])};
      if (gen.op == kGenKeyRange) {
        zone.lowKey = gen.amount & 0xFF;
        zone.highKey = gen.amount >> 8;
      } else if (gen.op == linkOp) {
        zone.hasLink = true;
        zone.link = gen.amount;
        break;  // the link generator comes last in a zone
      }
    }
    zones.push_back(zone);
  }
  return zones;
}

std::bitset<128> KeyRange(int low, int high) {
  std::bitset<128> keys;
  for (int key = std::max(low, 0); key <= std::min(high, 127); ++key) keys.set(key);
  return keys;
}

// Keys that the instrument's local zones play.
std::bitset<128> InstrumentKeys(const Chunks& chunks, std::size_t instrument) {
  std::bitset<128> keys;
  for (const Zone& zone :
       ZonesOf(chunks.inst, kInstSize, 20, instrument, chunks.ibag, chunks.igen, kGenSampleId)) {
    if (zone.hasLink) keys |= KeyRange(zone.lowKey, zone.highKey);
  }
  return keys;
}

std::string RecordName(const std::uint8_t* p) {
  std::size_t length = 0;
  while (length < 20 && p[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(p), length);
}

}  // namespace

const SoundFontPreset* SoundFontIndex::Find(int bank, int program) const {
  for (const SoundFontPreset& preset : presets) {
    if (preset.bank == bank && preset.program == program) return &preset;
  }
  return nullptr;
}

SoundFontIndexResult ParseSoundFontPresets(std::span<const std::uint8_t> pdta) {
  SoundFontIndexResult result;
  Chunks chunks;
  std::size_t at = 0;
  while (at + 8 <= pdta.size()) {
    const std::uint32_t size = U32(&pdta[at + 4]);
    if (size > pdta.size() - at - 8) {
      result.error = "sub-chunk runs past the end of the preset data";
      return result;
    }
    const std::span<const std::uint8_t> body = pdta.subspan(at + 8, size);
    const std::string id(reinterpret_cast<const char*>(&pdta[at]), 4);
    if (id == "phdr") chunks.phdr = body;
    if (id == "pbag") chunks.pbag = body;
    if (id == "pgen") chunks.pgen = body;
    if (id == "inst") chunks.inst = body;
    if (id == "ibag") chunks.ibag = body;
    if (id == "igen") chunks.igen = body;
    at += 8 + size + (size & 1);
  }
  if (chunks.phdr.size() < 2 * kPhdrSize || chunks.inst.size() < 2 * kInstSize) {
    result.error = "no preset or instrument headers";
    return result;
  }
  SoundFontIndex index;
  const std::size_t presetCount = chunks.phdr.size() / kPhdrSize - 1;  // last: end marker
  for (std::size_t p = 0; p < presetCount; ++p) {
    const std::uint8_t* header = &chunks.phdr[p * kPhdrSize];
    SoundFontPreset preset;
    preset.name = RecordName(header);
    preset.program = U16(header + 20);
    preset.bank = U16(header + 22);
    if (preset.program > 127 || preset.bank > 128) continue;
    const std::size_t instrumentCount = chunks.inst.size() / kInstSize - 1;
    for (const Zone& zone :
         ZonesOf(chunks.phdr, kPhdrSize, 24, p, chunks.pbag, chunks.pgen, kGenInstrument)) {
      if (!zone.hasLink || zone.link >= instrumentCount) continue;
      preset.keys |= KeyRange(zone.lowKey, zone.highKey) & InstrumentKeys(chunks, zone.link);
    }
    index.presets.push_back(std::move(preset));
  }
  result.index = std::move(index);
  return result;
}

SoundFontIndexResult ReadSoundFontIndex(const std::string& path) {
  SoundFontIndexResult result;
  // A regular file only: FluidSynth, which loads the font later by its name,
  // would wait for ever on a FIFO.
  host::RegularFile regular(path);
  if (!regular.ok()) {
    result.error = regular.error();
    return result;
  }
  const std::uint64_t fileSize = regular.size();
  const int fd = regular.Release();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(fd, "rb"), &std::fclose);
  if (!file) {
    result.error = std::strerror(errno);
    ::close(fd);
    return result;
  }
  std::array<std::uint8_t, 12> riff{};
  if (std::fread(riff.data(), 1, riff.size(), file.get()) != riff.size() ||
      std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "sfbk", 4) != 0) {
    result.error = "not a SoundFont (no RIFF sfbk header)";
    return result;
  }
  // Top-level chunks: LIST INFO, LIST sdta, LIST pdta, in any order.
  for (;;) {
    std::array<std::uint8_t, 12> head{};
    const std::size_t got = std::fread(head.data(), 1, head.size(), file.get());
    if (got < 8) break;
    const std::uint32_t size = U32(head.data() + 4);
    const bool list = std::memcmp(head.data(), "LIST", 4) == 0 && got == 12 && size >= 4;
    if (list && std::memcmp(head.data() + 8, "pdta", 4) == 0) {
      if (size - 4 > kMaxPdtaBytes) {
        result.error = "preset data too large";
        return result;
      }
      // A size past the end of the file is not believed (nor allocated).
      const long at = std::ftell(file.get());
      if (at < 0 || size - 4 > fileSize - std::min<std::uint64_t>(fileSize, at)) {
        result.error = "file ends inside the preset data";
        return result;
      }
      std::vector<std::uint8_t> pdta(size - 4);
      if (std::fread(pdta.data(), 1, pdta.size(), file.get()) != pdta.size()) {
        result.error = "file ends inside the preset data";
        return result;
      }
      return ParseSoundFontPresets(pdta);
    }
    // Past this chunk: its body (the 4 bytes read beyond the header count
    // towards it) and the pad byte of an odd size.
    const long skip = static_cast<long>(size) + (size & 1) - static_cast<long>(got - 8);
    if (std::fseek(file.get(), skip, SEEK_CUR) != 0) break;
  }
  result.error = "no preset data (pdta) found";
  return result;
}

}  // namespace synth
