#!/usr/bin/python3
"""Derives the expected lyric timelines of a few corpus karaoke files with mido,
an independent MIDI parser, for song/lyric_timeline_test.cpp.

Rules applied here: text (0x01) and lyric (0x05) events in reading order, those
whose first byte is "@" left out; at most 255 bytes, cut at the first NUL, 0x0D
replaced by "/"; the list starts with the first text and "/" at tick 0; a text
whose tick is smaller than the tick of the entry before the last one drops every
entry after the first while fewer than 50 indices were handed out; times are
the elapsed hundredths of a second over the tempo map of all tracks.

Output per file NAME.txt: "index<TAB>tick<TAB>time<TAB>text", text escaped as
melodeck-lyrics prints it. Run once: /usr/bin/python3 make_expected.py CORPUS_DIR
"""

import os
import sys

import mido

FILES = ['jazz-test-karaoke-kar.mid', 'mma-twinkle-kar.kar', 'mma-twinkle3.mid']


def escape(data):
    out = []
    for b in data:
        if b == 0x5C:
            out.append('\\\\')
        elif 0x20 <= b <= 0x7E:
            out.append(chr(b))
        else:
            out.append('\\x%02x' % b)
    return ''.join(out)


def expected(path):
    mid = mido.MidiFile(path, charset='latin1')
    entries = [[0, 0, b'FIRST'], [1, 0, b'/']]   # index, tick, bytes
    next_index = 2
    tempos = [(0, 0, 500000)]                      # tick, order, tempo
    order = 0
    for track in mid.tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type == 'set_tempo' and msg.tempo > 0:
                order += 1
                tempos.append((tick, order, msg.tempo))
            if msg.type not in ('text', 'lyrics'):
                continue
            data = msg.text.encode('latin1')[:255]
            data = data.split(b'\0')[0]
            if data[:1] == b'@':
                continue
            if len(entries) >= 2 and tick < entries[-2][1] and next_index < 50:
                del entries[1:]
                next_index = 0
            entries.append([next_index, tick, data.replace(b'\r', b'/')])
            next_index += 1
    tempos.sort()
    division = mid.ticks_per_beat
    lines = []
    for index, tick, data in entries:
        micro_ticks = 0
        for i, (start, _, tempo) in enumerate(tempos):
            end = tempos[i + 1][0] if i + 1 < len(tempos) else None
            if start > tick:
                break
            span = (min(end, tick) if end is not None else tick) - start
            micro_ticks += span * tempo
        time = micro_ticks // (division * 10000)
        lines.append('%d\t%d\t%d\t%s' % (index, tick, time, escape(data)))
    return lines


def main():
    corpus = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    for name in FILES:
        lines = expected(os.path.join(corpus, name))
        with open(os.path.join(here, name + '.txt'), 'w') as f:
            f.write('\n'.join(lines) + '\n')
        print(name, len(lines))


if __name__ == '__main__':
    main()
