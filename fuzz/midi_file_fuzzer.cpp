// The synthesizer's MIDI file reader: the event list built from the bytes,
// then the song played by the synthesizer as the player plays it (the file
// read again, its instruments loaded from a tiny patch set, FluidSynth driven
// by the sequencer) for its first seconds into a buffer, with a transposition
// and a volume change on the way, ending with a quit command.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "song/byte_source.h"
#include "synth/gus_patch.h"
#include "synth/midi_file.h"
#include "synth/sequencer.h"
#include "synth/synthesizer.h"
#include "tests/synth/gus_patch_builder.h"

namespace {

constexpr std::int32_t kReadRate = 22050;
// The lowest rate FluidSynth takes: the fewest frames for the same seconds.
constexpr std::int32_t kPlayRate = 8000;
// Full buffers before the quit command: 3 s, so that a short song reaches its
// end and its two-second tail.
constexpr int kBuffersBeforeQuit = 6;

bool IsChannelEvent(synth::MidiEventType type) {
  return type != synth::MidiEventType::Tempo && type != synth::MidiEventType::EndOfSong;
}

void CheckSong(const host::Result<synth::MidiSong>& read) {
  if (!read) {
    FUZZ_CHECK(!read.error().empty() && read.error().find('\n') == std::string::npos);
    return;
  }
  const synth::MidiSong& song = *read;
  FUZZ_CHECK(!song.events.empty());
  FUZZ_CHECK(song.tracksRead > 0);
  for (std::size_t i = 0; i < song.events.size(); ++i) {
    const synth::MidiEvent& e = song.events[i];
    const bool last = i + 1 == song.events.size();
    FUZZ_CHECK((e.type == synth::MidiEventType::EndOfSong) == last);
    FUZZ_CHECK(e.time >= 0 && e.tick >= 0);
    FUZZ_CHECK(i == 0 || song.events[i - 1].time <= e.time);
    if (IsChannelEvent(e.type)) FUZZ_CHECK(e.channel <= 15 && e.a <= 127 && e.b <= 127);
  }
  for (const synth::InstrumentUse& use : synth::InstrumentsUsed(song.events)) {
    FUZZ_CHECK(use.program >= 0 && use.program <= 127 && use.bank >= 0);
  }
}

// The audio output: keeps what it is given, as the wave output's queue would.
class AudioBuffer final : public synth::OutputSink {
 public:
  int Open(const synth::OutputFormat& format) override {
    FUZZ_CHECK(!open);
    FUZZ_CHECK(format.sampleRate == kPlayRate && (format.encoding & synth::PE_MONO));
    open = true;
    return 0;
  }
  void Output(const std::int32_t* mix, std::int32_t frames) override {
    FUZZ_CHECK(open && frames > 0 && frames <= synth::kFramesPerBuffer);
    FUZZ_CHECK(partial == 0);  // only the last buffer of a song may be short
    if (frames < synth::kFramesPerBuffer) ++partial;
    if (frames == synth::kFramesPerBuffer) ++full;
    total += frames;
    samples.assign(mix, mix + frames);
  }
  void Flush() override { FUZZ_CHECK(open); }
  void Purge() override { FUZZ_CHECK(open); }
  void Close() override {
    FUZZ_CHECK(open);
    open = false;
    closed = true;
  }
  void Reset() {
    open = closed = false;
    full = partial = 0;
    total = 0;
    samples.clear();
  }

  bool open = false;
  bool closed = false;
  int full = 0;
  int partial = 0;
  std::int64_t total = 0;
  std::vector<std::int32_t> samples;
};

// The player's control: a key shift after the first buffer, a volume change
// after the second, quit after kBuffersBeforeQuit.
class Control final : public synth::ControlSink {
 public:
  explicit Control(const AudioBuffer& output) : output_(output) {}
  std::int32_t readCommand(std::int32_t* value) override {
    if (output_.full >= kBuffersBeforeQuit) return synth::CommandQuit;
    if (output_.full >= 1 && !shifted_) {
      shifted_ = true;
      *value = 7;
      return synth::CommandSetKeyShift;
    }
    if (output_.full >= 2 && !louder_) {
      louder_ = true;
      *value = 30;
      return synth::CommandChangeVolume;
    }
    return synth::CommandNone;
  }
  void message(const std::string& text) override {
    FUZZ_CHECK(text.find('\n') == std::string::npos);
  }
  void Reset() { shifted_ = louder_ = false; }

