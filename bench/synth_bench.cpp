// The synthesizer's costs, lever by lever, on real songs with freepats:
//  - BM_Render: a whole song rendered into a null output, by FluidSynth's
//    interpolation (1 linear, 4 four-point, 7 seven-point), its render
//    threads (synth.cpu-cores) and whether the song's patches are loaded
//    and unloaded with it, as the player does (load 1), or stay loaded
//    (load 0: rendering alone; the difference is the patches' loading); the
//    process's CPU time, so that helper threads count; "x real time" is
//    seconds of audio per CPU second;
//  - BM_StartUp: what a song costs before its first note: a synthesizer, the
//    freepats configuration read, one patch loaded, FluidSynth made and
//    freed (a one-note song played);
//  - BM_ReadSong: a song read into its event list.
// Songs: the repository's copies of TiMidity++'s test sample, MMA's
// twenty-track countme and a karaoke file. Needs freepats
// (/etc/timidity/freepats.cfg); skips otherwise.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "song/byte_source.h"
#include "synth/midi_file.h"
#include "synth/synthesizer.h"

namespace {

const char* const kFreepats = "/etc/timidity/freepats.cfg";
const std::string kCorpus = MELODECK_SOURCE_DIR "/tests/data/corpus/midi/";
const std::vector<std::string> kSongs = {"timidity-test_sample.mid", "mma-countme.mid",
                                         "mma-twinkle-kar.kar"};
constexpr int kRate = 22050;

class NullOutput : public synth::OutputSink {
 public:
  int Open(const synth::OutputFormat&) override { return 0; }
  void Output(const std::int32_t*, std::int32_t frames) override { this->frames += frames; }
  void Flush() override {}
  void Purge() override {}
  void Close() override {}
  std::int64_t frames = 0;
};

class QuietControl : public synth::ControlSink {
 public:
  std::int32_t readCommand(std::int32_t*) override { return synth::CommandNone; }
  void message(const std::string&) override {}
  void notice(const std::string&) override {}
};

// A synthesizer as the player sets it up: mono, freepats.
struct Player {
  Player() {
    synth.config().stereo = false;
    synth.SetOutput(&output);
    synth.SetControl(&control);
    synth.ReadConfigFile(kFreepats);
  }
  synth::Synthesizer synth;
  NullOutput output;
  QuietControl control;
};

bool HaveFreepats(benchmark::State& state) {
  if (std::filesystem::exists(kFreepats)) return true;
  state.SkipWithError("freepats is not installed");
  return false;
}

void BM_Render(benchmark::State& state) {
  if (!HaveFreepats(state)) return;
  const std::string song = kCorpus + kSongs[static_cast<std::size_t>(state.range(0))];
  Player player;
  player.synth.config().interpolation = static_cast<std::int32_t>(state.range(1));
  player.synth.config().cpuCores = static_cast<std::int32_t>(state.range(2));
  player.synth.config().unloadInstruments = state.range(3) != 0;
  player.synth.PlayMidiFile(song);  // loads the patches
  player.output.frames = 0;
  for (auto _ : state) {
    player.synth.PlayMidiFile(song);
  }
  state.counters["x real time"] = benchmark::Counter(
      static_cast<double>(player.output.frames) / kRate, benchmark::Counter::kIsRate);
  state.SetLabel(kSongs[static_cast<std::size_t>(state.range(0))]);
}
BENCHMARK(BM_Render)
    ->ArgsProduct({{0, 1, 2}, {1, 4, 7}, {1}, {0}})
    ->ArgsProduct({{0, 1, 2}, {4}, {2}, {0}})
    ->ArgsProduct({{0, 1, 2}, {4}, {1}, {1}})
    ->ArgNames({"song", "interpolation", "cores", "load"})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_StartUp(benchmark::State& state) {
  if (!HaveFreepats(state)) return;
  const std::string song =
      std::filesystem::temp_directory_path() / ("melodeck-one-note-" + std::to_string(getpid()));
  // One piano note of a quarter second: format 0, 480 ticks a quarter.
  const std::vector<std::uint8_t> bytes = {
      'M', 'T', 'h', 'd', 0,  0, 0,    6,  0,   0,    0,    1,  1, 0xE0, 'M',  'T',  'r',
      'k', 0,   0,   0,   12, 0, 0x90, 60, 100, 0x78, 0x80, 60, 0, 0,    0xFF, 0x2F, 0};
  std::ofstream(song, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  for (auto _ : state) {
    Player player;
    player.synth.PlayMidiFile(song);
  }
  std::filesystem::remove(song);
}
BENCHMARK(BM_StartUp)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_ReadSong(benchmark::State& state) {
  const std::string song = kCorpus + kSongs[static_cast<std::size_t>(state.range(0))];
  std::size_t events = 0;
  for (auto _ : state) {
    song::ByteSource source = song::ByteSource::FromFile(song);
    host::Result<synth::MidiSong> read = synth::ReadMidiFile(source, kRate);
    if (!read) {
      state.SkipWithError(read.error().c_str());
      return;
    }
    events = read->events.size();
    benchmark::DoNotOptimize(events);
  }
  state.counters["events"] = static_cast<double>(events);
  state.SetLabel(kSongs[static_cast<std::size_t>(state.range(0))]);
}
BENCHMARK(BM_ReadSong)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
