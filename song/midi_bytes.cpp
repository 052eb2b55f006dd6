/*
 * Steps a source through a RIFF RMID wrapper, chunk by chunk, to the body of its "data" chunk.
 */
#include "song/midi_bytes.h"

namespace song {

RmidEntry EnterRmidData(ByteSource& source, std::uint32_t* dataLength) {
  auto next = [&source] { return source.ReadByte(); };
  std::uint32_t riffLength = 0;
  char form[4];
  if (!ReadFixed(next, 4, ByteOrder::LittleEndian, riffLength) || !ReadChunkName(next, form) ||
      std::memcmp(form, "RMID", 4) != 0) {
    return RmidEntry::NotRmid;
  }
  for (;;) {
    ChunkHeader chunk;
    if (!ReadChunkHeader(next, ByteOrder::LittleEndian, chunk)) return RmidEntry::NoDataChunk;
    if (chunk.Is("data")) {
      if (dataLength != nullptr) *dataLength = chunk.length;
      return RmidEntry::Entered;
    }
    // RIFF bodies are padded to an even length: a 5-byte chunk takes 6 bytes, and 64 bits keep
    // 0xFFFFFFFF plus one from wrapping.
    const std::uint64_t padded = std::uint64_t{chunk.length} + (chunk.length & 1);
    if (source.Skip(padded) < padded) return RmidEntry::NoDataChunk;
  }
}

}  // namespace song
