// melodeck-render [--key N] [--tempo PERCENT] [--volume P] [--config CFG] [--tick-log FILE]
//                 SONG OUT.wav
// melodeck-render --list-missing [--config CFG] SONG
//
// Plays SONG through the player's own path (player service, audio output and
// PCM conversion) into OUT.wav, 22050 Hz mono 16-bit, as fast as the machine
// allows. --key sets the transposition in semitones, --tempo the song's
// speed in percent of its own (50..200, pitch unchanged) and --volume the
// amplification in percent before the song starts; --config names the
// timidity.cfg (default: the data folder's patches/timidity.cfg); --tick-log
// writes one line per buffer of the player's output (512 frames): the
// buffer's index and the MIDI tick of the last event rendered into it. The
// synthesizer's diagnostics go to standard error. Exit status: 0 rendered, 1 a
// file could not be used, the song could not be played or an output could not
// be written, 2 usage.
//
// The song and the configuration are read and checked before anything is
// written, and an output that is one of them (by any name) is refused. OUT.wav
// and the tick log are written beside their names and take their place only
// when the render succeeded: a failed render leaves what was there. OUT.wav may
// also be "-" (standard output), a FIFO or a pipe: the WAV is then streamed,
// its header giving the sizes of a stream of unknown length (0xFFFFFFFF), as
// WAV readers that take pipes expect; a terminal is refused.
//
// --list-missing renders nothing: it prints, one per line, the programs and
// drum notes that SONG plays and the configuration cannot (no line maps them,
// or their patch or SoundFont is missing), and exits with 0 (1 when the song
// or the configuration cannot be read).

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "host/module.h"
#include "host/output_file.h"
#include "host/regular_file.h"
#include "host/wave_out_file.h"
#include "player/synth_control.h"
#include "player/synth_player.h"
#include "song/byte_source.h"
#include "synth/general_midi.h"
#include "synth/midi_file.h"
#include "synth/synthesizer.h"

namespace {

constexpr std::int32_t kRate = 22050;  // the player's own rate

constexpr const char* kUsage =
    "usage: melodeck-render [--key N] [--tempo PERCENT] [--volume P] [--config CFG]\n"
    "                       [--tick-log FILE] SONG OUT.wav\n"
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
  std::int32_t tempo = 100;  // percent, 50..200
  bool hasVolume = false;
  std::int32_t volume = 70;
  std::string config;
  std::string tickLog;
  std::string song;
  std::string out;
};

// A tempo in whole percent within the player's range; false after saying why.
bool ParseTempo(const char* text, std::int32_t& tempo) {
  if (!ParseInt(text, tempo) || tempo < 50 || tempo > 200) {
    std::fprintf(stderr, "melodeck-render: --tempo wants a percentage from 50 to 200, not \"%s\"\n",
                 text);
    return false;
  }
  return true;
}

