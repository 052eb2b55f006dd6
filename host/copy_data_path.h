#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/result.h"

// The protocol between the player (melodeck) and the catalogue (songshelf),
// both ways, in one place. Any thread.
//
// Player → catalogue: WM_COMMAND posted to the catalogue's window (class
// "SONGSHELF", title "SHLF") with the command in the first parameter and the
// player's main window in the second; the catalogue answers with WM_COPYDATA
// sent to that window:
//   kind 0  no song (the player ends)
//   kind 1  the song's path as UTF-16LE with a two-byte terminator; used
//           whenever the file name is valid UTF-8 (older catalogues send
//           only this form)
//   kind 2  the song's path as raw bytes, exactly the file name's bytes, no
//           terminator; used when the name is not valid UTF-8
//   kind 3  a song with its singer (the party queue): a 4-byte little-endian
//           path length N, N raw path bytes, then the singer's name in UTF-8
//           to the end (1 to kMaxSingerBytes bytes)
// A path is at most kMaxPathBytes bytes, without NUL.
//
// Catalogue → player: WM_COMMAND posted to the player's main window (class
// "Melodeck WndCls", title "Melodeck") with one of the kPlayer* commands in
// the first parameter; the desktop's media controls reach the song this way.
// The player tells the catalogue whether it is paused with kCatalogue*
// commands posted to the "SHLF" window.
namespace host {

// Player → catalogue requests.
inline constexpr std::uint32_t kCommandNextSong = 40016;
inline constexpr std::uint32_t kCommandPreviousSong = 40017;
// Player → catalogue notices (second parameter: the player's main window).
inline constexpr std::uint32_t kCataloguePlayerPaused = 40030;
inline constexpr std::uint32_t kCataloguePlayerResumed = 40031;

// Catalogue → player commands.
inline constexpr std::uint32_t kPlayerTogglePause = 40040;
inline constexpr std::uint32_t kPlayerPause = 40041;
inline constexpr std::uint32_t kPlayerResume = 40042;
inline constexpr std::uint32_t kPlayerNextSong = 40043;      // leave the song towards the next
inline constexpr std::uint32_t kPlayerPreviousSong = 40044;  // leave the song towards the previous
inline constexpr std::uint32_t kPlayerStop = 40045;          // end the song and the player

// Copy-data kinds of the catalogue's answers.
inline constexpr std::uint64_t kCopyDataNoSong = 0;
inline constexpr std::uint64_t kCopyDataSongPath = 1;
inline constexpr std::uint64_t kCopyDataSongBytes = 2;
inline constexpr std::uint64_t kCopyDataSongWithSinger = 3;

// The longest path the system opens, in bytes (PATH_MAX less its terminator).
inline constexpr std::size_t kMaxPathBytes = 4095;
// The longest singer's name a kind-3 answer carries, in UTF-8 bytes.
inline constexpr std::size_t kMaxSingerBytes = 64;

// The song path of a kind-1 payload, as UTF-8. The text runs to the first NUL
// character or to the end of the payload, whichever comes first: nothing
// beyond the byte count is read, a missing terminator is not an error, and an
// odd last byte (half a character) is ignored. An unpaired surrogate becomes
// U+FFFD. No length limit of its own (DecodeCatalogueAnswer applies
// kMaxPathBytes). Nullopt when the payload holds no character before the
// terminator.
std::optional<std::string> CopyDataPath(std::span<const std::uint8_t> payload);

// A copy-data message as the player reads it.
struct CatalogueAnswer {
  enum class Kind {
    NotAnAnswer,  // another kind word: not an answer, the wait goes on
    NoSong,       // kind 0
    Song,         // kinds 1, 2 and 3
  };
  Kind kind = Kind::NotAnAnswer;
  std::string path;    // Song: the path's bytes (1..kMaxPathBytes, no NUL)
  std::string singer;  // kind 3: the singer's name, valid UTF-8; else empty
};

// Decodes the catalogue's answer of the given kind. An error (one line
// saying what is wrong) for a song answer that carries no usable path: empty,
// longer than kMaxPathBytes or holding a NUL (kinds 2 and 3), a kind-3 length
// beyond the payload, a singer's name that is empty, longer than
// kMaxSingerBytes, not UTF-8 or holding a control character. Only the
// payload's bytes are read.
Result<CatalogueAnswer> DecodeCatalogueAnswer(std::uint64_t kind,
                                              std::span<const std::uint8_t> payload);

// A copy-data message as the catalogue sends it.
struct CopyDataAnswer {
  std::uint64_t kind = kCopyDataNoSong;
  std::vector<std::uint8_t> payload;
};

// The answer for a song: kind 3 when a singer is given, else kind 1 for a path
// that is valid UTF-8 and kind 2 for one that is not. The caller keeps within
// the limits above (the path and the name are carried as they are).
CopyDataAnswer EncodeCatalogueAnswer(std::string_view path, std::string_view singer = {});

// True for text that is valid UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace host
