// The synthesizer beside TiMidity++, the engine it stands in for: the
// fidelity fixtures against TiMidity++'s own renders of them (their levels
// and spectra, kept in tests/data/synth/fidelity/timidity-levels.txt), and
// the rules those renders showed, on patches made here.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "synth/synthesizer.h"
#include "tests/support/smf_builder.h"
#include "tests/synth/gus_patch_builder.h"
#include "tests/synth/sound_font_builder.h"

namespace synth {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 22050;
constexpr double kFullScale = 268435456.0;  // 2^28, the mix's full scale
const fs::path kFixtures = fs::path(MELODECK_SOURCE_DIR) / "tests/data/synth/fidelity";
const char* const kFreepatsConfig = "/etc/timidity/freepats.cfg";
const char* const kTimGm6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Keeps the song's mono mix.
class RecordingOutput : public OutputSink {
 public:
  int Open(const OutputFormat&) override { return 0; }
  void Output(const std::int32_t* mix, std::int32_t frames) override {
    for (std::int32_t i = 0; i < frames; ++i) signal.push_back(mix[i] / kFullScale);
  }
  void Flush() override {}
  void Purge() override {}
  void Close() override {}
  std::vector<double> signal;
};

class QuietControl : public ControlSink {
 public:
  std::int32_t readCommand(std::int32_t*) override { return CommandNone; }
  void message(const std::string& text) override { messages.push_back(text); }
  void notice(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

// The song played as the player plays it: 22050 Hz, mono, 32 voices,
// amplification 70, fast decay.
std::vector<double> Render(const std::string& config, const std::string& song) {
  Synthesizer synth;
  RecordingOutput output;
  QuietControl control;
  synth.config().stereo = false;
  synth.SetOutput(&output);
  synth.SetControl(&control);
  EXPECT_EQ(synth.ReadConfigFile(config), 0) << config;
  EXPECT_EQ(synth.PlayMidiFile(song), kPlaySongEnd) << song;
  return output.signal;
}

// From the first to the last value above -60 dBFS.
std::vector<double> Sounding(const std::vector<double>& x) {
  const double threshold = std::pow(10.0, -60.0 / 20.0);
  auto loud = [threshold](double v) { return std::abs(v) > threshold; };
  const auto first = std::find_if(x.begin(), x.end(), loud);
  const auto last = std::find_if(x.rbegin(), x.rend(), loud).base();
  return first < last ? std::vector<double>(first, last) : std::vector<double>{};
}

// dBFS of every 10 ms (windows of 220 and 221 values in turn), floored at -90.
std::vector<double> TenMsLevels(const std::vector<double>& x) {
  std::vector<double> levels;
  std::size_t at = 0;
  for (int i = 0; at + 220 <= x.size(); ++i) {
    const std::size_t size = std::min<std::size_t>(220 + (i & 1), x.size() - at);
    double power = 0.0;
    for (std::size_t k = at; k < at + size; ++k) power += x[k] * x[k];
    levels.push_back(std::max(10.0 * std::log10(std::max(power / size, 1e-24)), -90.0));
    at += size;
  }
  return levels;
}

void Fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2.0 * M_PI / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1.0;
      for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// Long-term power per one-third-octave band, 63 Hz .. 8 kHz, in dB: 4096-point
// Hann windows overlapping by half, as the reference was measured.
std::vector<double> BandSpectrum(const std::vector<double>& x) {
  constexpr std::size_t kSize = 4096, kHop = kSize / 2;
  const std::size_t count = x.size() >= kSize ? (x.size() - kSize) / kHop + 1 : 1;
  std::vector<double> power(kSize / 2 + 1, 0.0);
  for (std::size_t s = 0; s < count; ++s) {
    std::vector<std::complex<double>> segment(kSize);
    for (std::size_t i = 0; i < kSize; ++i) {
      const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (kSize - 1));
      segment[i] = s * kHop + i < x.size() ? x[s * kHop + i] * window : 0.0;
    }
    Fft(segment);
    for (std::size_t k = 0; k < power.size(); ++k) power[k] += std::norm(segment[k]);
  }
  std::vector<double> bands;
  for (int b = -12; b < 10; ++b) {
    const double centre = 1000.0 * std::exp2(b / 3.0);
    double sum = 0.0;
    for (std::size_t k = 0; k < power.size(); ++k) {
      const double hz = static_cast<double>(k) * kRate / kSize;
      if (hz >= centre * std::exp2(-1.0 / 6) && hz < centre * std::exp2(1.0 / 6)) sum += power[k];
    }
    bands.push_back(10.0 * std::log10(std::max(sum / count, 1e-20)));
  }
  return bands;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const double n = static_cast<double>(a.size());
  const double ma = std::accumulate(a.begin(), a.end(), 0.0) / n;
  const double mb = std::accumulate(b.begin(), b.end(), 0.0) / n;
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

// What TiMidity++ made of one fixture.
struct Reference {
  std::vector<double> bands;   // dB
  std::vector<double> levels;  // dBFS of every 10 ms
};

std::map<std::string, Reference> ReadReferences() {
  std::map<std::string, Reference> references;
  std::ifstream in(kFixtures / "timidity-levels.txt");
  std::string line, current;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "song") {
      std::string name, config;
      words >> name >> config;
      current = name + " " + config;
      continue;
    }
    if (kind != "bands" && kind != "levels") continue;
    std::vector<double>& values =
        kind == "bands" ? references[current].bands : references[current].levels;
    for (long v; words >> v;) values.push_back(v / 100.0);
  }
  return references;
}

// The figures of the benchmark's comparison, against a reference.
struct Figures {
  double rmsDb = 0;     // ours minus TiMidity++'s
  double level = 0;     // correlation of 100 ms levels, where either sounds
  double envelope = 0;  // the same of 10 ms levels
  double spectrum = 0;  // correlation of the band levels
  double balance = 0;   // the largest departure of a band from the overall
                        // difference, over the bands within 20 dB of the loudest
};

std::vector<double> Floored(std::vector<double> levels) {
  for (double& v : levels) v = std::max(v, -60.0);
  return levels;
}

// Correlation of two level series floored at -60 dB, over the windows where
// either sounds.
double SoundingCorrelation(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> x, y;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] > -60.0 || b[i] > -60.0) {
      x.push_back(a[i]);
      y.push_back(b[i]);
    }
  }
  return Correlation(x, y);
}

