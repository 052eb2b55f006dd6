/*
 * Parses the argument vector into a Command and dispatches to the mode runner it names. The first
 * argument alone decides between song info, Setup, help, calibration and play. Play and
 * calibration options are read in a loop that stops at the first error, and every error becomes a
 * BadUsage command with one message. Before Play or Calibrate runs, the process-wide globals are
 * filled, the file association is registered and the synthesizer config path is derived.
 */
#include "app/entry_point.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>

#include "app/modes.h"
#include "host/module.h"
#include "host/printable_text.h"
#include "platform/file_association.h"
#include "platform/settings_store.h"

namespace app {

// Set only for Play, just before RunPlayMode.
std::string currentSongPath;
std::string synthConfigPath;
// Stays 1 unless Play or Calibrate reads the stored setting.
int displayModeSetting = 1;

// Printed unchanged to standard output for -h and --help.
constexpr const char* kUsage =
    "Usage: melodeck [--fullscreen] [--smooth] [--trace FILE] [--fps N] [--sync-offset MS] SONG\n"
    "                            play a karaoke song (.kar or any MIDI file) in a window\n"
    "       melodeck --calibrate [--fullscreen]\n"
    "                            measure the sync offset of the audio output: press Space\n"
    "                            on each of 16 clicks\n"
    "       melodeck /i SONG [WINDOW]\n"
    "                            hand the song's title lines to the catalogue (also -i);\n"
    "                            WINDOW: the number of the catalogue's window that asks\n"
    "       melodeck /s          open Setup: background picture and transposition (also -s)\n"
    "       melodeck -h          show this help (also --help)\n"
    "\n"
    "Playing: Space pauses and opens the control panel (previous song, next song,\n"
    "end, resume; a click works too), Escape or A ends the song, Down / Up\n"
    "transpose a semitone up / down, Enter switches the lyrics' character set\n"
    "(Western / Cyrillic), B cycles the screen (240x320, 320x240, 428x240),\n"
    "[ and ] move the lyrics 10 ms earlier / later against the sound (kept for\n"
    "the audio output) and F11 toggles full screen.\n"
    "  --fullscreen      start in full screen\n"
    "  --smooth          draw the lyrics smooth at the window's size (Setup: Lyrics)\n"
    "  --trace FILE      write the time of every frame shown, of every audio buffer\n"
    "                    heard and of every gap in the sound into FILE (see\n"
    "                    bench/sync_error.py)\n"
    "  --fps N           draw at most N frames a second (default: the screen's rate)\n"
    "  --sync-offset MS  show the lyrics MS milliseconds later (negative: earlier)\n"
    "                    than the sound, for this run, instead of the offset kept\n"
    "                    for the audio output\n"
    "  --queue           (songshelf's party queue) when a song is over, ask\n"
    "                    songshelf for the next one; a song with a singer is\n"
    "                    announced first\n"
    "  --countdown S     the announcement's countdown in seconds (default 15)\n"
    "  --singer NAME     announce the first song with its singer too\n"
    "  --pause-notices   tell the catalogue when the song pauses and resumes\n"
    "  --guest-url URL   show the guests' page's address as a QR code on the\n"
    "                    \"next up\" screen\n";

namespace {

constexpr int kIconId = 101;

// Starts from a fresh Command, so any options parsed before the error are discarded. Only mode and
// error are set.
Command BadUsage(std::string error) {
  Command command;
  command.mode = Mode::BadUsage;
  command.error = std::move(error);
  return command;
}

// The longest guests' page address the "next up" screen shows.
constexpr std::size_t kMaxGuestUrl = 256;

// The party queue's options of play mode; false when the argument is none.
bool ParsePartyOption(std::span<const std::string> arguments, std::size_t& i, Command& command) {
  // i indexes the option itself. It is advanced only when a value is consumed, so the caller's
  // loop increment lands on the next argument.
  const std::string& argument = arguments[i];
  if (argument == "--queue") {
    command.queue = true;
    return true;
  }
  if (argument == "--pause-notices") {
    command.pauseNotices = true;
    return true;
  }
  if (argument != "--countdown" && argument != "--singer" && argument != "--guest-url") return false;
  // A missing or empty value replaces the whole command with bad usage. True is still returned, so
  // the caller does not take the option for a song.
  if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
    command = BadUsage(argument + " needs a value");
    return true;
  }
  const std::string& value = arguments[++i];
  if (argument == "--singer") {
    command.singer = value;
    return true;
  }
  if (argument == "--guest-url") {
    // Shown as a QR code: an address of the guests' page, nothing else.
    if (value.size() > kMaxGuestUrl || value.compare(0, 7, "http://") != 0) {
      command = BadUsage("--guest-url takes the guests' page's http:// address");
      return true;
    }
    command.guestUrl = value;
    return true;
  }
  // Only --countdown reaches this point. At most three digits keeps stoi far inside int range, and
  // a sign is refused as a non-digit. "600" and "0" pass; "601" fails.
  if (value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(value) > 600) {
    command = BadUsage("--countdown takes 0 to 600 seconds");
    return true;
  }
  command.countdownSeconds = static_cast<std::uint32_t>(std::stoi(value));
  return true;
}

// A window handle as a catalogue writes it: decimal, or hexadecimal after
// "0x"; never 0, never with a sign or anything after the digits.
std::optional<std::uint64_t> ParseWindowHandle(const std::string& text) {
  // Hexadecimal needs at least one character after "0x". "0x" alone is read as decimal and fails
  // on the 'x'.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // 16 hexadecimal or 20 decimal digits are the most any uint64 needs, so longer text is refused
  // before any arithmetic.
  if (digits.empty() || digits.size() > (hex ? 16u : 20u)) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    const unsigned base = hex ? 16 : 10;
    // The multiplication is tested for overflow before it happens. Example: "18446744073709551616"
    // holds 1844674407370955161 before its last digit, which exceeds (UINT64_MAX - 6) / 10 =
    // 1844674407370955160, so it is refused.
    if (value > (UINT64_MAX - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  // "0", "000" and "0x0" are all refused here.
  if (value == 0) return std::nullopt;
  return value;
}

// A whole decimal number within low..high.
std::optional<std::int64_t> ParseNumber(const std::string& text, std::int64_t low,
                                        std::int64_t high) {
  // Twelve characters allow at most twelve digits, below 10^12, so the accumulation cannot
  // overflow before the range check.
  if (text.empty() || text.size() > 12) return std::nullopt;
  // A leading '+' or '-' is optional. A sign on its own is refused on the next line.
  std::size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (at == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return std::nullopt;
    value = value * 10 + (text[at] - '0');
  }
  // Example: "-2500" accumulates 2500, becomes -2500, and fails a range of -2000..2000.
  if (text[0] == '-') value = -value;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// The value of an option that takes one, or nothing with `error` set.
std::optional<std::string> OptionValue(std::span<const std::string> arguments, std::size_t& i,
                                       const char* what, std::string& error) {
  // When the value is missing, i is left on the option. Otherwise i moves onto the value, so the
  // caller's ++i steps past it.
  if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
    error = arguments[i] + " needs " + what;
    return std::nullopt;
  }
  return arguments[++i];
}

// The options play mode and calibration share; false when `argument` is none
// of them. `error` says why a value cannot be used.
bool ParseDisplayOption(std::span<const std::string> arguments, std::size_t& i, Command& command,
                        std::string& error) {
  const std::string& argument = arguments[i];
  if (argument == "--fullscreen") {
    command.fullScreen = true;
    return true;
  }
  // True is returned even when error is set, so the caller does not report --fps as unknown. The
  // caller's loop condition then stops on the error.
  if (argument == "--fps") {
    if (const auto value = OptionValue(arguments, i, "a number of frames a second", error)) {
      if (const auto fps = ParseNumber(*value, 1, 1000)) {
        command.fps = static_cast<std::uint32_t>(*fps);
      } else {
        error = "--fps takes a number from 1 to 1000, not " + *value;
      }
    }
    return true;
  }
  return false;
}

Command ParsePlay(std::span<const std::string> arguments) {
  Command command;
  command.mode = Mode::Play;
  std::size_t i = 0;
  std::string error;
  // The increment runs after continue and after an error. Only the break paths leave i on the
  // song.
  for (; i < arguments.size() && error.empty(); ++i) {
    const std::string& argument = arguments[i];
    if (ParseDisplayOption(arguments, i, command, error)) continue;
    if (argument == "--trace") {
      if (const auto value = OptionValue(arguments, i, "a file name", error)) {
        command.tracePath = *value;
      }
    } else if (argument == "--smooth") {
      command.smooth = true;
    } else if (argument == "--sync-offset") {
      if (const auto value = OptionValue(arguments, i, "a number of milliseconds", error)) {
        if (const auto offset = ParseNumber(*value, -2000, 2000)) {
          command.syncOffset = static_cast<std::int32_t>(*offset);
        } else {
          error = "--sync-offset takes milliseconds from -2000 to 2000, not " + *value;
        }
      }
    } else if (ParsePartyOption(arguments, i, command)) {
      // Party options report errors by replacing the command rather than through error, so the
      // result is returned at once.
      if (command.mode == Mode::BadUsage) return command;
    } else if (argument == "--") {
      // Stepping past "--" makes the next argument the song, even if it begins with "--".
      ++i;
      break;
    } else if (argument.size() > 2 && argument.compare(0, 2, "--") == 0) {
      error = "unknown option " + argument;
    } else {
      break;
    }
  }
  if (!error.empty()) return BadUsage(error);
  // Arguments after the song are never examined.
  if (i >= arguments.size() || arguments[i].empty()) return BadUsage("no song given");
  command.path = arguments[i];
  return command;
}

Command ParseCalibrate(std::span<const std::string> arguments) {
  Command command;
  command.mode = Mode::Calibrate;
  std::string error;
  // Starting at 1 skips "--calibrate" itself. Any argument other than the shared display options
  // is an error, even a song path.
  for (std::size_t i = 1; i < arguments.size() && error.empty(); ++i) {
    if (!ParseDisplayOption(arguments, i, command, error)) {
      error = "--calibrate takes no " + arguments[i];
    }
  }
  return error.empty() ? command : BadUsage(error);
}

}  // namespace

Command ParseCommandLine(std::span<const std::string> arguments) {
  Command command;
  // Having no arguments, or an empty first argument, leaves mode Exit.
  if (arguments.empty() || arguments[0].empty()) return command;
  const std::string& first = arguments[0];
  // /i reads the path and window by position only. No play options are parsed, and arguments after
  // the window are ignored.
  if (first == "/i" || first == "-i") {
    command.mode = Mode::SongInfo;
    if (arguments.size() > 1) command.path = arguments[1];
    if (arguments.size() > 2) {
      const auto window = ParseWindowHandle(arguments[2]);
      // The rejected argument is echoed with its control characters escaped.
      if (!window)
        return BadUsage("the catalogue's window must be a window number: " +
                        host::EscapeControlCharacters(arguments[2]));
      command.catalogue = *window;
    }
    return command;
  }
  if (first == "/s" || first == "-s") {
    command.mode = Mode::Setup;
    return command;
  }
  if (first == "-h" || first == "--help") {
    command.mode = Mode::Usage;
    return command;
  }
  // Only the first argument is checked for these switches. "--calibrate" given later falls to play
  // parsing and is an unknown option there.
  if (first == "--calibrate") return ParseCalibrate(arguments);
  return ParsePlay(arguments);
}

void DeriveSynthConfigPath() {
  synthConfigPath = host::DataFolder() + "/patches/timidity.cfg";
}

int ReadDisplayModeSetting() {
  return platform::ReadNumberSetting("DisplayMode", 1, "Melodeck");
}

int RunEntryPoint(std::span<const std::string> arguments) {
  // Both registrations come first, whatever the mode.
  platform::RegisterFileAssociation("kar", kIconId);
  DeriveSynthConfigPath();

  const Command command = ParseCommandLine(arguments);
  switch (command.mode) {
    // The hint is printed only when standard error is a terminal, so a launch by another program
    // prints nothing.
    case Mode::Exit:
      // Started by hand with nothing to do: say how it is used. The status
      // stays 0, as callers such as the catalogue expect.
      if (::isatty(STDERR_FILENO))
        std::fputs("melodeck: no song given (usage: melodeck SONG | /i SONG | /s | --help)\n",
                   stderr);
      return 0;
    case Mode::Usage:
      std::fputs(kUsage, stdout);
      return 0;
    case Mode::SongInfo:
      return ExtractSongInfo(command.path, command.catalogue);
    case Mode::Setup:
      return RunSetupMode();
    case Mode::BadUsage:
      std::fprintf(stderr, "melodeck: %s (see melodeck --help)\n", command.error.c_str());
      // Status 2 keeps usage errors apart from the 1 that the modes return on failure.
      return 2;
    case Mode::Play: {
      displayModeSetting = ReadDisplayModeSetting();
      currentSongPath = command.path;
      PlayOptions options;
      options.fullScreen = command.fullScreen;
      options.tracePath = command.tracePath;
      options.party.queue = command.queue;
      // The countdown is at most 600 seconds, so 600000 ms fits in uint32.
      options.party.countdownMs = command.countdownSeconds * 1000;
      options.party.firstSinger = command.singer;
      options.party.pauseNotices = command.pauseNotices;
      options.party.guestUrl = command.guestUrl;
      options.fps = command.fps;
      options.syncOffset = command.syncOffset;
      options.smooth = command.smooth;
      return RunPlayMode(options);
    }
    case Mode::Calibrate: {
      // Calibration carries over only full screen and fps. The trace, sync offset, smooth look and
      // party options are not passed on.
      displayModeSetting = ReadDisplayModeSetting();
      PlayOptions options;
      options.fullScreen = command.fullScreen;
      options.fps = command.fps;
      return RunCalibrateMode(options);
    }
  }
  return 0;
}

}  // namespace app
