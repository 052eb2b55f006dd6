#!/usr/bin/python3
"""Writes the demo karaoke songs under resources/songs/.

Public-domain tunes and words in our own small arrangements: melody, bass,
chords and drums (channel index 9), General MIDI programs that the freepats set
provides. The files follow the Soft Karaoke layout: format 1; a first track
with the song's name, the "@K" file tag and the tempo map; a "Words" track with
the "@L" language and "@T" title lines followed by one text event per syllable,
"\\" opening a paragraph and "/" a new line; then one track per instrument.
Every syllable sits on the tick of its melody note. Output is deterministic.

Usage: /usr/bin/python3 tools/make_songs.py [OUTPUT_DIR]
"""

import os
import sys

import mido

TPB = 480              # ticks per quarter note
Q = TPB                # quarter
H = 2 * TPB            # half
E = TPB // 2           # eighth
BAR = 4 * TPB          # 4/4 throughout

# Programs that /etc/timidity/freepats.cfg maps to a patch.
PIANO, NYLON_GUITAR, STEEL_GUITAR, ACCORDION = 0, 24, 25, 21
ACOUSTIC_BASS = 32
VIOLIN, CLARINET, FLUTE = 40, 71, 73
KICK, SNARE, CLOSED_HAT, CRASH = 36, 38, 42, 49

NOTE = {'C': 0, 'D': 2, 'E': 4, 'F': 5, 'G': 7, 'A': 9, 'B': 11}
CHORD = {  # root name -> pitches relative to middle C (C4 = 60)
    'C': (60, 64, 67), 'F': (60, 65, 69), 'G': (59, 62, 67),
    'Am': (60, 64, 69), 'Dm': (62, 65, 69), 'G7': (59, 62, 65),
}
BASS_ROOT = {'C': 36, 'F': 41, 'G': 43, 'Am': 45, 'Dm': 38, 'G7': 43}


def pitch(name):
    """'C5' -> 72, 'G4' -> 67."""
    return 12 * (int(name[1:]) + 1) + NOTE[name[0]]