Figures Compare(const std::vector<double>& rendered, const Reference& reference) {
  const std::vector<double> x = Sounding(rendered);
  std::vector<double> ours = TenMsLevels(x);
  std::vector<double> theirs = reference.levels;
  const std::size_t n = std::min(ours.size(), theirs.size());
  ours.resize(n);
  theirs.resize(n);
  Figures f;
  double pa = 0, pb = 0;
  std::vector<double> slowOurs, slowTheirs;
  for (std::size_t w = 0; w + 10 <= n; w += 10) {
    double a = 0, b = 0;
    for (std::size_t i = w; i < w + 10; ++i) {
      a += std::pow(10.0, ours[i] / 10.0);
      b += std::pow(10.0, theirs[i] / 10.0);
    }
    pa += a;
    pb += b;
    slowOurs.push_back(10.0 * std::log10(a / 10.0));
    slowTheirs.push_back(10.0 * std::log10(b / 10.0));
  }
  f.rmsDb = 10.0 * std::log10(pa / pb);
  f.level = SoundingCorrelation(Floored(slowOurs), Floored(slowTheirs));
  f.envelope = SoundingCorrelation(Floored(ours), Floored(theirs));
  const std::vector<double> bands = BandSpectrum(x);
  f.spectrum = Correlation(bands, reference.bands);
  const double loudest = *std::max_element(reference.bands.begin(), reference.bands.end());
  std::vector<double> differences;
  for (std::size_t b = 0; b < bands.size(); ++b) {
    if (reference.bands[b] > loudest - 20.0) differences.push_back(bands[b] - reference.bands[b]);
  }
  const double mean = std::accumulate(differences.begin(), differences.end(), 0.0) /
                      static_cast<double>(differences.size());
  for (double d : differences) f.balance = std::max(f.balance, std::abs(d - mean));
  return f;
}