 private:
  const AudioBuffer& output_;
  bool shifted_ = false;
  bool louder_ = false;
};

void WriteFile(const std::string& path, const void* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) ||
      std::fclose(file) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
}

// A looped 16-bit sine with an envelope, and a short 8-bit unsigned
// ping-pong, reversed, fixed-pitch click with a fractional loop.
void WritePatches(const std::string& folder) {
  synth::test::TestSample tone;
  tone.data = synth::test::SineBytes(400, 441.0, 44100.0);
  tone.loopStart = 2 * 200;
  tone.loopEnd = 2 * 400;
  tone.rootFrequency = 441000;
  tone.modes = synth::GUS_16BIT | synth::GUS_LOOPING | synth::GUS_SUSTAIN | synth::GUS_ENVELOPE;
  tone.offsets[3] = 200;
  tone.rates[3] = 20;
  const auto toneBytes = synth::test::BuildPatch({tone});
  WriteFile(folder + "/tone.pat", toneBytes.data(), toneBytes.size());

  synth::test::TestSample click;
  for (int i = 0; i < 120; ++i)
    click.data.push_back(static_cast<std::uint8_t>(128 + (i * 37) % 90));
  click.loopStart = 30;
  click.loopEnd = 101;
  click.fractions = 0x84;
  click.sampleRate = 22050;
  click.modes = synth::GUS_UNSIGNED | synth::GUS_LOOPING | synth::GUS_PINGPONG | synth::GUS_REVERSE;
  click.scaleFactor = 0;
  const auto clickBytes = synth::test::BuildPatch({click, tone});
  WriteFile(folder + "/click.pat", clickBytes.data(), clickBytes.size());

  const std::string config = "dir " + folder +
                             "\n"
                             "bank 0\n"
                             "0 tone\n"
                             "1 click note=60\n"
                             "2 tone amp=200 pan=left keep=env\n"
                             "3 missing\n"
                             "default tone\n"
                             "bank 1\n"
                             "0 click.pat strip=tail\n"
                             "drumset 0\n"
                             "35 click\n"
                             "36 tone strip=loop strip=env\n"
                             "38 click amp=50 keep=loop\n";
  WriteFile(folder + "/timidity.cfg", config.data(), config.size());
}

struct Player {
  Player() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    if (tmp != nullptr && tmp[0] == '/') base = tmp;
    std::string pattern = base + "/melodeck-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    folder = pattern;
    songPath = folder + "/song.mid";
    WritePatches(folder);
    synthesizer.AddToPathList(folder);
    synthesizer.SetOutput(&output);
    synthesizer.SetControl(&control);
    synthesizer.config().sampleRate = kPlayRate;
    synthesizer.config().stereo = false;
    if (synthesizer.ReadConfigFile(folder + "/timidity.cfg") != 0) std::abort();
  }
  ~Player() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::string folder;
  std::string songPath;
  AudioBuffer output;
  Control control{output};
  synth::Synthesizer synthesizer;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  song::ByteSource source = song::ByteSource::FromMemory({data, size});
  const host::Result<synth::MidiSong> song = synth::ReadMidiFile(source, kReadRate);
  CheckSong(song);

  static Player instance;
  Player* player = &instance;
  WriteFile(player->songPath, data, size);
  player->output.Reset();
  player->control.Reset();
  player->synthesizer.setActiveKeyShift(0);
  player->synthesizer.setAmplification(70);
  const int result = player->synthesizer.PlayMidiFile(player->songPath);

  FUZZ_CHECK(result == synth::kPlayError || result == synth::kPlayQuit ||
             result == synth::kPlaySongEnd);
  // The same bytes are playable for the player exactly when the reader took them.
  FUZZ_CHECK((result == synth::kPlayError) == !song.ok());
  if (result == synth::kPlayError) return 0;
  FUZZ_CHECK(player->output.closed && !player->output.open);
  FUZZ_CHECK(player->synthesizer.activeKeyShift() == (player->output.full >= 1 ? 7 : 0));
  FUZZ_CHECK(player->synthesizer.currentTick() >= 0);
  FUZZ_CHECK(player->synthesizer.amplification() >= 0 &&
             player->synthesizer.amplification() <= 800);
  if (result == synth::kPlaySongEnd) {
    // The tail of two seconds was rendered, and the tick is the last event's.
    FUZZ_CHECK(player->output.total >= 2 * kPlayRate);
    FUZZ_CHECK(player->synthesizer.currentTick() == song->events.back().tick);
  }
  return 0;
}
