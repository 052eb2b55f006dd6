/*
 * Decodes and encodes the catalogue's copy-data answers. DecodeCatalogueAnswer picks a decoder by
 * the kind word. Every song decoder passes its path through CheckedPath and wraps it with
 * SongAnswer, and kind 3 also checks its singer through CheckedSinger, so the header's limits are
 * applied in one place. EncodeCatalogueAnswer works the other way, choosing the kind from whether
 * a singer is given and whether the path passes the strict IsValidUtf8 check.
 */
#include "host/copy_data_path.h"

#include <algorithm>

#include "host/code_page.h"

namespace host {
namespace {

// Size of the little-endian path length that opens a kind-3 payload.
constexpr std::size_t kLengthBytes = 4;

bool HasNul(std::span<const std::uint8_t> bytes) {
  return std::find(bytes.begin(), bytes.end(), std::uint8_t{0}) != bytes.end();
}

Result<std::string> CheckedPath(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return Error{"the answer holds an empty path"};
  if (bytes.size() > kMaxPathBytes)
    return Error{"the answer's path is longer than " + std::to_string(kMaxPathBytes) + " bytes"};
  if (HasNul(bytes)) return Error{"the answer's path holds a NUL byte"};
  return std::string(bytes.begin(), bytes.end());
}

Result<std::string> CheckedSinger(std::span<const std::uint8_t> bytes) {
  const std::string name(bytes.begin(), bytes.end());
  if (name.empty()) return Error{"the answer names no singer"};
  if (name.size() > kMaxSingerBytes)
    return Error{"the answer's singer is longer than " + std::to_string(kMaxSingerBytes) +
                 " bytes"};
  if (!IsValidUtf8(name)) return Error{"the answer's singer is not UTF-8"};
  if (std::any_of(name.begin(), name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return Error{"the answer's singer holds a control character"};
  return name;
}

// A path error is forwarded unchanged, so the caller sees the check that failed. The singer stays
// empty for kinds 1 and 2.
Result<CatalogueAnswer> SongAnswer(Result<std::string> path, std::string singer = {}) {
  if (!path) return Error{path.error()};
  CatalogueAnswer answer;
  answer.kind = CatalogueAnswer::Kind::Song;
  answer.path = std::move(*path);
  answer.singer = std::move(singer);
  return answer;
}

Result<CatalogueAnswer> DecodeUtf16Path(std::span<const std::uint8_t> payload) {
  const std::optional<std::string> path = CopyDataPath(payload);
  // CopyDataPath gives nullopt when no character comes before the terminator, which is reported as
  // the same empty-path error kind 2 gives.
  if (!path) return Error{"the answer holds an empty path"};
  // The converted UTF-8 bytes are checked, so the kMaxPathBytes limit and the NUL test apply to
  // the path as the player will use it, not to the UTF-16 payload.
  return SongAnswer(
      CheckedPath({reinterpret_cast<const std::uint8_t*>(path->data()), path->size()}));
}

Result<CatalogueAnswer> DecodeSongWithSinger(std::span<const std::uint8_t> payload) {
  if (payload.size() < kLengthBytes) return Error{"the answer is shorter than its path length"};
  std::uint64_t length = 0;
  // The four length bytes are read least significant first: 05 00 00 00 gives 5.
  for (std::size_t i = 0; i < kLengthBytes; ++i) length |= std::uint64_t{payload[i]} << (8 * i);
  const std::span<const std::uint8_t> rest = payload.subspan(kLengthBytes);
  // With a 20-byte payload, rest holds 16 bytes. A length of 5 leaves 11 bytes of singer, while a
  // length of 17 is refused here, before any subspan is taken.
  if (length > rest.size()) return Error{"the answer's path runs past its end"};
  // The singer is checked before the path, so a payload with faults in both reports the singer's.
  Result<std::string> singer = CheckedSinger(rest.subspan(length));
  if (!singer) return Error{singer.error()};
  return SongAnswer(CheckedPath(rest.first(length)), std::move(*singer));
}

}  // namespace

std::optional<std::string> CopyDataPath(std::span<const std::uint8_t> payload) {
  const std::u16string text = Utf16FromLeBytes(payload);
  if (text.empty()) return std::nullopt;
  return Utf16ToUtf8(text);
}

Result<CatalogueAnswer> DecodeCatalogueAnswer(std::uint64_t kind,
                                              std::span<const std::uint8_t> payload) {
  switch (kind) {
    case kCopyDataNoSong: {
      CatalogueAnswer answer;
      answer.kind = CatalogueAnswer::Kind::NoSong;
      return answer;
    }
    case kCopyDataSongPath:
      return DecodeUtf16Path(payload);
    case kCopyDataSongBytes:
      return SongAnswer(CheckedPath(payload));
    case kCopyDataSongWithSinger:
      return DecodeSongWithSinger(payload);
    default:
      // An unknown kind word yields a NotAnAnswer result rather than an error, so the caller can
      // keep waiting.
      return CatalogueAnswer{};
  }
}

CopyDataAnswer EncodeCatalogueAnswer(std::string_view path, std::string_view singer) {
  CopyDataAnswer answer;
  if (!singer.empty()) {
    answer.kind = kCopyDataSongWithSinger;
    const auto length = static_cast<std::uint32_t>(path.size());
    // Written least significant first, mirroring DecodeSongWithSinger. The singer follows with no
    // length or terminator and runs to the payload's end.
    for (std::size_t i = 0; i < kLengthBytes; ++i)
      answer.payload.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    answer.payload.insert(answer.payload.end(), path.begin(), path.end());
    answer.payload.insert(answer.payload.end(), singer.begin(), singer.end());
  } else if (IsValidUtf8(path)) {
    answer.kind = kCopyDataSongPath;
    answer.payload = Utf16ToLeBytes(Utf8ToUtf16(path));
  } else {
    answer.kind = kCopyDataSongBytes;
    answer.payload.assign(path.begin(), path.end());
  }
  return answer;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    // Leads C0, C1 and F5..FF are refused at once: C0 and C1 could only start overlong two-byte
    // forms, and F5 and above would exceed U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, code = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    // The count left includes the lead itself, so with two bytes left and a three-byte lead (extra
    // 2) only one continuation byte remains and it returns false.
    if (text.size() - i <= extra) return false;  // cut short
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // E0 and F0 leads still admit overlong forms and ED admits surrogates, so these are caught
    // from the decoded value; for example E0 80 80 decodes to 0, below 0x800.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace host