// Each fixture shows one way the synthesizer once departed from TiMidity++;
// its control differs only in that point. Both must now sound as TiMidity++
// renders them: level, spectrum and loudness within the goal (100 ms levels
// correlated >= 0.99, spectra >= 0.985, RMS within 1 dB), note starts and
// drum hits where TiMidity++ has them (10 ms levels >= 0.98) and, where the
// fixture is about the balance of two instruments, each band within 1.2 dB
// of the overall difference.
TEST(FidelityFixtures, SoundAsTiMidityRendersThem) {
  if (!fs::exists(kFreepatsConfig)) GTEST_SKIP() << "freepats is not installed";
  const fs::path dir =
      fs::temp_directory_path() / ("melodeck-fidelity-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "freepats.cfg")
      << "dir /usr/share/midi/freepats\nsource " << kFreepatsConfig << "\n";
  const std::map<std::string, std::string> configs = {
      {"freepats", (dir / "freepats.cfg").string()},
      {"default", MELODECK_SOURCE_DIR "/resources/patches/timidity.cfg"}};
  const std::map<std::string, Reference> references = ReadReferences();
  struct Row {
    const char* song;
    const char* config;
    bool balance;  // the fixture is about two instruments' balance
    double level = 0.99;
  };
  const Row rows[] = {
      // CC 121 sets the volume back to 90 (TiMidity++'s rule, not GM's).
      {"cc121_after_volume.mid", "freepats", false},
      {"cc121_before_volume.mid", "freepats", false},
      // One-shot drums ring through note-off and the next hit.
      {"drum_restrike.mid", "freepats", false},
      {"drum_restrike_control.mid", "freepats", false},
      // An envelope's peak sounds at its offset's level.
      {"envelope_balance.mid", "freepats", true},
      // Notes start at their own frame, not at FluidSynth's next 64.
      {"strum_184_frames.mid", "freepats", false},
      {"strum_192_frames.mid", "freepats", false},
      // A program freepats lacks, from TimGM6mb as the default configuration
      // fills it, at TiMidity++'s level; its control plays a freepats flute.
      // (Its preset layers two samples whose beating the two engines do not
      // follow alike note by note: 0.990 in the benchmark's own alignment.)
      {"missing_program.mid", "default", false, 0.985},
      {"missing_program_control.mid", "default", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.song) + " with " + row.config);
    if (std::string(row.config) == "default" && !fs::exists(kTimGm6mb)) {
      continue;  // the default configuration without its SoundFont plays something else
    }
    const auto reference = references.find(std::string(row.song) + " " + row.config);
    ASSERT_NE(reference, references.end());
    const Figures f =
        Compare(Render(configs.at(row.config), (kFixtures / row.song).string()), reference->second);
    EXPECT_GE(f.level, row.level);
    EXPECT_GE(f.spectrum, 0.985);
    EXPECT_LE(std::abs(f.rmsDb), 1.0);
    EXPECT_GE(f.envelope, 0.98);
    if (row.balance) {
      EXPECT_LE(f.balance, 1.2);
    }
  }
  fs::remove_all(dir);
}

// A folder of patches made for a test, and songs that play them.
class MadePatches : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("melodeck-made-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return (dir_ / name).string();
  }
  std::string Config(const std::string& lines) {
    std::ofstream(dir_ / "timidity.cfg") << "dir " << dir_.string() << "\n" << lines;
    return (dir_ / "timidity.cfg").string();
  }

  fs::path dir_;
};

// Sample values of white noise, the same every time.
std::vector<int> Noise(std::size_t frames) {
  std::vector<int> values(frames);
  std::uint32_t state = 12345;
  for (int& v : values) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<int>(state >> 16) % 40000 - 20000;
  }
  return values;
}