class Song:
    def __init__(self, title, author, language, bpm, charset='latin1'):
        self.title = title
        self.author = author
        self.language = language
        self.tempos = [(0, mido.bpm2tempo(bpm))]
        self.melody = []      # (tick, duration, pitch)
        self.syllables = []   # (tick, text)
        self.chords = []      # (tick, duration, chord name)
        self.tick = 0
        self.charset = charset

    def rest(self, duration):
        self.tick += duration

    def sing(self, notes, words, chords):
        """notes: 'C4:q' items ('r:q' a rest); words: one syllable per note (None for
        a rest or a note that carries on the syllable before); chords: per half bar."""
        assert len(notes) == len(words), (notes, words)
        start = self.tick
        for note, word in zip(notes, words):
            name, length = note.split(':')
            duration = {'e': E, 'q': Q, 'h': H, 'dq': Q + E, 'w': 4 * Q}[length]
            if name != 'r':
                self.melody.append((self.tick, duration, pitch(name)))
            if word is not None:
                assert name != 'r', words
                self.syllables.append((self.tick, word))
            self.tick += duration
        self.accompany(start, chords)
        assert self.tick - start == len(chords) * H, (words, self.tick - start)

    def accompany(self, start, chords):
        for i, chord in enumerate(chords):
            self.chords.append((start + i * H, H, chord))

    def intro(self, chords):
        self.accompany(self.tick, chords)
        self.tick += len(chords) * H

    def ritardando(self, start, steps):
        """Slows down from start: each half bar at the next tempo of steps (bpm)."""
        for i, bpm in enumerate(steps):
            self.tempos.append((start + i * BAR // 2, mido.bpm2tempo(bpm)))


def to_track(events, name=None):
    """events: (tick, order, message) with absolute ticks -> a MidiTrack."""
    track = mido.MidiTrack()
    if name is not None:
        track.append(mido.MetaMessage('track_name', name=name, time=0))
    now = 0
    for tick, _, message in sorted(events, key=lambda e: (e[0], e[1])):
        track.append(message.copy(time=tick - now))
        now = tick
    track.append(mido.MetaMessage('end_of_track', time=0))
    return track


def notes(channel, items, velocity):
    """items: (tick, duration, pitch) -> note-on/off events; offs sort first."""
    events = []
    for tick, duration, key in items:
        # Release slightly early so repeated notes are heard as separate.
        off = tick + max(duration - 24, 1)
        events.append((tick, 1, mido.Message('note_on', channel=channel, note=key,
                                             velocity=velocity)))
        events.append((off, 0, mido.Message('note_off', channel=channel, note=key,
                                            velocity=0)))
    return events


def build(song, melody_program, chord_program):
    end = song.tick
    # Every syllable starts with a melody note.
    note_ticks = {tick for tick, _, _ in song.melody}
    assert all(tick in note_ticks for tick, _ in song.syllables), song.title
    conductor = [(0, 0, mido.MetaMessage('text', text='@KMIDI KARAOKE FILE')),
                 (0, 0, mido.MetaMessage('text', text='@V0100')),
                 (0, 1, mido.MetaMessage('time_signature', numerator=4, denominator=4)),
                 (0, 1, mido.MetaMessage('key_signature', key='C'))]
    for tick, tempo in song.tempos:
        conductor.append((tick, 2, mido.MetaMessage('set_tempo', tempo=tempo)))

    words = [(0, 0, mido.MetaMessage('text', text='@L' + song.language)),
             (0, 0, mido.MetaMessage('text', text='@T' + song.title)),
             (0, 0, mido.MetaMessage('text', text='@T' + song.author)),
             (0, 0, mido.MetaMessage('text', text='@IMelodeck demo arrangement'))]
    words += [(tick, 1, mido.MetaMessage('text', text=text)) for tick, text in song.syllables]

    melody = [(0, 0, mido.Message('program_change', channel=0, program=melody_program))]
    melody += notes(0, song.melody, 96)

    bass = [(0, 0, mido.Message('program_change', channel=1, program=ACOUSTIC_BASS))]
    bass_notes = []
    for tick, duration, chord in song.chords:
        root = BASS_ROOT[chord]
        bass_notes.append((tick, Q, root))
        bass_notes.append((tick + Q, Q, root + 7 if root + 7 <= 48 else root - 5))
    bass += notes(1, bass_notes, 84)

    chords = [(0, 0, mido.Message('program_change', channel=2, program=chord_program))]
    chord_notes = []
    for tick, duration, chord in song.chords:
        for key in CHORD[chord]:
            chord_notes.append((tick, duration, key))
    chords += notes(2, chord_notes, 62)

    drum_notes = []
    for bar in range(0, end, BAR):
        for beat in range(4):
            t = bar + beat * Q
            drum_notes.append((t, E, CLOSED_HAT))
            drum_notes.append((t + E, E, CLOSED_HAT))
            drum_notes.append((t, Q, KICK if beat % 2 == 0 else SNARE))
    drums = notes(9, [(t, d, k) for t, d, k in drum_notes if k != CLOSED_HAT], 92)
    drums += notes(9, [(t, d, k) for t, d, k in drum_notes if k == CLOSED_HAT], 58)
    # A closing chord and crash one bar after the last phrase.
    drums += notes(9, [(end, H, CRASH), (end, Q, KICK)], 100)
    bass += notes(1, [(end, H + Q, 36)], 84)
    chords += notes(2, [(end, H + Q, key) for key in CHORD['C']], 62)

    mid = mido.MidiFile(type=1, ticks_per_beat=TPB, charset=song.charset)
    mid.tracks.append(to_track(conductor, name=song.title))
    mid.tracks.append(to_track(words, name='Words'))
    mid.tracks.append(to_track(melody, name='Melody'))
    mid.tracks.append(to_track(bass, name='Bass'))
    mid.tracks.append(to_track(chords, name='Chords'))
    mid.tracks.append(to_track(drums, name='Drums'))
    return mid


def twinkle():
    song = Song('Twinkle, Twinkle, Little Star', 'Traditional', 'ENGL', 96)
    song.intro(['C', 'C', 'G', 'G'])
    star = ['C4:q', 'C4:q', 'G4:q', 'G4:q', 'A4:q', 'A4:q', 'G4:h']
    are = ['F4:q', 'F4:q', 'E4:q', 'E4:q', 'D4:q', 'D4:q', 'C4:h']
    high = ['G4:q', 'G4:q', 'F4:q', 'F4:q', 'E4:q', 'E4:q', 'D4:h']
    song.sing(star, ['\\Twin', 'kle,', ' twin', 'kle,', ' lit', 'tle', ' star,'],
              ['C', 'C', 'F', 'C'])
    song.sing(are, ['/How', ' I', ' won', 'der', ' what', ' you', ' are!'],
              ['F', 'C', 'G', 'C'])
    song.sing(high, ['\\Up', ' a', 'bove', ' the', ' world', ' so', ' high,'],
              ['C', 'F', 'C', 'G'])
    song.sing(high, ['/Like', ' a', ' dia', 'mond', ' in', ' the', ' sky.'],
              ['C', 'F', 'C', 'G'])
    last_phrases = song.tick
    song.sing(star, ['\\Twin', 'kle,', ' twin', 'kle,', ' lit', 'tle', ' star,'],
              ['C', 'C', 'F', 'C'])
    song.sing(are, ['/How', ' I', ' won', 'der', ' what', ' you', ' are!'],
              ['F', 'C', 'G', 'C'])
    # Slow down over the last line.
    song.ritardando(last_phrases + 2 * BAR, [88, 80, 72, 64])
    return song


def frere_jacques():
    song = Song('Frère Jacques', 'Chanson traditionnelle française', 'FREN', 108,
                charset='cp1252')
    song.intro(['C', 'G', 'C', 'G'])
    jacques = ['C4:q', 'D4:q', 'E4:q', 'C4:q']
    vous = ['E4:q', 'F4:q', 'G4:h']
    matines = ['G4:e', 'A4:e', 'G4:e', 'F4:e', 'E4:q', 'C4:q']
    dong = ['C4:q', 'G3:q', 'C4:h']
    verses = [
        (['\\Frè', 're', ' Jac', 'ques,'], ['/Dor', 'mez', '-vous?'],
         ['/Son', 'nez', ' les', ' ma', 'ti', 'nes,'], ['/Ding,', ' dang,', ' dong.']),
        (['\\Frè', 're', ' Jac', 'ques,'], ['/Lè', 've', '-toi!'],
         ['/Et', ' l\'é', 'té', ' com', 'men', 'ce,'], ['/Ding,', ' dang,', ' dong.']),
    ]
    for first, second, third, fourth in verses:
        for phrase, words, chords in ((jacques, first, ['C', 'C']),
                                      (vous, second, ['C', 'C']),
                                      (matines, third, ['C', 'C']),
                                      (dong, fourth, ['C', 'C'])):
            # Each phrase is sung twice; the repeat continues the line.
            song.sing(phrase, words, chords)
            again = [w.lstrip('\\/') for w in words]
            again[0] = ' ' + again[0].lstrip()
            if words is third and first is verses[1][0]:
                again = [' Vi', 'te,', ' ça', ' com', 'men', 'ce!']
            song.sing(phrase, again, chords)
    song.ritardando(song.tick - 2 * BAR, [100, 92, 84, 76])
    return song


def oh_susanna():
    song = Song('Oh! Susanna', 'Stephen Foster, 1848', 'ENGL', 112)
    song.intro(['C', 'C', 'G7', 'G7'])
    bars = [
        # Verse
        (['r:h', 'r:q', 'C4:e', 'D4:e'], [None, None, '\\I', ' come'], ['C', 'C']),
        (['E4:q', 'G4:q', 'G4:dq', 'A4:e'], [' from', ' Al', 'a', 'ba'], ['C', 'C']),
        (['G4:q', 'E4:q', 'C4:dq', 'D4:e'], ['ma', ' with', ' my', ' ban'], ['C', 'G']),
        (['E4:q', 'E4:q', 'D4:q', 'C4:q'], ['jo', ' on', ' my', ' knee,'], ['C', 'C']),
        (['D4:h', 'r:q', 'C4:e', 'D4:e'], [None, None, '/I\'m', ' go'], ['G', 'G']),
        (['E4:q', 'G4:q', 'G4:dq', 'A4:e'], ['ing', ' to', ' Lou', 'i'], ['C', 'C']),
        (['G4:q', 'E4:q', 'C4:dq', 'D4:e'], ['si', 'an', 'a,', ' my'], ['C', 'G']),
        (['E4:q', 'E4:q', 'D4:q', 'D4:q'], [' true', ' love', ' for', ' to'], ['C', 'G']),
        (['C4:w'], [' see.'], ['C', 'C']),
        # Chorus
        (['F4:h', 'A4:q', 'A4:q'], ['\\Oh,', ' Su', 'san'], ['F', 'F']),
        (['A4:h', 'G4:q', 'G4:q'], ['na,', ' oh', ' don\'t'], ['C', 'C']),
        (['E4:q', 'C4:q', 'D4:h'], [' you', ' cry', ' for'], ['C', 'G']),
        (['D4:h', 'C4:q', 'C4:e', 'D4:e'], [' me,', '/for', ' I', ' come'], ['G', 'G']),
        (['E4:q', 'G4:q', 'G4:dq', 'A4:e'], [' from', ' Al', 'a', 'ba'], ['C', 'C']),
        (['G4:q', 'E4:q', 'C4:dq', 'D4:e'], ['ma', ' with', ' my', ' ban'], ['C', 'G']),
        (['E4:q', 'E4:q', 'D4:h'], ['jo', ' on', ' my'], ['C', 'G']),
        (['C4:w'], [' knee.'], ['C', 'C']),
    ]
    for number, (notes, words, chords) in enumerate(bars):
        if number == 9:
            # The chorus moves on a little: a tempo increase in mid-song.
            song.tempos.append((song.tick, mido.bpm2tempo(120)))
        song.sing(notes, words, chords)
    song.ritardando(song.tick - 2 * BAR, [110, 100, 90, 80])
    return song


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'resources', 'songs')
    os.makedirs(out, exist_ok=True)
    for name, song, melody, chords in (('twinkle.kar', twinkle(), FLUTE, NYLON_GUITAR),
                                       ('frere-jacques.kar', frere_jacques(), CLARINET,
                                        ACCORDION),
                                       ('oh-susanna.kar', oh_susanna(), VIOLIN, STEEL_GUITAR)):
        mid = build(song, melody, chords)
        path = os.path.join(out, name)
        mid.save(path)
        print('%s: %.1f s, %d syllables' % (path, mid.length, len(song.syllables)))


if __name__ == '__main__':
    main()
