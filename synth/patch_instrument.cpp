#include "synth/patch_instrument.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>

namespace synth {

namespace {

// FluidSynth reads a sample's frames where they are stored, this many zero
// guard frames on either side of them and at least kShortestStored long;
// loop points and the voices' start and end are positions in that buffer.
constexpr unsigned kGuardFrames = 8;
constexpr std::size_t kShortestStored = 48;

// TiMidity's envelope volume table: 1024 steps spanning six doublings, an
// envelope offset (0..255) being four steps. Its releases and sustain levels
// match TiMidity++'s renders (the GUS hardware's own scale, 0.376 dB a step,
// makes releases far too fast).
constexpr double kDbPerTableStep = 6.0 * 6.0206 / 1024.0;
constexpr double kDbPerOffsetStep = 4.0 * kDbPerTableStep;  // 0.141 dB

// How far below the sample's own level an envelope offset sounds.
double OffsetDb(int offset) {
  return (1023 - 4 * offset) * kDbPerTableStep;
}

// The rate byte of an instant stage; an envelope made of nothing else is
// none at all.
constexpr std::uint8_t kInstantRate = 63;

constexpr double kLongestSeconds = 100.0;
constexpr double kOneShotReleaseSeconds = 100.0;  // plays the sample out

// Seconds an envelope stage takes to move `steps` offset steps. A rate byte
// holds the increment in bits 0-5 and a range in bits 6-7, each range eight
// times slower than the one before, on the GUS's 44.1 kHz update clock.
double StageSeconds(std::uint8_t rate, int steps, bool fastDecay) {
  const int increment = rate & 0x3F;
  if (steps == 0) return 0.0;
  if (increment == 0) return kLongestSeconds;
  const double seconds = std::abs(steps) * 16.0 * std::pow(8.0, rate >> 6) / (increment * 44100.0) /
                         (fastDecay ? 2.0 : 1.0);
  return std::min(seconds, kLongestSeconds);
}

double SlopeDbPerSecond(std::uint8_t rate, bool fastDecay) {
  const int increment = rate & 0x3F;
  return kDbPerOffsetStep * increment * 44100.0 * (fastDecay ? 2.0 : 1.0) /
         (16.0 * std::pow(8.0, rate >> 6));
}

float Timecents(double seconds) {
  if (seconds <= 0.001) return -12000.0f;
  return static_cast<float>(std::clamp(1200.0 * std::log2(seconds), -12000.0, 8000.0));
}

// LFO frequency in absolute cents (0 = 8.176 Hz).
float AbsoluteCents(double hz) {
  return static_cast<float>(std::clamp(1200.0 * std::log2(hz / 8.176), -16000.0, 4500.0));
}

}  // namespace

// The GUS envelope moves linearly between six offsets; TiMidity++ hears each
// step as a fixed number of dB, so a stage is a straight line in dB, as a
// SoundFont decay and release are. The mapping:
// - attack: the leading stages that rise, their time divided by 3 (the GUS
//   rises linearly in dB, the SoundFont attack linearly in amplitude, which
//   sounds sooner);
// - decay: the stages after the peak up to point 2 (sustained) or point 5;
//   the SoundFont decay time is the time to fall 96 dB at that slope;
// - sustain: the level of point 2 below the peak;
// - release: 96 dB at the slope of rate 3, since release starts from wherever
//   the envelope is. Without sustain the envelope runs on to its end whether
//   the key is held or not, so note-off must not shorten it.
VoiceEnvelope MapEnvelope(const GusSample& sample, bool sustain, bool fastDecay) {
  VoiceEnvelope envelope;
  const int last = sustain ? 2 : 5;
  int level = 0;
  int stage = 0;
  double attack = 0.0;
  while (stage <= last && sample.envelopeOffset[stage] > level) {
    attack +=
        StageSeconds(sample.envelopeRate[stage], sample.envelopeOffset[stage] - level, fastDecay);
    level = sample.envelopeOffset[stage];
    ++stage;
  }
  const int peak = level;
  double decayTime = 0.0;
  for (; stage <= last; ++stage) {
    decayTime +=
        StageSeconds(sample.envelopeRate[stage], sample.envelopeOffset[stage] - level, fastDecay);
    level = sample.envelopeOffset[stage];
  }
  const double dropDb = (peak - level) * kDbPerOffsetStep;
  envelope.peakDb = OffsetDb(peak);
  envelope.attackSeconds = attack / 3.0;
  // The envelope runs on to its last offset (through the release stages when
  // sustained), where the voice is freed.
  envelope.endDb = std::max(0, peak - sample.envelopeOffset[5]) * kDbPerOffsetStep;

  const double releaseSlope = SlopeDbPerSecond(sample.envelopeRate[3], fastDecay);
  envelope.releaseSeconds =
      releaseSlope > 0.0 ? std::min(96.0 / releaseSlope, kLongestSeconds) : kLongestSeconds;

  if (sustain) {
    if (dropDb > 0.0) {
      envelope.decaySeconds = std::min(decayTime * 96.0 / dropDb, kLongestSeconds);
      // Offset 0 is silence (the GUS stops the voice there), not a level
      // 36 dB down.
      envelope.sustainGenerator =
          level == 0 ? 1000.0 : std::min(1000.0, dropDb * 10.0 * 1000.0 / 960.0);
    }
  } else {
    if (dropDb > 0.0) {
      // Falls on at the same slope to silence (the GUS would stop at point 5,
      // already far down).
      envelope.decaySeconds = std::min(decayTime * 96.0 / dropDb, kLongestSeconds);
    } else {
      // Level to the end: hold it for the stages' time, then stop.
      envelope.holdSeconds = decayTime;
      envelope.decaySeconds = 0.01;
    }
    envelope.sustainGenerator = 1000.0;
    envelope.releaseSeconds =
        std::max(envelope.releaseSeconds, envelope.holdSeconds + envelope.decaySeconds);
  }
  return envelope;
}

SampleSettings ComputeSampleSettings(const GusSample& sample, const PatchMapping& mapping,
                                     bool drum, bool fastDecay) {
  SampleSettings settings;
  settings.looping = sample.looping;
  // A looped sample is held by its loop until note-off even when the patch
  // forgot the sustain flag (several patch sets do).
  settings.sustain = sample.looping || (sample.modes & GUS_SUSTAIN);
  settings.envelope = (sample.modes & GUS_ENVELOPE) &&
                      !std::all_of(sample.envelopeRate.begin(), sample.envelopeRate.end(),
                                   [](std::uint8_t rate) { return rate == kInstantRate; });

  const bool stripLoop =
      mapping.stripLoop == PatchFlag::Default ? drum : mapping.stripLoop == PatchFlag::On;
  if (stripLoop) {
    settings.looping = false;
    settings.sustain = false;
  }
  if (mapping.stripEnvelope == PatchFlag::On ||
      (mapping.stripEnvelope == PatchFlag::Default && drum)) {
    settings.envelope = false;
  } else if (mapping.stripEnvelope == PatchFlag::Default && !settings.looping) {
    // Nothing to sustain, and such patches (mostly percussion) sound as
    // recorded: no envelope.
    settings.envelope = false;
    settings.sustain = false;
  }

  if (settings.envelope) {
    // An envelope that never rises would keep the sample silent: damaged.
    const auto& offsets = sample.envelopeOffset;
    if (std::all_of(offsets.begin(), offsets.end(), [](std::uint8_t o) { return o == 0; })) {
      settings.envelope = false;
    } else {
      settings.volume = MapEnvelope(sample, settings.sustain, fastDecay);
    }
  }
  if (!settings.envelope) {
    // Note-off ends the loop; what follows it plays out.
    settings.volume = VoiceEnvelope{};
    settings.volume.releaseSeconds = kOneShotReleaseSeconds;
    settings.loopUntilRelease = settings.looping;
  }
  if (drum && !settings.looping) {
    settings.volume.releaseSeconds = kOneShotReleaseSeconds;
    settings.ignoresNoteOff = true;
  }

  settings.pan = mapping.pan >= 0 ? mapping.pan : (sample.balance * 8 + 4) & 0x7F;

  // Tremolo and vibrato: rates as TiMidity reads them (rate / 38 Hz, the
  // sweep a fade-in of sweep / 38 s, taken here as the LFO's delay). The
  // tremolo dips the volume by up to depth / 512 of full scale; the vibrato
  // bends up to about a semitone at depth 255.
  if (sample.tremoloRate != 0 && sample.tremoloDepth != 0) {
    settings.tremoloHz = sample.tremoloRate / 38.0;
    settings.tremoloDelaySeconds = sample.tremoloSweep / 38.0;
    const double dip = std::max(1e-3, 1.0 - sample.tremoloDepth / 512.0);
    settings.tremoloCb = -200.0 * std::log10(dip) / 2.0;
  }
  if (sample.vibratoRate != 0 && sample.vibratoDepth != 0) {
    settings.vibratoHz = sample.vibratoRate / 38.0;
    settings.vibratoDelaySeconds = sample.vibratoSweep / 38.0;
    settings.vibratoCents = sample.vibratoDepth * 100.0 / 256.0;
  }
  return settings;
}

void AntialiasFrames(std::span<short> frames, int sampleRate, int outputRate) {
  if (outputRate <= 0 || sampleRate <= outputRate || frames.empty()) return;
  // Cutoff a little below the output's Nyquist frequency, in cycles per
  // sample; 63 taps with a Blackman window (about 75 dB stop band).
  constexpr int kHalf = 31;
  const double cutoff = 0.45 * outputRate / sampleRate;
  std::array<double, 2 * kHalf + 1> taps{};
  double sum = 0.0;
  for (int i = -kHalf; i <= kHalf; ++i) {
    const double sinc = i == 0 ? 2.0 * cutoff : std::sin(2.0 * M_PI * cutoff * i) / (M_PI * i);
    const double phase = M_PI * (i + kHalf) / kHalf;
    const double window = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
    taps[static_cast<std::size_t>(i + kHalf)] = sinc * window;
    sum += sinc * window;
  }
  const std::vector<short> source(frames.begin(), frames.end());
  const auto last = static_cast<long>(source.size()) - 1;
  for (long n = 0; n <= last; ++n) {
    double value = 0.0;
    for (int i = -kHalf; i <= kHalf; ++i) {
      value += taps[static_cast<std::size_t>(i + kHalf)] *
               source[static_cast<std::size_t>(std::clamp(n + i, 0L, last))];
    }
    frames[static_cast<std::size_t>(n)] =
        static_cast<short>(std::clamp(std::lround(value / sum), -32768L, 32767L));
  }
}

namespace {

// The note every key of the patch sounds at, or -1 when the pitch follows the key.
int FixedNote(const GusPatch& patch, const PatchMapping& mapping) {
  if (mapping.note < 0 &&
      std::all_of(patch.samples.begin(), patch.samples.end(),
                  [](const GusSample& sample) { return sample.scaleFactor == 0; })) {
    // Keyboard scaling 0: every key sounds the scale note (fixed-pitch
    // percussion such as freepats' clicks, wood blocks and triangles).
    return std::min<int>(patch.samples[0].scaleFrequency, 127);
  }
  return mapping.note;
}

// The frames of a sample that play: strip=tail drops what follows the loop.
std::size_t PlayedLength(const GusSample& sample, const PatchMapping& mapping) {
  std::size_t length = sample.frames.size();
  if (mapping.stripTail && sample.looping) length = std::min<std::size_t>(length, sample.loopEnd);
  return length;
}

// The frames a sample plays, at the level TiMidity gives them: without amp=
// each sample's peak is brought to full scale (the samples of one patch were
// often recorded at different levels); with amp=N the frames as recorded,
// times N %, as TiMidity++ does (freepats' piano, amp=120, is 1.6 dB above
// its quietest sample's full scale). What 16 bits cannot hold is left over
// for the voice's attenuation to add.
//
// They are stored as FluidSynth wants a sample it does not copy: after
// kGuardFrames zero frames, and followed by as many (more if the sample is
// shorter than kShortestStored), which its interpolation may read.
struct LevelledFrames {
  std::vector<short> stored;
  std::size_t length = 0;  // the frames played, from stored[kGuardFrames] on
  double extraDb = 0.0;    // still to be added to the frames' level
};

LevelledFrames ScaledFrames(const GusSample& sample, std::size_t length,
                            const PatchMapping& mapping, const PatchOptions& options) {
  int peak = 0;
  for (std::size_t i = 0; i < length; ++i) peak = std::max(peak, std::abs(sample.frames[i]));
  LevelledFrames out;
  out.length = length;
  out.stored.assign(kGuardFrames + std::max<std::size_t>(length, kShortestStored) + kGuardFrames,
                    0);
  if (mapping.amp == 0 || peak == 0) return out;
  const double wanted = mapping.amp > 0 ? mapping.amp / 100.0 : 32768.0 / peak;
  const double gain = std::min(wanted, 32767.0 / peak);
  out.extraDb = 20.0 * std::log10(wanted / gain);
  short* frames = out.stored.data() + kGuardFrames;
  for (std::size_t i = 0; i < length; ++i) {
    // Rounded half away from zero, as lround would, without a call per frame.
    const double value = sample.frames[i] * gain;
    frames[i] =
        static_cast<short>(std::clamp(value + (value >= 0.0 ? 0.5 : -0.5), -32768.0, 32767.0));
  }
  if (options.antialiasing) {
    AntialiasFrames(std::span<short>(frames, length), sample.sampleRate, options.outputRate);
  }
  return out;
}

// Root key and correction in whole cents; the rounding left over (under half a
// cent) goes into the sample rate, so the pitch is exact.
struct SamplePitch {
  double rootKey = 0.0;  // fractional MIDI key of the sample's root frequency
  int key = 0;
  long wholeCents = 0;
  double rate = 0.0;
};

SamplePitch PitchOf(const GusSample& sample) {
  SamplePitch pitch;
  pitch.rootKey = 69.0 + 12.0 * std::log2(sample.rootHz / 440.0);
  pitch.key = static_cast<int>(std::clamp(std::lround(pitch.rootKey), 0L, 127L));
  const double correction = (pitch.key - pitch.rootKey) * 100.0;
  pitch.wholeCents = std::lround(correction);
  pitch.rate = sample.sampleRate * std::exp2((correction - pitch.wholeCents) / 1200.0);
  return pitch;
}

// Hands the stored frames to FluidSynth's sample, which plays them where
// they are (the voice's generators skip the guard frames); false when it
// refuses them.
bool FillFluidSample(fluid_sample_t* fs, const GusSample& sample, std::vector<short>& stored,
                     std::size_t length, const SamplePitch& pitch, bool loops) {
  if (!fs || fluid_sample_set_name(fs, sample.waveName.c_str()) != FLUID_OK ||
      fluid_sample_set_sound_data(fs, stored.data(), nullptr, static_cast<unsigned>(stored.size()),
                                  static_cast<unsigned>(std::lround(pitch.rate)), 0) != FLUID_OK ||
      fluid_sample_set_pitch(fs, pitch.key, static_cast<int>(pitch.wholeCents)) != FLUID_OK) {
    return false;
  }
  if (loops) {
    fluid_sample_set_loop(fs, sample.loopStart + kGuardFrames, sample.loopEnd + kGuardFrames);
  } else {
    fluid_sample_set_loop(fs, kGuardFrames, static_cast<unsigned>(kGuardFrames + length - 1));
  }
  fluid_voice_optimize_sample(fs);
  return true;
}

// Where the GUS envelope ends the voice, when it does.
VoiceEnd EndOf(const SampleSettings& settings) {
  VoiceEnd end;
  if (settings.envelope && settings.volume.endDb > 0.0) {
    end.endDb = settings.volume.endDb;
    end.attackHoldSeconds = settings.volume.attackSeconds + settings.volume.holdSeconds;
    end.decaySeconds = settings.volume.decaySeconds;
    end.sustainDb = settings.volume.sustainGenerator * 0.096;
    end.releaseSeconds = settings.volume.releaseSeconds;
  }
  return end;
}

// GUS keyboard scaling: from the scale note, each key moves the pitch by
// scaleFactor / 1024 semitones (1024 = normal). FluidSynth scales around the
// root key instead, so the difference is made up by a fixed tuning:
// (100 - s) * (scale note - root key) cents for s cents per key.
struct KeyTracking {
  bool scaled = false;
  double centsPerKey = 100.0;
  int semitones = 0;
  long cents = 0;
};

KeyTracking TrackingOf(const GusSample& sample, const SamplePitch& pitch) {
  KeyTracking tracking;
  if (sample.scaleFactor == 1024 || sample.scaleFactor > 2048) return tracking;
  tracking.scaled = true;
  tracking.centsPerKey = sample.scaleFactor * 100.0 / 1024.0;
  const double shift =
      (100.0 - tracking.centsPerKey) * (std::min<int>(sample.scaleFrequency, 127) - pitch.rootKey);
  tracking.semitones = static_cast<int>(std::trunc(shift / 100.0));
  tracking.cents = std::lround(shift - tracking.semitones * 100.0);
  return tracking;
}

// SoundFont sample modes (2.04, section 8.1.2, generator 54).
constexpr float kLoopContinuously = 1.0f;
constexpr float kLoopUntilRelease = 3.0f;

std::vector<std::pair<int, float>> GeneratorsOf(const GusSample& sample,
                                                const SampleSettings& settings,
                                                const SamplePitch& pitch, bool loops,
                                                double extraDb, std::size_t stored,
                                                std::size_t length, const PatchMapping& mapping,
                                                const PatchOptions& options) {
  std::vector<std::pair<int, float>> g;
  g.emplace_back(GEN_SAMPLEMODE, !loops                      ? 0.0f
                                 : settings.loopUntilRelease ? kLoopUntilRelease
                                                             : kLoopContinuously);
  // The played frames within the stored buffer.
  g.emplace_back(GEN_STARTADDROFS, static_cast<float>(kGuardFrames));
  g.emplace_back(GEN_ENDADDROFS, -static_cast<float>(stored - kGuardFrames - length));
  g.emplace_back(GEN_VOLENVATTACK, Timecents(settings.volume.attackSeconds));
  g.emplace_back(GEN_VOLENVHOLD, Timecents(settings.volume.holdSeconds));
  g.emplace_back(GEN_VOLENVDECAY, Timecents(settings.volume.decaySeconds));
  g.emplace_back(GEN_VOLENVSUSTAIN, static_cast<float>(settings.volume.sustainGenerator));
  g.emplace_back(GEN_VOLENVRELEASE, Timecents(settings.volume.releaseSeconds));
  // In mono every voice goes to the left output alone, which is the mix: at
  // full left FluidSynth's equal-power pan gives the voice the level that
  // (L + R) / sqrt(2) gives it centred, and skips the right buffer.
  const float pan =
      options.mono
          ? kMonoPan
          : static_cast<float>(std::clamp((settings.pan - 64) * 500.0 / 64.0, -500.0, 500.0));
  g.emplace_back(GEN_PAN, pan);
  // Louder than the headroom allows (amp= far above 100 %) plays as loud as
  // it can.
  const double attenuationCb =
      kVoiceHeadroomCb + 10.0 * (settings.envelope ? settings.volume.peakDb : 0.0) - 10.0 * extraDb;
  g.emplace_back(GEN_ATTENUATION, static_cast<float>(std::clamp(attenuationCb, 0.0, 1440.0)));
  if (settings.tremoloHz > 0.0) {
    g.emplace_back(GEN_MODLFOFREQ, AbsoluteCents(settings.tremoloHz));
    g.emplace_back(GEN_MODLFODELAY, Timecents(settings.tremoloDelaySeconds));
    g.emplace_back(GEN_MODLFOTOVOL, static_cast<float>(settings.tremoloCb));
  }
  if (settings.vibratoHz > 0.0) {
    g.emplace_back(GEN_VIBLFOFREQ, AbsoluteCents(settings.vibratoHz));
    g.emplace_back(GEN_VIBLFODELAY, Timecents(settings.vibratoDelaySeconds));
    g.emplace_back(GEN_VIBLFOTOPITCH, static_cast<float>(settings.vibratoCents));
  }
  // A fixed note sounds at that note's pitch whatever the key.
  if (mapping.note >= 0) g.emplace_back(GEN_KEYNUM, static_cast<float>(mapping.note));
  const KeyTracking tracking = TrackingOf(sample, pitch);
  if (tracking.scaled) {
    g.emplace_back(GEN_SCALETUNE, static_cast<float>(tracking.centsPerKey));
    g.emplace_back(GEN_COARSETUNE, static_cast<float>(tracking.semitones));
    g.emplace_back(GEN_FINETUNE, static_cast<float>(tracking.cents));
  }
  return g;
}

// What a start that comes late needs to know of the voice.
void DescribePlayback(PatchInstrument::Voice& voice, const GusSample& sample,
                      const SamplePitch& pitch, const PatchMapping& mapping, std::size_t frames,
                      bool loops) {
  const KeyTracking tracking = TrackingOf(sample, pitch);
  voice.sampleRate = static_cast<double>(std::lround(pitch.rate));
  voice.rootCents = pitch.key * 100.0 - static_cast<double>(pitch.wholeCents);
  voice.centsPerKey = tracking.centsPerKey;
  voice.tuneCents = tracking.semitones * 100.0 + static_cast<double>(tracking.cents);
  voice.fixedKey = mapping.note;
  voice.firstFrame = kGuardFrames;
  voice.frames = static_cast<std::uint32_t>(frames);
  voice.loops = loops;
  voice.loopStart = sample.loopStart;
  voice.loopEnd = sample.loopEnd;
}

}  // namespace

// FluidSynth's pitch of a voice: the key's distance from the root at the
// scale tuning, plus the fixed tuning and the pitch bend, relative to the
// root; the sample's own rate against the output's.
double PatchInstrument::Voice::FramesPerOutputFrame(int key, double bendCents,
                                                    double outputRate) const {
  const int played = fixedKey >= 0 ? fixedKey : key;
  const double cents = centsPerKey * (played - rootCents / 100.0) + tuneCents + bendCents;
  return std::exp2(cents / 1200.0) * sampleRate / outputRate;
}

std::uint32_t PatchInstrument::Voice::FrameAfter(double late, int key, double bendCents,
                                                 double outputRate) const {
  double position = late * FramesPerOutputFrame(key, bendCents, outputRate);
  if (loops && loopEnd > loopStart && position >= loopEnd) {
    position = loopStart + std::fmod(position - loopStart, loopEnd - loopStart);
  }
  if (!(position < frames)) return frames;
  return std::min(static_cast<std::uint32_t>(std::lround(position)), frames);
}

host::Result<std::unique_ptr<PatchInstrument>> PatchInstrument::Build(GusPatch patch,
                                                                      const PatchMapping& mapping,
                                                                      bool drum,
                                                                      const PatchOptions& options) {
  if (patch.samples.empty() || patch.samples.size() > 255) {
    return host::Error{"unusable number of samples"};
  }
  std::unique_ptr<PatchInstrument> instrument(new PatchInstrument());
  instrument->fixedNote_ = FixedNote(patch, mapping);
  bool ignoresNoteOff = true;
  for (std::size_t s = 0; s < patch.samples.size(); ++s) {
    GusSample& sample = patch.samples[s];
    const SampleSettings settings = ComputeSampleSettings(sample, mapping, drum, options.fastDecay);
    Voice& voice = instrument->voices_.emplace_back();  // the sample is owned from here on
    LevelledFrames levelled = ScaledFrames(sample, PlayedLength(sample, mapping), mapping, options);
    // The decoded frames go as soon as their levelled copy is made, so that a
    // patch is held about once while it is built.
    std::vector<std::int16_t>().swap(sample.frames);
    voice.data = std::move(levelled.stored);
    const SamplePitch pitch = PitchOf(sample);
    const bool loops = settings.looping && sample.loopEnd <= levelled.length;

    voice.sample = new_fluid_sample();
    if (!FillFluidSample(voice.sample, sample, voice.data, levelled.length, pitch, loops)) {
      return host::Error{"FluidSynth refused sample " + std::to_string(s + 1)};
    }
    voice.end = EndOf(settings);
    voice.generators = GeneratorsOf(sample, settings, pitch, loops, levelled.extraDb,
                                    voice.data.size(), levelled.length, mapping, options);
    DescribePlayback(voice, sample, pitch, mapping, levelled.length, loops);
    ignoresNoteOff = ignoresNoteOff && settings.ignoresNoteOff;
  }
  instrument->ignoresNoteOff_ = ignoresNoteOff;
  for (int key = 0; key < 128; ++key) {
    int index = SelectSample(patch, instrument->fixedNote_ >= 0 ? instrument->fixedNote_ : key);
    instrument->voiceForKey_[static_cast<std::size_t>(key)] = static_cast<std::uint8_t>(index);
  }
  return instrument;
}

PatchInstrument::~PatchInstrument() {
  for (Voice& voice : voices_) {
    if (voice.sample) delete_fluid_sample(voice.sample);
  }
}

}  // namespace synth
