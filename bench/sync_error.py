#!/usr/bin/python3
"""How far the lyric highlight is from the sound it belongs to.

Reads a timing trace written by `melodeck --trace TRACE SONG` (one song) and
the song itself, and prints, for every syllable that the music reaches, the
highlight time (the first frame shown whose next syllable lies past it) minus
the sound time (when the syllable's tick reached the audio device), then the
median, the 95th percentile of the absolute error, and the worst.

The highlight time is the moment the first frame that shows the syllable
reached is shown (the frame lines' time). The sound time of a tick comes from
the audio lines of the trace: each gives the moment the first frame of a
buffer of the song is heard (22050 frames a second from there). The frame of
a tick is its time by the song's tempo map, counted from the first note (the
player skips the silence before it): the program's own idea of the ticks plays
no part. Syllables before the first note, and those whose sound or highlight
the trace does not hold, are left out.

usage: bench/sync_error.py [--lyrics TOOL] [--csv FILE] TRACE SONG
  TOOL is melodeck-lyrics (default: build/bin/melodeck-lyrics), which lists the
  syllables with the same indices that the trace's frame lines use.
"""

import argparse
import bisect
import os
import statistics
import subprocess
import sys

import mido

RATE = 22050


def read_trace(path):
    """The first song's frame lines (us, tick, next) and audio lines as
    (first frame, us), ordered by frame."""
    frames, audio, songs = [], {}, 0
    with open(path, encoding="utf-8", errors="replace") as trace:
        for line in trace:
            fields = line.split()
            if not fields:
                continue
            if fields[0] == "song":
                songs += 1
                if songs > 1:
                    break
            elif fields[0] == "frame" and songs == 1:
                frames.append((int(fields[1]), int(fields[2]), int(fields[3])))
            elif fields[0] == "audio" and songs == 1:
                audio.setdefault(int(fields[2]), int(fields[1]))
    return frames, sorted(audio.items())


def underruns(path):
    """The underrun lines of the first song."""
    count, songs = 0, 0
    with open(path, encoding="utf-8", errors="replace") as trace:
        for line in trace:
            if line.startswith("song "):
                songs += 1
            elif line.startswith("underrun ") and songs == 1:
                count += 1
    return count


def sound_time(audio, frame):
    """us at which the song's frame is heard, from the audio line of its buffer."""
    starts = [start for start, _ in audio]
    at = bisect.bisect_right(starts, frame) - 1
    if at < 0 or (at + 1 == len(audio) and frame - starts[at] > 4096):
        return None
    start, us = audio[at]
    return us + (frame - start) * 1e6 / RATE


def syllables(tool, song):
    """(index, tick) of every syllable, from melodeck-lyrics."""
    out = subprocess.run([tool, song], capture_output=True, text=True, check=True).stdout
    result = []
    for line in out.splitlines():
        if line.startswith("#"):
            continue
        fields = line.split("\t")
        result.append((int(fields[0]), int(fields[1])))
    return result


def tick_seconds(path):
    """A function: tick -> seconds by the tempo map; and the first note's tick."""
    midi = mido.MidiFile(path)
    tempos, first_note = [], None
    for track in midi.tracks:
        tick = 0
        for message in track:
            tick += message.time
            if message.type == "set_tempo":
                tempos.append((tick, message.tempo))
            elif message.type == "note_on" and message.velocity > 0:
                first_note = tick if first_note is None else min(first_note, tick)
    tempos.sort(key=lambda t: t[0])
    # Seconds at each tempo change, 500000 us a quarter before the first.
    marks = [(0, 0.0, 500000)]
    for tick, tempo in tempos:
        last_tick, last_seconds, last_tempo = marks[-1]
        seconds = last_seconds + (tick - last_tick) * last_tempo / 1e6 / midi.ticks_per_beat
        if tick == last_tick:
            marks[-1] = (tick, last_seconds, tempo)
        else:
            marks.append((tick, seconds, tempo))
    starts = [m[0] for m in marks]

    def seconds_at(tick):
        mark_tick, mark_seconds, tempo = marks[bisect.bisect_right(starts, tick) - 1]
        return mark_seconds + (tick - mark_tick) * tempo / 1e6 / midi.ticks_per_beat

    return seconds_at, first_note if first_note is not None else 0


def errors_for(trace, song, tool):
    frames, audio = read_trace(trace)
    seconds_at, first_note = tick_seconds(song)
    start = seconds_at(first_note)
    rows = []
    for index, tick in syllables(tool, song):
        if tick < first_note:
            continue
        frame = int((seconds_at(tick) - start) * RATE)
        sound = sound_time(audio, frame)
        if sound is None:
            continue
        shown = next((us for us, _, nxt in frames if nxt == -1 or nxt > index), None)
        if shown is None:
            continue
        rows.append((index, tick, (shown - sound) / 1000.0))
    return rows


def summary(values):
    ordered = sorted(abs(v) for v in values)
    p95 = ordered[min(len(ordered) - 1, int(0.95 * len(ordered) + 0.5) - 1)]
    worst = max(values, key=abs)
    return statistics.median(values), p95, worst


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lyrics", default=os.path.join("build", "bin", "melodeck-lyrics"))
    parser.add_argument("--csv")
    parser.add_argument("trace")
    parser.add_argument("song")
    args = parser.parse_args()
    rows = errors_for(args.trace, args.song, args.lyrics)
    if not rows:
        print("no syllable of %s is both heard and shown in %s" % (args.song, args.trace))
        return 1
    if args.csv:
        with open(args.csv, "w") as out:
            out.write("index,tick,error_ms\n")
            for index, tick, error in rows:
                out.write("%d,%d,%.1f\n" % (index, tick, error))
    median, p95, worst = summary([r[2] for r in rows])
    print("%s: %d syllables, highlight minus sound: median %+.0f ms, 95th percentile |%.0f| ms, "
          "worst %+.0f ms" % (os.path.basename(args.song), len(rows), median, p95, worst))
    return 0


if __name__ == "__main__":
    sys.exit(main())
