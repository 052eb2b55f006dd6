#!/usr/bin/python3
"""How far the lyric highlight is from its sound, measured from outside.

Plays a song in the real player on the current X display with SDL's disk
audio driver, grabs the top of the window as fast as the X server gives it
(the syllable being sung is on one of the top three lines) and notes the
moment the yellow syllable changes, while the recording's growth tells when
each sample is heard (bench/outside.py). The sound of a syllable is the
sample of its tick: its time by the song's tempo map from the first note,
counted from the recording's first sound less the silence that the player's
own render (melodeck-render) has before its first sound. Each change of the
highlight goes with the syllable sound nearest to it (within 300 ms).

It also reads the player's own timing trace of the same run
(bench/sync_error.py): what the program believes, beside what was seen and
heard.

usage: bench/sync_outside.py [--bin build/bin] [--fps N] SONG
  Run it on a display whose screen shows the window at its smallest scale
  (an Xvfb screen of 640x480), or let it start one: --own-display.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import wave

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import outside  # noqa: E402
import sync_error  # noqa: E402

MATCH_WINDOW_US = 300000
# The syllable being sung is on the first three lines of the screen.
GRAB_TOP, GRAB_BOTTOM = 20, 170


def render_first_sound(bin_dir, song, work):
    """Frames of silence the player's own render has before its first sound."""
    wav_path = os.path.join(work, "render.wav")
    subprocess.run([os.path.join(bin_dir, "melodeck-render"), song, wav_path], check=True,
                   capture_output=True)
    with wave.open(wav_path) as wav:
        samples = numpy.frombuffer(wav.readframes(wav.getnframes()), dtype="<i2")
    return outside.first_sound(samples), samples


def highlight_changes(display, geometry, player):
    """(moment, yellow column span or None) each time the highlight changed."""
    _, x, y, width, height = geometry
    top, bottom = min(GRAB_TOP, height), min(GRAB_BOTTOM, height)
    changes, last, last_moment = [], "unset", None
    while player.poll() is None:
        moment, pixels = display.grab(x, y + top, width, bottom - top)
        r, g, b = (pixels >> 16) & 255, (pixels >> 8) & 255, pixels & 255
        yellow = (r > 200) & (g > 200) & (b < 90)
        columns = numpy.flatnonzero(yellow.any(axis=0))
        span = None if columns.size == 0 else (int(columns[0]), int(columns[-1]))
        if span != last:
            # Shown some time between the grab before and this one.
            seen = moment if last_moment is None else (moment + last_moment) // 2
            changes.append((seen, span))
            last = span
        last_moment = moment
    return changes


def syllable_sounds(song, lyrics_tool, audio, song_start):
    """(tick, moment heard) of each distinct syllable tick from the first note on."""
    seconds_at, first_note = sync_error.tick_seconds(song)
    start = seconds_at(first_note)
    sounds, seen = [], set()
    for _, tick in sync_error.syllables(lyrics_tool, song):
        if tick < first_note or tick in seen:
            continue
        seen.add(tick)
        heard = audio.heard_at(song_start + int(round((seconds_at(tick) - start) *
                                                      outside.RATE)))
        if heard is not None:
            sounds.append((tick, heard))
    return sounds


def match(changes, sounds):
    """Highlight minus sound (ms) for each change that has a syllable sound
    within the window, each sound taken once, nearest first."""
    pairs = []
    for seen, span in changes:
        if span is None:
            continue
        best = min(sounds, key=lambda s: abs(seen - s[1]), default=None)
        if best is not None and abs(seen - best[1]) <= MATCH_WINDOW_US:
            pairs.append((abs(seen - best[1]), best[0], (seen - best[1]) / 1000.0))
    taken, errors = set(), []
    for _, tick, error in sorted(pairs):
        if tick not in taken:
            taken.add(tick)
            errors.append(error)
    return errors


def measure(bin_dir, song, root, fps=None, extra_args=()):
    """Plays the song once; returns (errors from outside, errors from the trace,
    syllable sounds, highlight changes, the trace's path)."""
    name = os.path.splitext(os.path.basename(song))[0]
    work = tempfile.mkdtemp(prefix=name + "-", dir=root)
    raw = os.path.join(work, "sound.raw")
    trace = os.path.join(work, "trace.txt")
    runtime = os.path.join(work, "run")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_DATA_HOME=os.path.join(work, "data"), SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=raw)
    render_silence, _ = render_first_sound(bin_dir, song, work)
    display = outside.XDisplay()
    audio = outside.DiskAudio(raw)
    command = [os.path.join(bin_dir, "melodeck"), "--trace", trace]
    if fps:
        command += ["--fps", str(fps)]
    player = subprocess.Popen(command + list(extra_args) + [song], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        geometry = display.find_window("Melodeck")
        changes = highlight_changes(display, geometry, player)
    finally:
        player.wait(timeout=600)
        audio.stop()
    with open(os.path.join(work, "growth.txt"), "w") as out:
        out.writelines("%d %d\n" % entry for entry in audio.growth)
    with open(os.path.join(work, "changes.txt"), "w") as out:
        out.writelines("%d %s\n" % (moment, span) for moment, span in changes)
    samples = audio.samples()
    first = outside.first_sound(samples)
    lyrics = os.path.join(bin_dir, "melodeck-lyrics")
    sounds = [] if first is None else syllable_sounds(song, lyrics, audio,
                                                      first - render_silence)
    from_outside = match(changes, sounds)
    from_trace = [row[2] for row in sync_error.errors_for(trace, song, lyrics)]
    return from_outside, from_trace, sounds, changes, trace


def describe(values):
    if not values:
        return "nothing measured"
    median, p95, worst = sync_error.summary(values)
    return "%3d syllables  median %+5.0f ms  95th percentile |%3.0f| ms  worst %+5.0f ms" % (
        len(values), median, p95, worst)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(HERE), "build", "bin"))
    parser.add_argument("--fps", type=int)
    parser.add_argument("--own-display", action="store_true")
    parser.add_argument("song")
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="melodeck-sync-")
    if args.own_display:
        with outside.VirtualDisplay("640x480x24"):
            result = measure(args.bin, os.path.abspath(args.song), root, args.fps)
    else:
        result = measure(args.bin, os.path.abspath(args.song), root, args.fps)
    from_outside, from_trace, sounds, changes, _ = result
    print("%s: from outside: %s" % (os.path.basename(args.song), describe(from_outside)))
    print("%s: from the trace: %s" % (os.path.basename(args.song), describe(from_trace)))
    print("(%d syllable sounds, %d highlight changes; files in %s)" % (len(sounds), len(changes),
                                                                       root))
    return 0


if __name__ == "__main__":
    sys.exit(main())
