#!/usr/bin/python3
"""Whole-program check of the tempo keys, run under a virtual X display
(xvfb-run): the real melodeck plays beats.kar (a short piano note every half
second, a syllable on each) with SDL's disk audio driver, driven with xdotool.
What it checks:

- played as it is, the recorded onsets come every 0.5 s;
- Right four times early in the song: the onsets after it come 120 % as
  often, and the banner "Tempo 120 %" shows (a screenshot of it is written
  to OUTDIR/tempo-banner.png);
- the highlight stays on the sound at the new tempo: the first frame showing
  each syllable against the moment its note was heard (its onset in the
  recording, placed in time by the trace's buffer lines);
- the key and tempo chosen are kept for the song: played again after the
  player was closed, it starts at them;
- melodeck-render --tempo 120 gives the same onset rate.

usage: tempo_check.py MELODECK RENDER SONGDIR OUTDIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

import numpy

MELODECK, RENDER, SONGS, OUT = sys.argv[1:5]
RATE = 22050
TICKS_PER_BEAT = 480
FIRST_NOTE_TICK = 960
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_until(predicate, timeout=30.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.02)
    return predicate()


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True,
                          text=True).stdout.strip()


def lines(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def onsets(samples):
    """Sample indexes where a note starts: the envelope (5 ms blocks) rises
    from below a tenth of the loudest block to above a third of it."""
    block = RATE // 200
    count = len(samples) // block
    if count == 0:
        return []
    energy = numpy.abs(samples[:count * block]).reshape(count, block).max(axis=1)
    top = energy.max()
    found, armed = [], True
    for i, level in enumerate(energy):
        if armed and level > top / 3:
            # The exact first sample above the threshold inside the block.
            loud = numpy.nonzero(numpy.abs(samples[i * block:(i + 1) * block]) > top / 3)[0]
            found.append(i * block + int(loud[0]))
            armed = False
        elif not armed and level < top / 10:
            armed = True
    return found


def run(name, song, root, steps=(), shot=None):
    """Plays the song to its end, pressing the keys of each (tick, keys) step
    once the song reaches the tick; returns (recording, trace lines)."""
    trace = os.path.join(root, name + ".trace")
    audio = os.path.join(root, name + ".raw")
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=audio)
    errors = os.path.join(root, name + ".err")
    with open(errors, "w") as err:
        process = subprocess.Popen([MELODECK, "--trace", trace, song],
                                   stdout=subprocess.DEVNULL, stderr=err, env=env)
    window = []

    def look():
        found = xdotool("search", "--limit", "1", "--name", "^Melodeck$")
        window[:] = found.split()[:1]
        return bool(window)

    def position():
        frames = [l.split() for l in lines(trace) if l.startswith("frame ")]
        return int(frames[-1][2]) if frames else -1

    if not check(wait_until(look), name + ": the window opens"):
        print("  its status %s, its errors: %r" % (process.poll(), lines(errors)[:5]))
    for tick, keys in steps if window else ():
        check(wait_until(lambda: position() >= tick), name + ": the song reaches the keys' tick")
        for key in keys:
            xdotool("key", "--window", window[0], key)
    if steps and window:
        if shot:
            time.sleep(0.3)
            subprocess.run(["import", "-window", window[0], shot], check=False)
    try:
        status = process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        status = process.wait()
    check(status == 0, name + ": the song ends with status %s" % status)
    samples = numpy.fromfile(audio, dtype="<i2").astype(numpy.float64) \
        if os.path.exists(audio) else numpy.zeros(0)
    return samples, lines(trace)


def mean_interval(found, first=0):
    """Seconds from note to note, on average over the notes from `first` on:
    the synthesizer starts notes on 64-frame blocks, so single gaps wobble."""
    found = found[first:]
    return (found[-1] - found[0]) / (len(found) - 1) / RATE if len(found) > 1 else 0.0


def highlight_errors(found, trace, from_note):
    """Milliseconds from each note being heard to the first frame showing its
    syllable, for the notes from `from_note` on."""
    buffers = [tuple(int(v) for v in l.split()[1:3]) for l in trace if l.startswith("audio ")]
    frames = [tuple(int(v) for v in l.split()[1:3]) for l in trace if l.startswith("frame ")]
    if not buffers or not frames or not found:
        return []
    errors = []
    for note in range(from_note, len(found)):
        # The song's first frame is the first onset (its lead-in is skipped).
        song_frame = found[note] - found[0]
        before = [b for b in buffers if b[1] <= song_frame]
        if not before:
            continue
        heard_at, first_frame = before[-1]
        heard = heard_at + (song_frame - first_frame) * 1e6 / RATE
        tick = FIRST_NOTE_TICK + note * TICKS_PER_BEAT
        shown = [f[0] for f in frames if f[1] >= tick]
        if shown:
            errors.append((shown[0] - heard) / 1000.0)
    return errors


def main():
    os.makedirs(OUT, exist_ok=True)
    root = tempfile.mkdtemp(prefix="melodeck-tempo-check-")
    os.makedirs(os.path.join(root, "runtime"), mode=0o700)
    os.environ.update(XDG_RUNTIME_DIR=os.path.join(root, "runtime"),
                      XDG_CONFIG_HOME=os.path.join(root, "config"),
                      XDG_DATA_HOME=os.path.join(root, "data"))
    song = os.path.join(SONGS, "beats.kar")
    try:
        plain, _ = run("plain", song, root)
        plain_onsets = onsets(plain)
        check(len(plain_onsets) == 32, "32 notes heard at 100 %%: %d" % len(plain_onsets))
        normal = mean_interval(plain_onsets)
        check(abs(normal - 0.5) < 0.001, "a note every 0.5 s at 100 %%: %.4f s" % normal)

        # Right x4 at the fourth note; from the ninth on, every note was
        # rendered after the presses.
        shot = os.path.join(OUT, "tempo-banner.png")
        fast, trace = run("faster", song, root,
                          [(FIRST_NOTE_TICK + 3 * TICKS_PER_BEAT, ["Right"] * 4)], shot)
        fast_onsets = onsets(fast)
        check(len(fast_onsets) == 32, "32 notes heard at 120 %%: %d" % len(fast_onsets))
        quicker = mean_interval(fast_onsets, 8)
        check(quicker > 0 and abs(normal / quicker - 1.2) < 0.01,
              "onsets come 120 %% as often after Right x4: every %.4f s, ratio %.4f" %
              (quicker, normal / quicker if quicker else 0))
        check(os.path.exists(shot), "screenshot of the tempo banner: " + shot)
        errors = highlight_errors(fast_onsets, trace, 8)
        check(len(errors) >= 20, "syllables placed against their notes: %d" % len(errors))
        if errors:
            median = float(numpy.median(errors))
            # p95, not the worst: a busy machine may hold one frame back.
            p95 = float(numpy.percentile(numpy.abs(errors), 95))
            check(abs(median) <= 20 and p95 <= 50,
                  "the highlight stays on the sound at 120 %%: median %+.1f ms, p95 %.1f ms" %
                  (median, p95))

        # Right x2 and Down x2, then Escape: the next run of the song, after
        # the player was closed, starts at 110 % and two semitones up.
        songs_file = os.path.join(root, "config", "melodeck", "songs.txt")
        if os.path.exists(songs_file):
            os.remove(songs_file)  # what the run above kept (120 %)
        run("choose", song, root, [(FIRST_NOTE_TICK, ["Right", "Right", "Down", "Down"]),
                                   (FIRST_NOTE_TICK + 4 * TICKS_PER_BEAT, ["Escape"])])
        kept = [l for l in lines(songs_file) if not l.startswith("#")]
        check(len(kept) == 1 and kept[0].split("\t")[1:3] == ["2", "110"],
              "the song's key and tempo are kept: %r" % kept)
        again, _ = run("again", song, root)
        again_interval = mean_interval(onsets(again))
        check(abs(again_interval - 0.5 / 1.1) < 0.002,
              "played again, the song starts at 110 %%: a note every %.4f s" % again_interval)

        wav = os.path.join(root, "render.wav")
        status = subprocess.run([RENDER, "--tempo", "120", song, wav],
                                stderr=subprocess.DEVNULL).returncode
        check(status == 0, "melodeck-render --tempo 120: status %d" % status)
        with wave.open(wav) as w:
            rendered = numpy.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
        rendered_interval = mean_interval(onsets(rendered.astype(numpy.float64)))
        check(abs(rendered_interval - 0.5 / 1.2) < 0.001,
              "melodeck-render --tempo 120: a note every %.4f s" % rendered_interval)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
