// The GUS patch loader as the instrument bank uses it: the file parsed, then
// turned into FluidSynth samples and voice settings as a melodic instrument
// and, with other options, as a drum.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/fuzz_check.h"
#include "synth/gus_patch.h"
#include "synth/instrument_bank.h"
#include "synth/patch_instrument.h"
#include "synth/timidity_config.h"

namespace {

// Runs for every sample of the parsed patch; any field out of range aborts the run so that the
// input is kept as a finding.
void CheckSample(const synth::GusSample& sample) {
  FUZZ_CHECK(sample.frames.size() >= 2);
  FUZZ_CHECK(sample.sampleRate > 0 && sample.rootFrequency > 0);
  FUZZ_CHECK(std::isfinite(sample.rootHz) && sample.rootHz > 0.0);
  FUZZ_CHECK(sample.balance <= 15);
  // Loops lie inside their sample.
  if (sample.looping) {
    FUZZ_CHECK(sample.loopStart < sample.loopEnd);
    FUZZ_CHECK(sample.loopEnd <= sample.frames.size());
  }
}

// Builds the patch as an instrument with the given mapping and options; a refusal is allowed but
// must carry a non-empty, one-line message.
void CheckInstrument(const synth::GusPatch& patch, const synth::PatchMapping& mapping, bool drum,
                     const synth::PatchOptions& options) {
  const auto instrument = synth::PatchInstrument::Build(patch, mapping, drum, options);
  if (!instrument) {
    FUZZ_CHECK(!instrument.error().empty() && instrument.error().find('\n') == std::string::npos);
    return;
  }
  FUZZ_CHECK((*instrument)->sampleCount() == patch.samples.size());
  // The fixed note may be -1 as well as a MIDI note 0..127.
  FUZZ_CHECK((*instrument)->fixedNote() >= -1 && (*instrument)->fixedNote() <= 127);
  for (int key = 0; key < 128; ++key) FUZZ_CHECK((*instrument)->VoiceForKey(key).sample != nullptr);
  // A note that starts late, at any key and bend, starts inside its frames.
  for (int key : {0, 60, 127}) {
    const synth::PatchInstrument::Voice& voice = (*instrument)->VoiceForKey(key);
    for (double bend : {-7200.0, 0.0, 7200.0}) {
      for (double late : {1.0, 63.0}) {
        FUZZ_CHECK(voice.FrameAfter(late, key, bend, 22050.0) <= voice.frames);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const host::Result<synth::GusPatch> result = synth::ParseGusPatch(std::span(data, size));
  // A result counts as ok exactly when its error text is empty.
  FUZZ_CHECK(result.ok() == result.error().empty());
  if (!result.ok()) {
    FUZZ_CHECK(result.error().find('\n') == std::string::npos);
    return 0;
  }
  const synth::GusPatch& patch = *result;
  FUZZ_CHECK(!patch.samples.empty());
  for (const synth::GusSample& sample : patch.samples) CheckSample(sample);
  // Selection must give a valid sample index for the end keys and a few keys between them, such as
  // 69 (A4).
  for (int key : {0, 21, 60, 69, 108, 127}) {
    const int index = synth::SelectSample(patch, key);
    FUZZ_CHECK(index >= 0 && static_cast<std::size_t>(index) < patch.samples.size());
  }

  synth::PatchMapping melodic;
  melodic.name = "fuzz";
  CheckInstrument(patch, melodic, false, synth::PatchOptions{});

  // The drum copies the melodic mapping and changes its amplitude, note, pan and strip settings,
  // then builds with fast decay off and antialiasing on.
  synth::PatchMapping drum = melodic;
  drum.amp = 50;
  drum.note = 60;
  drum.pan = 10;
  drum.stripTail = true;
  drum.stripLoop = synth::PatchFlag::Off;
  drum.stripEnvelope = synth::PatchFlag::Off;
  synth::PatchOptions filtered;
  filtered.fastDecay = false;
  filtered.antialiasing = true;
  CheckInstrument(patch, drum, true, filtered);
  return 0;
}
