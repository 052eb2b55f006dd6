#!/usr/bin/python3
"""Writes tests/data/karaoke/berezka.kar, the karaoke screen's fixture song.

A traditional Russian folk song ("Во поле берёза стояла"), words in
Windows-1251, a syllable on every melody note, with an eight-second
instrumental gap between the verses: what the demo songs lack (text that
needs the second character set, a gap long enough for the gap bar).
Format 1, 480 ticks per quarter note, 100 beats per minute. Deterministic.

Usage: /usr/bin/python3 tests/data/karaoke/make_fixture_song.py [OUTPUT]
"""

import os
import sys

import mido

TPB = 480
Q = TPB
GAP = 8 * 1000000 * TPB // mido.bpm2tempo(100)  # eight seconds of ticks

VERSES = [
    ['\\Во', ' по', 'ле', ' бе', 'рё', 'за', ' сто', 'я', 'ла,'],
    ['/Во', ' по', 'ле', ' куд', 'ря', 'ва', 'я', ' сто', 'я', 'ла.'],
    ['/Лю', 'ли,', ' лю', 'ли,', ' сто', 'я', 'ла!'],
]
MELODY = [67, 67, 67, 65, 64, 64, 62, 62, 60, 60, 62, 64, 65, 67, 65, 64, 62, 60]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, 'berezka.kar')
    words = [mido.MetaMessage('text', text='@LRUSS', time=0),
             mido.MetaMessage('text', text='@TВо поле берёза стояла', time=0)]
    melody = [mido.Message('program_change', channel=0, program=73, time=0)]
    tick = 2 * Q
    last = 0
    note = 0
    for number, verse in enumerate(VERSES):
        if number == 2:
            tick += GAP
        for syllable in verse:
            words.append(mido.MetaMessage('text', text=syllable, time=tick - last))
            key = MELODY[note % len(MELODY)]
            melody.append(mido.Message('note_on', channel=0, note=key, velocity=90,
                                       time=tick - last))
            melody.append(mido.Message('note_off', channel=0, note=key, velocity=0,
                                       time=Q - 24))
            # Both tracks advance together: the note-off's delta is the only
            # difference between them.
            words.append(mido.MetaMessage('marker', text='', time=Q - 24))
            last = tick + Q - 24
            tick += Q
            note += 1
    conductor = [mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(100), time=0),
                 mido.MetaMessage('end_of_track', time=0)]
    words.append(mido.MetaMessage('end_of_track', time=0))
    melody.append(mido.MetaMessage('end_of_track', time=0))
    song = mido.MidiFile(type=1, ticks_per_beat=TPB, charset='cp1251')
    song.tracks.append(mido.MidiTrack(conductor))
    song.tracks.append(mido.MidiTrack(words))
    song.tracks.append(mido.MidiTrack(melody))
    song.save(out)
    print('%s: %.1f s' % (out, song.length))


if __name__ == '__main__':
    main()
