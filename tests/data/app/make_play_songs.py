#!/usr/bin/python3
"""Writes the whole-program check's songs into tests/data/app/.

tone.kar   twelve seconds of one pitch, A4 (440 Hz), on a Hammond organ: one
           note a second, each held until the next begins, so the sound never
           stops by itself and its pitch can be measured anywhere (a pause
           and a transposition are plain to see in the recorded audio).
short.kar  three notes in a second and a half, for a song that ends soon.
beats.kar  a short piano note every half second for sixteen seconds, each
           with its syllable: onsets plain to find in the recorded audio, so
           their rate (the tempo) and their times against the highlight can
           be measured.
words.kar  ten syllables a second apart and no note at all: its lyrics are
           shown in time over silence for ten seconds.
late.kar   the three notes of short.kar, then a last syllable at 4 s, two
           and a half seconds after the music.

Soft Karaoke layout (format 1, "@K" tag, "Words" track with "@T" title and a
syllable on every note), 480 ticks per quarter note, 120 beats per minute.
Deterministic.

Usage: /usr/bin/python3 tests/data/app/make_play_songs.py [OUTPUT_DIR]
"""

import os
import sys

import mido

TPB = 480
HAMMOND_ORGAN = 16


def write(path, title, notes, program=HAMMOND_ORGAN):
    """notes: (start tick, length in ticks, pitch, syllable)."""
    song = mido.MidiFile(type=1, ticks_per_beat=TPB)
    head = mido.MidiTrack([
        mido.MetaMessage('track_name', name=title, time=0),
        mido.MetaMessage('text', text='@KMIDI KARAOKE FILE', time=0),
        mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(120), time=0),
    ])
    words = [mido.MetaMessage('track_name', name='Words', time=0),
             mido.MetaMessage('text', text='@LENGL', time=0),
             mido.MetaMessage('text', text='@T' + title, time=0)]
    music = [mido.MetaMessage('track_name', name='Organ', time=0),
             mido.Message('program_change', channel=0, program=program, time=0)]
    events = []  # (tick, order, message): note-offs before note-ons at one tick
    last = 0
    for start, length, key, syllable in notes:
        words.append(mido.MetaMessage('text', text=syllable, time=start - last))
        last = start
        if key is None:  # a syllable without a note
            continue
        events.append((start, 1, mido.Message('note_on', channel=0, note=key, velocity=100)))
        events.append((start + length, 0, mido.Message('note_off', channel=0, note=key)))
    now = 0
    for tick, _, message in sorted(events, key=lambda e: (e[0], e[1])):
        music.append(message.copy(time=tick - now))
        now = tick
    song.tracks = [head, mido.MidiTrack(words), mido.MidiTrack(music)]
    for track in song.tracks:
        track.append(mido.MetaMessage('end_of_track', time=0))
    song.save(path)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    second = 2 * TPB  # two beats at 120 per minute
    tone = [(2 * TPB + i * second, second, 69, ('\\La' if i % 4 == 0 else ' la'))
            for i in range(12)]
    write(os.path.join(out, 'tone.kar'), 'Tone', tone)
    short = [(2 * TPB + i * TPB, TPB, key, syllable)
             for i, (key, syllable) in enumerate([(60, '\\Do'), (64, ' mi'), (67, ' sol')])]
    write(os.path.join(out, 'short.kar'), 'Short', short)
    beats = [(2 * TPB + i * TPB, TPB // 5, 72, ('\\Ta' if i % 8 == 0 else ' ta'))
             for i in range(32)]
    write(os.path.join(out, 'beats.kar'), 'Beats', beats, program=0)
    write(os.path.join(out, 'words.kar'), 'Words',
          [(i * second, 0, None, ('\\Word' if i == 0 else ' word')) for i in range(10)])
    write(os.path.join(out, 'late.kar'), 'Late', short + [(8 * TPB, 0, None, ' end')])


if __name__ == '__main__':
    main()
