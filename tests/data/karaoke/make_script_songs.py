#!/usr/bin/python3
"""Writes the smooth lyric look's test songs in tests/data/karaoke/.

sakura.kar: a traditional Japanese song ("さくら さくら"), words in Shift_JIS,
one kana a syllable. hevenu.kar: a traditional Hebrew song ("הבאנו שלום
עליכם"), words in Windows-1255, written right to left. Neither is UTF-8, so
the player must find the character set; with berezka.kar (Cyrillic,
Windows-1251) and the Latin demo songs they cover the scripts the smooth look
is checked with. Format 1, 480 ticks per quarter note, 100 beats a minute, a
syllable on every melody note. Deterministic.

Usage: /usr/bin/python3 tests/data/karaoke/make_script_songs.py [FOLDER]
"""

import os
import sys

import mido

TPB = 480
Q = TPB

SONGS = {
    'sakura.kar': ('shift_jis', 'さくら', [
        ['\\さ', 'く', 'ら', ' さ', 'く', 'ら'],
        ['/や', 'よ', 'い', 'の', ' そ', 'ら', 'は'],
        ['/み', 'わ', 'た', 'す', ' か', 'ぎ', 'り'],
        ['/か', 'す', 'み', 'か', ' く', 'も', 'か'],
        ['/に', 'お', 'い', 'ぞ', ' い', 'ず', 'る'],
    ], [69, 69, 71, 69, 69, 71, 69, 71, 72, 71, 69, 71, 69, 65, 64, 60, 64, 65, 64]),
    'hevenu.kar': ('cp1255', 'הבאנו שלום עליכם', [
        ['\\הֵ', 'בֵ', 'אנוּ', ' שָׁ', 'לוֹם', ' עֲ', 'לֵי', 'כֶם'],
        ['/הֵ', 'בֵ', 'אנוּ', ' שָׁ', 'לוֹם', ' עֲ', 'לֵי', 'כֶם'],
        ['/הֵ', 'בֵ', 'אנוּ', ' שָׁ', 'לוֹם', ' עֲ', 'לֵי', 'כֶם'],
        ['/הֵ', 'בֵ', 'אנוּ', ' שָׁ', 'לוֹם', ' שָׁ', 'לוֹם', ' שָׁ', 'לוֹם', ' עֲ', 'לֵי', 'כֶם'],
    ], [62, 67, 71, 71, 71, 71, 69, 71, 72, 71, 69, 69, 69, 67, 66, 67]),
}


def write(path, charset, title, verses, melody_keys):
    words = [mido.MetaMessage('text', text='@T' + title, time=0)]
    melody = [mido.Message('program_change', channel=0, program=73, time=0)]
    tick = 2 * Q
    last_words = 0
    last_notes = 0
    note = 0
    for verse in verses:
        for syllable in verse:
            words.append(mido.MetaMessage('lyrics', text=syllable, time=tick - last_words))
            last_words = tick
            key = melody_keys[note % len(melody_keys)]
            melody.append(mido.Message('note_on', channel=0, note=key, velocity=90,
                                       time=tick - last_notes))
            melody.append(mido.Message('note_off', channel=0, note=key, velocity=0,
                                       time=Q - 24))
            last_notes = tick + Q - 24
            tick += Q
            note += 1
        tick += Q
    conductor = [mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(100), time=0),
                 mido.MetaMessage('end_of_track', time=0)]
    words.append(mido.MetaMessage('end_of_track', time=0))
    melody.append(mido.MetaMessage('end_of_track', time=0))
    song = mido.MidiFile(type=1, ticks_per_beat=TPB, charset=charset)
    song.tracks.append(mido.MidiTrack(conductor))
    song.tracks.append(mido.MidiTrack(words))
    song.tracks.append(mido.MidiTrack(melody))
    song.save(path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else here
    for name, (charset, title, verses, keys) in SONGS.items():
        write(os.path.join(folder, name), charset, title, verses, keys)


if __name__ == '__main__':
    main()
