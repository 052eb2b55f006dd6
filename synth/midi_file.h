#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/result.h"
#include "song/byte_source.h"

// Standard MIDI File reader: turns a song into the event list the sequencer
// plays, every event stamped with its output sample time and its MIDI tick.
namespace synth {

enum class MidiEventType : std::uint8_t {
  NoteOff,          // a = key, b = velocity
  NoteOn,           // a = key, b = velocity (0 acts as a note-off)
  KeyPressure,      // a = key, b = pressure
  Control,          // a = controller, b = value
  Program,          // a = program
  ChannelPressure,  // a = pressure
  PitchBend,        // a = low 7 bits, b = high 7 bits
  Tempo,            // microseconds per quarter note: channel = bits 16..23, a = 8..15, b = 0..7
  EndOfSong,        // appended once, last in the list
};

struct MidiEvent {
  // Output sample frame at which the event sounds, counted from the first
  // note-on (everything before it is at 0), with waits between events longer
  // than kMaxEventGapSeconds shortened to it.
  std::int32_t time = 0;
  // Absolute MIDI tick as read, from the start of its track (see MidiSong for
  // format 2).
  std::int32_t tick = 0;
  std::uint8_t channel = 0;  // 0..15
  MidiEventType type = MidiEventType::EndOfSong;
  std::uint8_t a = 0;  // 0..127 for channel events
  std::uint8_t b = 0;
};

// A wait between two events plays at most this long: a song with an absurd
// delta time (a stray event hours after the music) ends when its music does,
// not after hours of silence.
inline constexpr std::int64_t kMaxEventGapSeconds = 60;
// Songs that last longer than this (their long waits shortened) are refused.
inline constexpr std::int64_t kMaxSongSeconds = 4 * 60 * 60;

struct MidiSong {
  // Merged in time order (events at the same tick keep track order), ending
  // with one EndOfSong marker that carries the time and tick of the last event
  // read.
  std::vector<MidiEvent> events;
  int format = 0;          // 0, 1 or 2 as declared
  int tracksRead = 0;      // MTrk chunks read (fully or up to a truncation)
  bool truncated = false;  // the file ended inside a chunk; what came before is kept
  // Waits longer than kMaxEventGapSeconds, shortened to it: how many, and the
  // longest as the file has it, in seconds.
  int shortenedGaps = 0;
  std::int64_t longestGapSeconds = 0;
};

// Reads a Standard MIDI File (format 0, 1 or 2), bare or in a RIFF RMID
// wrapper, and builds its event list for output at sampleRate Hz.
//
// Tolerates what files in the wild contain: running status kept across meta
// and sysex events, system common bytes inside tracks, unknown chunks (skipped
// by their length), a missing end-of-track, a file cut short (the events read
// so far are kept), a zero or SMPTE division. Lengths in the file are never
// trusted beyond the bytes actually there.
//
// Format 2 sequences play one after another: each track starts where the
// previous one ended (its end-of-track tick), and its ticks carry that offset
// so that ticks keep rising through the song.
//
// Memory: the event list takes 12 bytes per event, and reading it about twice
// that at its peak, whatever the file's tracks and lengths claim.
//
// When the file is not playable, one line telling why.
host::Result<MidiSong> ReadMidiFile(song::ByteSource& source, std::int32_t sampleRate);

}  // namespace synth