// The lag (output frames) at which `x` best matches the sample played at
// `step` sample frames per output frame, searched around `near`.
int BestLag(const std::vector<double>& x, const std::vector<int>& sample, double step, int near) {
  int best = 0;
  double bestScore = -1.0;
  for (int lag = near - 80; lag <= near + 80; ++lag) {
    std::vector<double> a, b;
    for (int n = near + 160; n < near + 2160; ++n) {
      const auto at = static_cast<std::size_t>(std::lround((n - lag) * step));
      if (n - lag < 0 || at >= sample.size()) continue;
      a.push_back(x[static_cast<std::size_t>(n)]);
      b.push_back(sample[at]);
    }
    const double score = a.size() > 100 ? Correlation(a, b) : -1.0;
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  return best;
}

// FluidSynth starts voices at its 64-frame blocks; TiMidity++ at the note's
// own frame. A note due inside a block sounds from the block on as if it had
// started on time: the sample lines up with the note's frame, also when a
// transposed key plays it faster.
TEST_F(MadePatches, EachNoteStartsAtItsOwnFrame) {
  test::TestSample noise;
  const std::vector<int> values = Noise(30000);
  noise.data = test::Pcm16(values);
  noise.sampleRate = kRate;
  noise.rootFrequency = 440000;  // key 69 plays the sample at its own rate
  Write("noise.pat", test::BuildPatch({noise}));
  // Program 1 is the noise made silent: its note at frame 0 starts the song.
  const std::string config = Config("bank 0\n0 noise.pat\n1 noise.pat amp=0\n");
  struct Case {
    int frame, key;
    double step;  // sample frames per output frame
  };
  for (Case c : {Case{100, 69, 1.0}, Case{128, 69, 1.0}, Case{130, 69, 1.0}, Case{1001, 81, 2.0},
                 Case{2000, 57, 0.5}}) {
    SCOPED_TRACE("note at frame " + std::to_string(c.frame) + ", key " + std::to_string(c.key));
    // One tick is one frame: 22050 ticks a quarter note of a second.
    smf::Track track;
    track.Tempo(0, 1000000)
        .Raw({0, 0xC0, 1})  // program changes: one data byte
        .Raw({0, 0xC1, 0})
        .Event(0, 0x90, 60, 100)
        .Event(static_cast<std::uint64_t>(c.frame), 0x91, c.key, 127)
        .Event(10000, 0x80, 60, 0)
        .Event(0, 0x81, c.key, 0)
        .End();
    const std::string song = Write("song.mid", smf::Smf({track}, 22050));
    const std::vector<double> x = Render(config, song);
    ASSERT_GT(x.size(), static_cast<std::size_t>(c.frame + 2400));
    EXPECT_NEAR(BestLag(x, values, c.step, c.frame), c.frame, 1);
  }
}

double HeldDb(const std::vector<double>& x) {
  // From 0.3 to 0.7 s: after the attack, before the note-off.
  double power = 0.0;
  for (int i = kRate * 3 / 10; i < kRate * 7 / 10; ++i)
    power += x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)];
  return 10.0 * std::log10(power / (kRate * 4 / 10));
}

// A held note's level as TiMidity++ 2.14 gives it (its renders of the same
// looped sine, held at velocity 127): the envelope's offsets on its volume
// table; amp= on the sample as recorded, without amp= its peak at full
// scale.
TEST_F(MadePatches, HeldLevelsFollowTiMidity) {
  test::TestSample sine;
  sine.data = test::SineBytes(10000, 441.0, 44100, 16384.0);  // 100 periods, -6 dBFS
  sine.rootFrequency = 441000;
  sine.loopStart = 0;
  sine.loopEnd = 20000;             // bytes
  sine.modes = 0x01 | 0x04 | 0x20;  // 16-bit, looped, sustained: no envelope
  Write("plain.pat", test::BuildPatch({sine}));
  struct Case {
    const char* name;
    std::uint8_t rates[6], offsets[6];
    const char* options;
    double db;  // against the plain sine without amp=
  };
  const Case cases[] = {
      {"freepats' envelope, peak 246",
       {63, 63, 63, 20, 63, 63},
       {246, 246, 246, 0, 0, 0},
       "",
       -1.38},
      {"sustained at 200", {40, 40, 40, 63, 63, 63}, {200, 200, 200, 0, 0, 0}, "", -7.87},
      {"sustained at 64", {40, 40, 40, 63, 63, 63}, {64, 64, 64, 0, 0, 0}, "", -27.06},
      {"decay from 246 to 220", {40, 40, 40, 63, 63, 63}, {246, 240, 220, 0, 0, 0}, "", -5.05},
      {"six instant rates: no envelope",
       {63, 63, 63, 63, 63, 63},
       {200, 200, 200, 0, 0, 0},
       "",
       0.0},
      {"amp=100: as recorded", {}, {}, "amp=100", -6.02},
      {"amp=50", {}, {}, "amp=50", -12.04},
      {"amp=200", {}, {}, "amp=200", 0.0},
  };
  smf::Track track;
  track.Event(0, 0x90, 69, 127).Event(960, 0x80, 69, 0).End();
  const std::string song = Write("held.mid", smf::Smf({track}, 480));
  const double plain = HeldDb(Render(Config("0 plain.pat\n"), song));
  for (const Case& c : cases) {
    test::TestSample sample = sine;
    if (c.offsets[0] != 0) {
      sample.modes |= 0x40;
      std::copy(std::begin(c.rates), std::end(c.rates), sample.rates);
      std::copy(std::begin(c.offsets), std::end(c.offsets), sample.offsets);
    }
    Write("case.pat", test::BuildPatch({sample}));
    const double db = HeldDb(Render(Config(std::string("0 case.pat ") + c.options + "\n"), song));
    EXPECT_NEAR(db - plain, c.db, 0.2) << c.name;
  }
}

