// melodeck-render [--key N] [--volume P] [--config CFG] [--tick-log FILE] SONG OUT.wav
// melodeck-render --list-missing [--config CFG] SONG
//
// Plays SONG through the player's own path (player service, audio output and
// PCM conversion) into OUT.wav, 22050 Hz mono 16-bit, as fast as the machine
// allows. --key sets the transposition in semitones and --volume the
// amplification in percent before the song starts; --config names the
// timidity.cfg (default: the data folder's patches/timidity.cfg); --tick-log
// writes one line per 4096-frame buffer: the buffer's index and the MIDI tick
// of the last event rendered into it. The synthesizer's diagnostics go to
// standard error. Exit status: 0 rendered, 1 a file could not be used or the
// song could not be played, 2 usage.
//
// --list-missing renders nothing: it prints, one per line, the programs and
// drum notes that SONG plays and the configuration cannot (no line maps them,
// or their patch or SoundFont is missing), and exits with 0 (1 when the song
// or the configuration cannot be read).

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/module.h"
#include "host/wave_out_file.h"
#include "player/synth_control.h"
#include "player/synth_player.h"
#include "synth/general_midi.h"
#include "synth/synthesizer.h"

namespace {

constexpr const char* kUsage =
    "usage: melodeck-render [--key N] [--volume P] [--config CFG] [--tick-log FILE] SONG OUT.wav\n"
    "       melodeck-render --list-missing [--config CFG] SONG\n";

bool ParseInt(const char* text, std::int32_t& value) {
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX)
    return false;
  value = static_cast<std::int32_t>(parsed);
  return true;
}

struct Options {
  bool listMissing = false;
  bool hasKey = false;
  std::int32_t key = 0;
  bool hasVolume = false;
  std::int32_t volume = 70;
  std::string config;
  std::string tickLog;
  std::string song;
  std::string out;
};

// 0 parsed; 2 on a usage error (already reported).
int ParseArguments(int argc, char** argv, Options& options) {
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool takesValue =
        arg == "--key" || arg == "--volume" || arg == "--config" || arg == "--tick-log";
    if (takesValue) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "melodeck-render: %s needs a value\n%s", arg.c_str(), kUsage);
        return 2;
      }
      const char* value = argv[++i];
      if (arg == "--key" || arg == "--volume") {
        std::int32_t& target = arg == "--key" ? options.key : options.volume;
        if (!ParseInt(value, target)) {
          std::fprintf(stderr, "melodeck-render: %s wants a whole number, not \"%s\"\n",
                       arg.c_str(), value);
          return 2;
        }
        (arg == "--key" ? options.hasKey : options.hasVolume) = true;
      } else {
        (arg == "--config" ? options.config : options.tickLog) = value;
      }
    } else if (arg == "--list-missing") {
      options.listMissing = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      std::fprintf(stderr, "melodeck-render: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    } else if (positional == 0) {
      options.song = arg;
      ++positional;
    } else if (positional == 1) {
      options.out = arg;
      ++positional;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (positional != (options.listMissing ? 1 : 2)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return 0;
}

// Prints the instruments of the song that the configuration cannot play.
int ListMissing(const Options& options) {
  synth::Synthesizer synthesizer;
  // The folders the player searches: its data folder, then the configuration's.
  if (const std::string data = host::DataFolder(); !data.empty()) synthesizer.AddToPathList(data);
  if (const std::size_t slash = options.config.rfind('/');
      slash != std::string::npos && slash != 0) {
    synthesizer.AddToPathList(options.config.substr(0, slash));
  }
  if (synthesizer.ReadConfigFile(options.config) != 0) {
    std::fprintf(stderr, "melodeck-render: cannot read configuration %s\n", options.config.c_str());
    return 1;
  }
  std::string error;
  const std::vector<synth::InstrumentUse> missing =
      synthesizer.UnmappedInstruments(options.song, &error);
  if (!error.empty()) {
    std::fprintf(stderr, "melodeck-render: %s\n", error.c_str());
    return 1;
  }
  for (const synth::InstrumentUse& use : missing) {
    std::printf("%s\n", synth::DescribeInstrument(use).c_str());
  }
  return 0;
}

bool IsReadableFile(const std::string& path, const char* what) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    std::fprintf(stderr, "melodeck-render: cannot open %s %s: %s\n", what, path.c_str(),
                 std::strerror(errno));
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    std::fprintf(stderr, "melodeck-render: cannot open %s %s: not a regular file\n", what,
                 path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int usage = ParseArguments(argc, argv, options); usage != 0) return usage;
  if (options.config.empty()) options.config = host::DataFolder() + "/patches/timidity.cfg";

  if (!IsReadableFile(options.song, "song") || !IsReadableFile(options.config, "configuration"))
    return 1;
  if (options.listMissing) return ListMissing(options);
  // Find out now, with a clear message, whether the output can be written.
  if (std::FILE* probe = std::fopen(options.out.c_str(), "wb")) {
    std::fclose(probe);
  } else {
    std::fprintf(stderr, "melodeck-render: cannot write %s: %s\n", options.out.c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::FILE* tickLog = nullptr;
  if (!options.tickLog.empty()) {
    tickLog = std::fopen(options.tickLog.c_str(), "w");
    if (tickLog == nullptr) {
      std::fprintf(stderr, "melodeck-render: cannot write %s: %s\n", options.tickLog.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }

  player::SynthControl::setDiagnostics(true);
  std::uint32_t buffers = 0;  // play thread until the song has ended
  player::setWaveDevice([&] {
    host::FileWaveOutOptions device;
    device.wavPath = options.out;
    // Called as each buffer is handed to the device, right after it was rendered.
    device.onWrite = [&, tickLog](std::uint32_t index) {
      buffers = index + 1;
      if (tickLog != nullptr) std::fprintf(tickLog, "%u %d\n", index, player::currentTick());
    };
    return host::CreateFileWaveOut(std::move(device));
  });

  if (player::initialize(options.config) != 0) {
    std::fprintf(stderr, "melodeck-render: cannot read configuration %s\n", options.config.c_str());
    if (tickLog != nullptr) std::fclose(tickLog);
    return 1;
  }
  if (options.hasVolume) player::setVolume(options.volume);
  if (options.hasKey) player::setKeyShift(options.key);

  const auto began = std::chrono::steady_clock::now();
  if (player::start(options.song) != 0) {
    std::fprintf(stderr, "melodeck-render: cannot open song %s\n", options.song.c_str());
    if (tickLog != nullptr) std::fclose(tickLog);
    return 1;
  }
  while (player::playState() != player::PlayState::Stopped) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const int result = player::lastPlayResult();
  player::shutdown();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  bool ok = result != synth::kPlayError;
  if (tickLog != nullptr && std::fclose(tickLog) != 0) {
    std::fprintf(stderr, "melodeck-render: cannot write %s: %s\n", options.tickLog.c_str(),
                 std::strerror(errno));
    ok = false;
  }
  if (result == synth::kPlayError) {
    std::fprintf(stderr,
                 "melodeck-render: cannot play %s (not a MIDI file, or the output failed)\n",
                 options.song.c_str());
    std::remove(options.out.c_str());  // no half-made WAV left behind
  }
  if (!ok) return 1;
  const double audio = buffers * double(synth::kFramesPerBuffer) / 22050.0;
  std::fprintf(stderr,
               "melodeck-render: %s: %u buffers, %.1f s of audio in %.2f s (%.0fx real time)\n",
               options.song.c_str(), buffers, audio, seconds, seconds > 0 ? audio / seconds : 0.0);
  return 0;
}
