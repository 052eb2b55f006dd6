#!/usr/bin/python3
"""A song whose tempo changes, with a syllable on every note of its tune.

The corpus has songs with tempo changes but none with lyrics. This takes one
(by default /work/shared/corpus/midi/mma-countme.mid: 147 s at 163, 156 and
148 beats a minute in turn) and adds a lyric track with a syllable ("la",
and a new line every eight) at each note start of one channel, so that every
syllable has a sound to be measured against.

usage: bench/tempo_song.py [--channel N] [SOURCE] OUT.mid
       bench/tempo_song.py --dense OUT.mid

--dense makes instead a song of one dense line: an organ's short notes one
every 50 ms for a minute (C, E, G, C up and down), under a syllable a second,
for measuring how soon a key is heard: the next note start after any moment
is never more than 50 ms away.
"""

import argparse
import os
import sys

import mido

CORPUS_SONG = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                           "shared", "corpus", "midi", "mma-countme.mid")
WORK_SONG = "/work/shared/corpus/midi/mma-countme.mid"


def note_starts(song, channel):
    """Absolute ticks of the note starts on the channel, without repeats."""
    starts = set()
    for track in song.tracks:
        tick = 0
        for message in track:
            tick += message.time
            if message.type == "note_on" and message.velocity > 0 and message.channel == channel:
                starts.add(tick)
    return sorted(starts)


def with_lyrics(source, target, channel):
    song = mido.MidiFile(source)
    track = mido.MidiTrack()
    last = 0
    for i, tick in enumerate(note_starts(song, channel)):
        text = ("/la" if i % 8 == 0 else " la")
        track.append(mido.MetaMessage("lyrics", text=text, time=tick - last))
        last = tick
    track.append(mido.MetaMessage("end_of_track", time=0))
    song.tracks.append(track)
    song.save(target)
    return len(track) - 1


def dense(target, seconds=60, step_ms=50):
    song = mido.MidiFile(type=0, ticks_per_beat=480)
    track = mido.MidiTrack()
    song.tracks.append(track)
    step = 480 * step_ms // 500  # ticks per step at 120 beats a minute
    track.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    track.append(mido.Message("program_change", channel=0, program=19, time=0))
    keys = [60, 64, 67, 72, 67, 64]
    per_second = 1000 // step_ms
    for i in range(seconds * per_second):
        if i % per_second == 0:
            track.append(mido.MetaMessage("lyrics", text="/la" if i % (8 * per_second) == 0
                                          else " la", time=0))
        key = keys[i % len(keys)]
        track.append(mido.Message("note_on", channel=0, note=key, velocity=100, time=0))
        track.append(mido.Message("note_off", channel=0, note=key, velocity=0, time=step))
    track.append(mido.MetaMessage("end_of_track", time=0))
    song.save(target)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--channel", type=int, default=0)
    parser.add_argument("--dense", action="store_true")
    parser.add_argument("source", nargs="?")
    parser.add_argument("out")
    args = parser.parse_args()
    if args.dense:
        dense(args.out)
        print("%s: a note every 50 ms for a minute" % args.out)
        return 0
    source = args.source or (WORK_SONG if os.path.exists(WORK_SONG) else CORPUS_SONG)
    count = with_lyrics(source, args.out, args.channel)
    print("%s: %d syllables on channel %d of %s" % (args.out, count, args.channel + 1, source))
    return 0


if __name__ == "__main__":
    sys.exit(main())
