#pragma once

#include <string>

#include "synth/instrument_bank.h"

// Names of the General MIDI Level 1 sound set, for messages about songs.
namespace synth {

// The General MIDI name of a melodic program 0..127 ("Acoustic Grand Piano"),
// or "" outside that range.
const char* GeneralMidiProgramName(int program);

// The General MIDI name of a percussion key 35..81 ("Acoustic Bass Drum"), or
// "" for other keys.
const char* GeneralMidiDrumName(int key);

// "program 48 (String Ensemble 1)", "bank 8 program 4 (Electric Piano 1)",
// "drum note 38 (Acoustic Snare)", "drum set 16 note 90".
std::string DescribeInstrument(const InstrumentUse& use);

}  // namespace synth