// A SoundFont preset's held note as TiMidity++ 2.14 plays it (its renders of
// a SoundFont made the same way, a looped 441 Hz sine at -6 dBFS, one
// generator at a time; fast decay, as the player renders).
TEST_F(MadePatches, SoundFontVoicesFollowTiMidity) {
  enum Generator {
    kFilterFc = 8,
    kFilterQ = 9,
    kModEnvToFilterFc = 11,
    kPan = 17,
    kModEnvAttack = 26,
    kVolEnvAttack = 34,
    kVolEnvDecay = 36,
    kVolEnvSustain = 37,
    kAttenuation = 48,
  };
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> generators;
    int key;
    double db;  // against the plain preset at the same key
  };
  const Case cases[] = {
      {"attenuation 100: 0.376 dB a unit", {{kAttenuation, 100}}, 69, -3.76},
      {"attenuation 400", {{kAttenuation, 400}}, 69, -15.05},
      {"cutoff a semitone above the note", {{kFilterFc, 7000}}, 69, 0.37},
      {"at the cutoff", {{kFilterFc, 8000}}, 81, -0.46},
      {"resonance 10 dB lowers the passband", {{kFilterFc, 8000}, {kFilterQ, 100}}, 45, -3.38},
      {"filter envelope opens at once",
       {{kFilterFc, 5000}, {kModEnvToFilterFc, 2400}, {kModEnvAttack, 3000}},
       69,
       1.00},
      {"a closing filter envelope does nothing",
       {{kFilterFc, 9200}, {kModEnvToFilterFc, -2400}},
       69,
       0.16},
      {"panned full left, in mono", {{kPan, -500}}, 69, 0.0},
      {"decay reaches its sustain in its time, halved",
       {{kVolEnvDecay, 1200}, {kVolEnvSustain, 300}},
       69,
       -12.57},
      {"attack in half its time", {{kVolEnvAttack, 1200}}, 69, -5.79},
  };
  std::vector<test::FontPreset> presets = {{0, 0, {}}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    presets.push_back({0, static_cast<int>(i + 1), cases[i].generators});
  }
  Write("made.sf2", test::BuildSoundFont(test::SineFrames(10000, 100.0, 16000.0), 44100, presets));
  const std::string config = Config("soundfont made.sf2 order=0\n");
  auto held = [&](int program, int key) {
    smf::Track track;
    track.Raw({0, 0xC0, program}).Event(0, 0x90, key, 127).Event(960, 0x80, key, 0).End();
    return HeldDb(Render(config, Write("held.mid", smf::Smf({track}, 480))));
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_NEAR(held(static_cast<int>(i + 1), c.key) - held(0, c.key), c.db, 0.5) << c.name;
  }
}

}  // namespace
}  // namespace synth
