/*
 * Turns General MIDI numbers into names for messages: two fixed tables, indexed by melodic program
 * and by percussion key, each give "" for a number outside their range. DescribeInstrument puts
 * either name after the numbers of an instrument use. The name is appended only when the lookup
 * found one.
 */
#include "synth/general_midi.h"

#include <array>

namespace synth {

namespace {

// General MIDI Level 1 Sound Set, MIDI Manufacturers Association.
constexpr std::array<const char*, 128> kPrograms = {
    "Acoustic Grand Piano",
    "Bright Acoustic Piano",
    "Electric Grand Piano",
    "Honky-tonk Piano",
    "Electric Piano 1",
    "Electric Piano 2",
    "Harpsichord",
    "Clavi",
    "Celesta",
    "Glockenspiel",
    "Music Box",
    "Vibraphone",
    "Marimba",
    "Xylophone",
    "Tubular Bells",
    "Dulcimer",
    "Drawbar Organ",
    "Percussive Organ",
    "Rock Organ",
    "Church Organ",
    "Reed Organ",
    "Accordion",
    "Harmonica",
    "Tango Accordion",
    "Acoustic Guitar (nylon)",
    "Acoustic Guitar (steel)",
    "Electric Guitar (jazz)",
    "Electric Guitar (clean)",
    "Electric Guitar (muted)",
    "Overdriven Guitar",
    "Distortion Guitar",
    "Guitar Harmonics",
    "Acoustic Bass",
    "Electric Bass (finger)",
    "Electric Bass (pick)",
    "Fretless Bass",
    "Slap Bass 1",
    "Slap Bass 2",
    "Synth Bass 1",
    "Synth Bass 2",
    "Violin",
    "Viola",
    "Cello",
    "Contrabass",
    "Tremolo Strings",
    "Pizzicato Strings",
    "Orchestral Harp",
    "Timpani",
    "String Ensemble 1",
    "String Ensemble 2",
    "Synth Strings 1",
    "Synth Strings 2",
    "Choir Aahs",
    "Voice Oohs",
    "Synth Voice",
    "Orchestra Hit",
    "Trumpet",
    "Trombone",
    "Tuba",
    "Muted Trumpet",
    "French Horn",
    "Brass Section",
    "Synth Brass 1",
    "Synth Brass 2",
    "Soprano Sax",
    "Alto Sax",
    "Tenor Sax",
    "Baritone Sax",
    "Oboe",
    "English Horn",
    "Bassoon",
    "Clarinet",
    "Piccolo",
    "Flute",
    "Recorder",
    "Pan Flute",
    "Blown Bottle",
    "Shakuhachi",
    "Whistle",
    "Ocarina",
    "Lead 1 (square)",
    "Lead 2 (sawtooth)",
    "Lead 3 (calliope)",
    "Lead 4 (chiff)",
    "Lead 5 (charang)",
    "Lead 6 (voice)",
    "Lead 7 (fifths)",
    "Lead 8 (bass + lead)",
    "Pad 1 (new age)",
    "Pad 2 (warm)",
    "Pad 3 (polysynth)",
    "Pad 4 (choir)",
    "Pad 5 (bowed)",
    "Pad 6 (metallic)",
    "Pad 7 (halo)",
    "Pad 8 (sweep)",
    "FX 1 (rain)",
    "FX 2 (soundtrack)",
    "FX 3 (crystal)",
    "FX 4 (atmosphere)",
    "FX 5 (brightness)",
    "FX 6 (goblins)",
    "FX 7 (echoes)",
    "FX 8 (sci-fi)",
    "Sitar",
    "Banjo",
    "Shamisen",
    "Koto",
    "Kalimba",
    "Bag pipe",
    "Fiddle",
    "Shanai",
    "Tinkle Bell",
    "Agogo",
    "Steel Drums",
    "Woodblock",
    "Taiko Drum",
    "Melodic Tom",
    "Synth Drum",
    "Reverse Cymbal",
    "Guitar Fret Noise",
    "Breath Noise",
    "Seashore",
    "Bird Tweet",
    "Telephone Ring",
    "Helicopter",
    "Applause",
    "Gunshot",
};

// General MIDI Level 1 Percussion Key Map, keys 35..81.
constexpr int kFirstDrum = 35;
// Indexed by key minus kFirstDrum, so the 47 entries cover keys 35..81; key 38 gives index 3,
// "Acoustic Snare".
constexpr std::array<const char*, 47> kDrums = {
    "Acoustic Bass Drum",
    "Bass Drum 1",
    "Side Stick",
    "Acoustic Snare",
    "Hand Clap",
    "Electric Snare",
    "Low Floor Tom",
    "Closed Hi Hat",
    "High Floor Tom",
    "Pedal Hi-Hat",
    "Low Tom",
    "Open Hi-Hat",
    "Low-Mid Tom",
    "Hi-Mid Tom",
    "Crash Cymbal 1",
    "High Tom",
    "Ride Cymbal 1",
    "Chinese Cymbal",
    "Ride Bell",
    "Tambourine",
    "Splash Cymbal",
    "Cowbell",
    "Crash Cymbal 2",
    "Vibraslap",
    "Ride Cymbal 2",
    "Hi Bongo",
    "Low Bongo",
    "Mute Hi Conga",
    "Open Hi Conga",
    "Low Conga",
    "High Timbale",
    "Low Timbale",
    "High Agogo",
    "Low Agogo",
    "Cabasa",
    "Maracas",
    "Short Whistle",
    "Long Whistle",
    "Short Guiro",
    "Long Guiro",
    "Claves",
    "Hi Wood Block",
    "Low Wood Block",
    "Mute Cuica",
    "Open Cuica",
    "Mute Triangle",
    "Open Triangle",
};

}  // namespace

const char* GeneralMidiProgramName(int program) {
  // Negative and too-large programs give "" rather than nullptr, so callers can always test the
  // first character.
  if (program < 0 || program >= static_cast<int>(kPrograms.size())) return "";
  return kPrograms[static_cast<std::size_t>(program)];
}

// Only keys 35..81 have names; every other key gives "".
const char* GeneralMidiDrumName(int key) {
  // Key 35 maps to 0 and key 81 to 46, while key 34 gives -1 and is rejected below.
  const int index = key - kFirstDrum;
  if (index < 0 || index >= static_cast<int>(kDrums.size())) return "";
  return kDrums[static_cast<std::size_t>(index)];
}

// Builds the label from three fields. For a drum use, bank is the drum set and program is the key.
// For a melodic use, bank and program are taken as they are.
std::string DescribeInstrument(const InstrumentUse& use) {
  std::string text;
  const char* name = "";
  if (use.drum) {
    // Set 0 leaves the set number out, so a default-kit snare reads "drum note 38 (Acoustic
    // Snare)".
    text = use.bank == 0 ? "drum note " : "drum set " + std::to_string(use.bank) + " note ";
    // The program field holds the struck key here, so it is looked up in the percussion table.
    name = GeneralMidiDrumName(use.program);
  } else {
    // Bank 0 leaves the bank out; bank 8 program 4 reads "bank 8 program 4 (Electric Piano 1)".
    text = use.bank == 0 ? "program " : "bank " + std::to_string(use.bank) + " program ";
    // The name depends only on the program, so a variation bank still shows the General MIDI name
    // of that program number.
    name = GeneralMidiProgramName(use.program);
  }
  text += std::to_string(use.program);
  // The parentheses are added only when the table had a name. Drum set 16 key 90 lies outside
  // 35..81 and so stays "drum set 16 note 90".
  if (*name != '\0') text += std::string(" (") + name + ")";
  return text;
}

}  // namespace synth
