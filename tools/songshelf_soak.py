#!/usr/bin/python3
"""Plays many short songs in a row through songshelf and the real player, and
reports the peak memory of the player and of songshelf, every exit status and
any hang. Not part of `make check`: it takes minutes (each song plays in real
time through SDL's disk audio driver, on a virtual X display).

Usage: /usr/bin/python3 tools/songshelf_soak.py [--songs 50] [--build build]
                                                 [--keep FOLDER]

Songs: generated karaoke files of about four seconds each (a title, a line of
lyrics, a melody), written to a temporary folder (or FOLDER with --keep).
Each player is watched through /proc: its peak resident memory (VmHWM) is the
last value read before it ends, read every 50 ms. A song that does not end
within 60 seconds counts as a hang; the run then stops.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import mido

SONG_TIMEOUT_S = 60


def write_song(path, number):
    """A format-1 karaoke file: title track, words track, melody track."""
    tpb = 480
    song = mido.MidiFile(type=1, ticks_per_beat=tpb)
    head = mido.MidiTrack()
    head.append(mido.MetaMessage("track_name", name="Soak song %d" % number, time=0))
    head.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    head.append(mido.MetaMessage("end_of_track", time=0))
    words = mido.MidiTrack()
    words.append(mido.MetaMessage("track_name", name="Words", time=0))
    words.append(mido.MetaMessage("text", text="@TSoak song %d" % number, time=0))
    melody = mido.MidiTrack()
    melody.append(mido.MetaMessage("track_name", name="Melody", time=0))
    melody.append(mido.Message("program_change", program=0, channel=0, time=0))
    syllables = ["\\La", " la", " la", " la", "/sing", " a", "long", " now"]
    notes = [60, 62, 64, 65, 67, 65, 64, 62]
    last = 0
    for i, (syllable, note) in enumerate(zip(syllables, notes)):
        tick = i * tpb
        words.append(mido.MetaMessage("text", text=syllable, time=tick - last))
        last = tick
    words.append(mido.MetaMessage("end_of_track", time=0))
    for note in notes:
        melody.append(mido.Message("note_on", note=note + (number % 5), velocity=90, channel=0,
                                   time=0))
        melody.append(mido.Message("note_off", note=note + (number % 5), velocity=0, channel=0,
                                   time=tpb))
    melody.append(mido.MetaMessage("end_of_track", time=0))
    song.tracks.extend([head, words, melody])
    song.save(path)


def status_of(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            return f.read()
    except OSError:
        return ""


def field_kb(status, name):
    match = re.search(r"^%s:\s+(\d+) kB" % name, status, re.M)
    return int(match.group(1)) if match else 0


def children_named(parent, name):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        status = status_of(int(entry))
        if re.search(r"^PPid:\s+%d$" % parent, status, re.M) and \
                re.search(r"^Name:\s+%s$" % re.escape(name[:15]), status, re.M):
            found.append(int(entry))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--songs", type=int, default=50)
    parser.add_argument("--build", default="build")
    parser.add_argument("--keep")
    options = parser.parse_args()

    if not os.environ.get("DISPLAY"):
        # The player needs a display: run again on a virtual one.
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24 -nolisten tcp",
                               sys.executable] + sys.argv)

    shelf = os.path.abspath(os.path.join(options.build, "bin/songshelf"))
    work = tempfile.mkdtemp(prefix="songshelf-soak-")
    folder = options.keep or os.path.join(work, "songs")
    os.makedirs(folder, exist_ok=True)
    for i in range(options.songs):
        write_song(os.path.join(folder, "song-%03d.kar" % (i + 1)), i + 1)

    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    for name in ("runtime", "config", "data", "cache"):
        os.makedirs(os.path.join(work, name), mode=0o700)
    env.update(XDG_RUNTIME_DIR=os.path.join(work, "runtime"),
               XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_DATA_HOME=os.path.join(work, "data"),
               XDG_CACHE_HOME=os.path.join(work, "cache"),
               SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=os.path.join(work, "out.raw"))

    out_path = os.path.join(work, "songshelf.out")
    start = time.monotonic()
    with open(out_path, "w") as out, open(os.path.join(work, "songshelf.err"), "w") as err:
        process = subprocess.Popen([shelf, "--no-window", folder], env=env, stdout=out,
                                   stderr=err)
        player_peak = {}   # pid -> last VmHWM read (kB)
        shelf_peak = 0
        last_change = time.monotonic()
        last_size = 0
        hang = False
        while process.poll() is None:
            shelf_peak = max(shelf_peak, field_kb(status_of(process.pid), "VmHWM"))
            for pid in children_named(process.pid, "melodeck"):
                peak = field_kb(status_of(pid), "VmHWM")
                if peak:
                    player_peak[pid] = max(player_peak.get(pid, 0), peak)
            size = os.path.getsize(out_path)
            if size != last_size:
                last_size, last_change = size, time.monotonic()
            elif time.monotonic() - last_change > SONG_TIMEOUT_S:
                hang = True
                process.kill()
                break
            time.sleep(0.05)
        status = process.wait()
    elapsed = time.monotonic() - start

    lines = open(out_path).read().splitlines()
    plays = [l for l in lines if l.startswith("play ")]
    exits = [l[len("player "):] for l in lines if l.startswith("player ")]
    histogram = {}
    for e in exits:
        histogram[e] = histogram.get(e, 0) + 1
    peaks = sorted(v / 1024 for v in player_peak.values())
    print("songs: %d handed to the player, %d player exits in %.0f s" %
          (len(plays), len(exits), elapsed))
    print("player exit statuses: " + ", ".join("%s x%d" % kv for kv in sorted(histogram.items())))
    print("songshelf: status %d, peak memory %.1f MB" % (status, shelf_peak / 1024))
    if peaks:
        print("player peak memory: min %.1f MB, median %.1f MB, max %.1f MB (%d players seen)" %
              (peaks[0], statistics.median(peaks), peaks[-1], len(peaks)))
    print("hang: " + ("yes, no progress for %d s after: %s" % (SONG_TIMEOUT_S, lines[-1:])
                      if hang else "none"))
    errors = open(os.path.join(work, "songshelf.err")).read().strip()
    if errors:
        print("standard error (last lines):\n  " + "\n  ".join(errors.splitlines()[-5:]))
    shutil.rmtree(work, ignore_errors=True)
    ok = not hang and status == 0 and len(plays) == options.songs and \
        histogram == {"exit 0": options.songs}
    print("result: " + ("every song played" if ok else "NOT every song played"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
