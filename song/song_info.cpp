#include "song/song_info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/code_page.h"
#include "host/regular_file.h"
#include "song/byte_source.h"
#include "song/midi_bytes.h"

namespace song {
namespace {

// Limits of the scan.
constexpr std::size_t kMaxLines = 9;
constexpr std::size_t kMaxNameBytes = 79;      // track names and markers are cut here
constexpr std::size_t kMaxLineChars = 256;     // one converted text
constexpr std::size_t kSkipLength = 511;       // texts this long or longer are stepped over
constexpr std::size_t kResultCapacity = 1023;  // characters, the terminator not included

// Byte-offset readers over the image. Offsets are 64-bit so that a chunk length
// of up to 2^32-1 or a long variable-length quantity added to an offset can
// never wrap; every read at or beyond the image size fails or yields 0.
class Image {
 public:
  explicit Image(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint64_t size() const { return bytes_.size(); }

  bool Has(std::uint64_t offset, std::uint64_t count) const {
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }

  std::uint8_t Byte(std::uint64_t offset) const {
    return offset < bytes_.size() ? bytes_[offset] : 0;
  }

  std::uint32_t Word16(std::uint64_t offset) const {
    if (!Has(offset, 2)) return 0;
    return (std::uint32_t{bytes_[offset]} << 8) | bytes_[offset + 1];
  }

  std::uint32_t Word32(std::uint64_t offset) const {
    if (!Has(offset, 4)) return 0;
    return (std::uint32_t{bytes_[offset]} << 24) | (std::uint32_t{bytes_[offset + 1]} << 16) |
           (std::uint32_t{bytes_[offset + 2]} << 8) | bytes_[offset + 3];
  }

  bool IsTag(std::uint64_t offset, const char* tag) const {
    return Has(offset, 4) && std::memcmp(bytes_.data() + offset, tag, 4) == 0;
  }

  // A MIDI variable-length quantity at offset; count receives the bytes it
  // occupies. A byte beyond the image reads as 0 and so ends the quantity.
  std::uint64_t VarLength(std::uint64_t offset, std::uint64_t& count) const {
    const song::VarLength number = ReadVarLength([&] { return int{Byte(offset++)}; });
    count = number.bytes;
    return number.value;
  }

  std::string_view Text(std::uint64_t offset, std::uint64_t length) const {
    return {reinterpret_cast<const char*>(bytes_.data() + offset), length};
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Appends one line and its line feed when both fit in the result; a line that
// does not fit is dropped whole, so the result never holds half a title. A
// line break inside the text becomes a space: the receiver splits the result
// at line feeds, and one text is one line.
bool AppendLine(std::u16string& result, std::string_view narrow, const TextDecoder& decode) {
  std::u16string line = decode ? decode(narrow.substr(0, kMaxLineChars))
                               : host::Cp1252ToUtf16(narrow.substr(0, kMaxLineChars));
  if (line.size() > kMaxLineChars) line.resize(kMaxLineChars);
  std::replace_if(
      line.begin(), line.end(), [](char16_t c) { return c == u'\n' || c == u'\r'; }, u' ');
  if (result.size() + line.size() + 1 > kResultCapacity) return false;
  result += line;
  result += u'\n';
  return true;
}

// The Standard MIDI File inside a RIFF RMID image: the body of its "data"
// chunk, as much of it as the image holds. The image itself otherwise.
std::span<const std::uint8_t> MidiPart(std::span<const std::uint8_t> bytes) {
  if (!Image(bytes).IsTag(0, "RIFF")) return bytes;
  ByteSource riff = ByteSource::FromMemory(bytes);
  riff.Skip(4);
  switch (EnterRmidData(riff)) {
    case RmidEntry::Entered:
      return bytes.subspan(riff.Position());
    case RmidEntry::NotRmid:
      return bytes;
    case RmidEntry::NoDataChunk:
      break;
  }
  return {};
}

}  // namespace

host::Result<std::vector<std::uint8_t>> ReadSongImage(const std::string& path) {
  host::RegularFile file(path);
  auto image = file.ok() ? file.Read(kSongInfoImageSize) : std::nullopt;
  if (!image) return host::Error{file.error()};
  return std::move(*image);
}

std::optional<std::u16string> ScanSongInfo(std::span<const std::uint8_t> bytes) {
  return ScanSongInfo(bytes, TextDecoder());
}

std::optional<std::u16string> ScanSongInfo(std::span<const std::uint8_t> bytes,
                                           const TextDecoder& decode) {
  Image image(MidiPart(bytes));
  if (!image.IsTag(0, "MThd") && !image.IsTag(0, "MTrk")) return std::nullopt;

  std::u16string result;
  std::size_t lines = 0;
  std::uint64_t chunkStart = 0;
  std::uint64_t chunkLength = 0;
  // Every turn moves p at least 8 bytes further than the previous chunk start,
  // so the walk ends within size / 8 turns.
  for (;;) {
    std::uint64_t p = chunkStart + chunkLength;
    if (p > image.size()) break;
    if (!image.IsTag(p, "MThd") && !image.IsTag(p, "MTrk")) break;
    p += 4;
    if (p > image.size()) break;
    chunkLength = image.Word32(p);
    p += 4;
    chunkStart = p;
    if (p > image.size()) break;

    // Only a chunk that opens with a meta event at delta time 0 is looked at;
    // this also passes over the header chunk's format field.
    std::uint32_t opening = image.Word16(p);
    p += 2;
    if (opening != 0x00FF) continue;

    bool walkEnded = false;
    std::uint8_t status = 0xFF;
    while (status == 0xFF) {
      std::uint8_t type = image.Byte(p);
      p += 1;
      std::uint64_t count = 0;
      std::uint64_t length = image.VarLength(p, count);
      p += count;
      if (length >= kSkipLength) {
        p += length;
      } else {
        // A text that runs past the image cannot be read: the walk ends here
        // and adds nothing of it.
        if (!image.Has(p, length)) {
          walkEnded = true;
          break;
        }
        std::string_view text = image.Text(p, length);
        text = text.substr(0, text.find('\0'));  // the text is a C string
        p += length;
        if (lines < kMaxLines) {
          if (type == 0x03 || type == 0x06) {
            if (AppendLine(result, text.substr(0, kMaxNameBytes), decode)) ++lines;
          } else if (type == 0x01 && text.size() >= 2 && text[0] == '@' && text[1] == 'T') {
            if (AppendLine(result, text.substr(2), decode)) ++lines;
          }
        }
      }
      image.VarLength(p, count);  // the next event's delta time
      p += count;
      status = image.Byte(p);
      p += 1;
    }
    if (walkEnded) break;
  }
  return result;
}

}  // namespace song