// 0 parsed; 2 on a usage error (already reported).
int ParseArguments(int argc, char** argv, Options& options) {
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool takesValue =
        arg == "--key" || arg == "--volume" || arg == "--config" || arg == "--tick-log" ||
        arg == "--tempo";
    if (takesValue) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "melodeck-render: %s needs a value\n%s", arg.c_str(), kUsage);
        return 2;
      }
      const char* value = argv[++i];
      if (arg == "--tempo") {
        if (!ParseTempo(value, options.tempo)) return 2;
      } else if (arg == "--key" || arg == "--volume") {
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
  // A full disk or a closed pipe shows in the flush or the close.
  if (std::ferror(stdout) || std::fflush(stdout) != 0 || std::fclose(stdout) != 0) {
    std::fprintf(stderr, "melodeck-render: cannot write the list: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

// An input, checked before anything is written: a regular file that opens
// (never waited on). Its identity, so that no output replaces it; nothing
// (and one line on standard error) when it cannot be used.
std::optional<host::FileIdentity> CheckInput(const std::string& path, const char* what) {
  host::RegularFile file(path);
  if (!file.ok()) {
    std::fprintf(stderr, "melodeck-render: cannot open %s %s: %s\n", what, path.c_str(),
                 file.error().c_str());
    return std::nullopt;
  }
  return file.identity();
}

// Whether two output names lead to one file (also when it does not exist yet).
bool SameOutput(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const auto first = host::IdentityOf(a);
  if (first && first == host::IdentityOf(b)) return true;
  std::error_code error;
  const auto canonicalA = std::filesystem::weakly_canonical(a, error);
  if (error) return false;
  const auto canonicalB = std::filesystem::weakly_canonical(b, error);
  return !error && canonicalA == canonicalB;
}

// "812x", "3.5x", "0.42x": the speed of a render against real time.
std::string Speed(double audioSeconds, double seconds) {
  if (seconds <= 0) return "instant";
  const double ratio = audioSeconds / seconds;
  char text[32];
  std::snprintf(text, sizeof text, ratio >= 10 ? "%.0fx real time" : "%.2gx real time", ratio);
  return text;
}

// The song read and checked, and the outputs told apart, before an output is
// touched; false (and one line on standard error) when the render cannot go on.
bool CheckSong(const Options& options) {
  std::string why;
  song::ByteSource source = song::ByteSource::FromFile(options.song, &why);
  if (!source.IsOpen()) {
    std::fprintf(stderr, "melodeck-render: cannot open song %s: %s\n", options.song.c_str(),
                 why.c_str());
    return false;
  }
  const host::Result<synth::MidiSong> song = synth::ReadMidiFile(source, kRate);
  if (!song) {
    std::fprintf(stderr, "melodeck-render: cannot play %s: %s\n", options.song.c_str(),
                 song.error().c_str());
    return false;
  }
  if (!options.tickLog.empty() && SameOutput(options.out, options.tickLog)) {
    std::fprintf(stderr, "melodeck-render: the WAV file and the tick log cannot be one file\n");
    return false;
  }
  return true;
}

// An output written beside its name, which it takes only on Commit; it never
// replaces an input. Nothing (and one line on standard error) when it cannot
// be made.
bool OpenOutput(const std::string& path, bool binary, const std::vector<host::FileIdentity>& inputs,
                std::optional<host::OutputFile>& output) {
  host::OutputFile::Options outputOptions;
  outputOptions.binary = binary;
  outputOptions.keep = inputs;
  output.emplace(path, outputOptions);
  if (!output->ok()) {
    std::fprintf(stderr, "melodeck-render: cannot write %s: %s\n", path.c_str(),
                 output->error().c_str());
    return false;
  }
  return true;
}

// What the audio device saw: written on the device's thread, read once the
// player has shut down (which joins that thread).
struct DeviceRecord {
  std::uint32_t buffers = 0;
  std::string ticks;  // the tick log's lines, when one is kept
  std::string failure;
  std::atomic<bool> failed{false};
};

// The player's audio device writes the WAV to fd and keeps its record.
void UseWavDevice(int fd, bool logTicks, DeviceRecord& record) {
  player::setWaveDevice([fd, logTicks, &record] {
    host::FileWaveOutOptions device;
    device.fd = fd;
    // Called as each buffer is handed to the device, right after it was rendered.
    device.onWrite = [logTicks, &record](std::uint32_t index) {
      record.buffers = index + 1;
      if (logTicks) {
        record.ticks += std::to_string(index) + " " + std::to_string(player::currentTick()) + "\n";
      }
    };
    device.onFailure = [&record](const std::string& reason) {
      record.failure = reason;
      record.failed.store(true);
    };
    return host::CreateFileWaveOut(std::move(device));
  });
}

// Plays the song to its end through the player; its play result, or nothing
// (and one line on standard error) when the player could not start it. The
// render's time counts from `began`, set as the song starts.
std::optional<int> PlaySong(const Options& options, const DeviceRecord& record,
                            std::chrono::steady_clock::time_point& began) {
  if (player::initialize(options.config) != 0) {
    std::fprintf(stderr, "melodeck-render: cannot read configuration %s\n", options.config.c_str());
    return std::nullopt;
  }
  if (options.hasVolume) player::setVolume(options.volume);
  if (options.hasKey) player::setKeyShift(options.key);
  player::setTempo(options.tempo);
  began = std::chrono::steady_clock::now();
  if (player::start(options.song) != 0) {
    std::fprintf(stderr, "melodeck-render: cannot open song %s\n", options.song.c_str());
    player::shutdown();
    return std::nullopt;
  }
  bool stopped = false;
  while (player::playState() != player::PlayState::Stopped) {
    // A WAV file that can take no more ends the song rather than render the
    // rest into nothing.
    if (record.failed.load() && !stopped) {
      player::stop();
      stopped = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const int result = player::lastPlayResult();
  player::shutdown();
  return result;
}

// The outputs take their names once the render has succeeded; on any failure
// their temporary files go, and what the names held stays.
bool CommitOutputs(const Options& options, const DeviceRecord& record, int playResult,
                   host::OutputFile& wav, std::optional<host::OutputFile>& tickLog) {
  if (record.failed.load()) {
    std::fprintf(stderr, "melodeck-render: cannot write %s: %s\n", options.out.c_str(),
                 record.failure.c_str());
    return false;
  }
  if (playResult == synth::kPlayError) {
    std::fprintf(stderr, "melodeck-render: cannot play %s\n", options.song.c_str());
    return false;
  }
  if (!wav.Commit()) {
    std::fprintf(stderr, "melodeck-render: cannot write %s: %s\n", options.out.c_str(),
                 wav.error().c_str());
    return false;
  }
  const std::string& ticks = record.ticks;
  if (tickLog &&
      (!tickLog->Write({reinterpret_cast<const std::uint8_t*>(ticks.data()), ticks.size()}) ||
       !tickLog->Commit())) {
    std::fprintf(stderr, "melodeck-render: cannot write %s: %s\n", options.tickLog.c_str(),
                 tickLog->error().c_str());
    return false;
  }
  return true;
}

int Render(const Options& options, const std::vector<host::FileIdentity>& inputs) {
  std::optional<host::OutputFile> wav;
  std::optional<host::OutputFile> tickLog;
  if (!CheckSong(options) || !OpenOutput(options.out, true, inputs, wav) ||
      (!options.tickLog.empty() && !OpenOutput(options.tickLog, false, inputs, tickLog))) {
    return 1;
  }
  player::SynthControl::setDiagnostics(true);
  DeviceRecord record;
  UseWavDevice(wav->fd(), tickLog.has_value(), record);

  std::chrono::steady_clock::time_point began;
  const std::optional<int> result = PlaySong(options, record, began);
  if (!result) return 1;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (!CommitOutputs(options, record, *result, *wav, tickLog)) return 1;

  const double audio = record.buffers * double(player::kFramesPerBuffer) / kRate;
  std::fprintf(stderr, "melodeck-render: %s: %u buffers, %.1f s of audio in %.2f s (%s)\n",
               options.song.c_str(), record.buffers, audio, seconds, Speed(audio, seconds).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int usage = ParseArguments(argc, argv, options); usage != 0) return usage;
  if (options.config.empty()) options.config = host::DataFolder() + "/patches/timidity.cfg";

  std::vector<host::FileIdentity> inputs;
  for (const auto& [path, what] :
       {std::pair{options.song, "song"}, std::pair{options.config, "configuration"}}) {
    const auto identity = CheckInput(path, what);
    if (!identity) return 1;
    inputs.push_back(*identity);
  }
  if (options.listMissing) return ListMissing(options);
  return Render(options, inputs);
}
