#!/usr/bin/python3
"""A song's start, measured from outside the player, under an Xvfb server of
its own without a window manager (bench/outside.py), the sound through SDL's
disk audio driver, which writes at a sound card's pace:

1. Launch to the first audible sample: from starting `melodeck SONG` on a
   demo song to the moment its first sample that is not silence is heard in
   the recording (outside.DiskAudio), and to the moment the recording's first
   sample (the song's first buffer, silence before the first note included)
   is heard. Median of the runs.
2. A quit while a 15 MiB song loads (a million notes, each with a syllable):
   from Escape, the window's close (WM_DELETE_WINDOW, as a window manager
   sends it) or SIGTERM, sent half a second after the window appears, to the
   end of the process; and whether any sound was written. Median of the runs.

The machine's other work disturbs the timings: say what else ran.

usage: load_figures.py [--bin build/bin] [--runs N] [--out build/bench-load]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import outside  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEMO_SONG = os.path.join(ROOT, "resources", "songs", "twinkle.kar")


def environment(root, name):
    runtime = os.path.join(root, "run-" + name)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    return dict(os.environ, XDG_RUNTIME_DIR=runtime,
                XDG_CONFIG_HOME=os.path.join(root, "config-" + name),
                XDG_DATA_HOME=os.path.join(root, "data"),
                SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=os.path.join(root, name + ".raw"))


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.001)
    return False


def first_sound(melodeck, root, run):
    """(ms to the first sample not silence, ms to the first sample) of one launch."""
    name = "launch-%d" % run
    env = environment(root, name)
    audio = outside.DiskAudio(env["SDL_DISKAUDIOFILE"])
    start = outside.monotonic_us()
    player = subprocess.Popen([melodeck, DEMO_SONG], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    heard = wait_for(lambda: audio.growth and outside.first_sound(audio.samples()) is not None, 20)
    player.terminate()
    player.wait(timeout=20)
    audio.stop()
    if not heard:
        return None
    loud = audio.heard_at(outside.first_sound(audio.samples()))
    first = audio.heard_at(0)
    return (loud - start) / 1000.0, (first - start) / 1000.0


def window_of(pid):
    found = subprocess.run(["xdotool", "search", "--sync", "--limit", "1", "--pid", str(pid),
                            "--name", "^Melodeck$"], capture_output=True, text=True, timeout=30)
    return found.stdout.split()[0] if found.stdout.strip() else None


def quit_during_load(melodeck, song, root, how, run):
    """(ms from the quit to the process's end, samples written) of one run."""
    name = "quit-%s-%d" % (how, run)
    env = environment(root, name)
    player = subprocess.Popen([melodeck, song], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    window = window_of(player.pid)
    if window is None:
        player.kill()
        player.wait()
        return None
    time.sleep(0.5)
    asked = time.monotonic()
    if how == "Escape":
        subprocess.run(["xdotool", "key", "--window", window, "Escape"], check=False)
    elif how == "close":
        outside.close_window(int(window))
    else:
        player.terminate()
    try:
        player.wait(timeout=60)
    except subprocess.TimeoutExpired:
        player.kill()
        player.wait()
    took = (time.monotonic() - asked) * 1000.0
    raw = env["SDL_DISKAUDIOFILE"]
    written = numpy.fromfile(raw, dtype="<i2") if os.path.exists(raw) else numpy.zeros(0)
    return took, int(numpy.count_nonzero(written))


def big_song(path):
    def vlq(n):
        out = [n & 0x7F]
        n >>= 7
        while n:
            out.append((n & 0x7F) | 0x80)
            n >>= 7
        return bytes(reversed(out))
    step = vlq(60)
    count = 1 << 20
    words = bytearray((step + b"\xff\x01\x03 la") * count)
    music = bytearray((b"\x00\x90\x3c\x64" + step + b"\x80\x3c\x00") * count)
    with open(path, "wb") as f:
        f.write(b"MThd\0\0\0\6\0\1\0\2\1\xe0")
        for track in (words, music):
            track += b"\x00\xff\x2f\x00"
            f.write(b"MTrk" + len(track).to_bytes(4, "big") + track)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "bench-load"))
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    root = tempfile.mkdtemp(prefix="melodeck-load-", dir=args.out)
    melodeck = os.path.join(args.bin, "melodeck")
    song = os.path.join(root, "big.kar")
    big_song(song)
    print("(load average before: %s)" % " ".join(open("/proc/loadavg").read().split()[:3]))
    with outside.VirtualDisplay("1280x1024x24"):
        launches = [m for m in (first_sound(melodeck, root, r) for r in range(args.runs)) if m]
        if launches:
            print("1. Launch to the first audible sample (%s, median of %d): %.0f ms; to the "
                  "recording's first sample %.0f ms; runs: %s" %
                  (os.path.basename(DEMO_SONG), len(launches),
                   statistics.median(m[0] for m in launches),
                   statistics.median(m[1] for m in launches),
                   " ".join("%.0f" % m[0] for m in launches)))
        print("2. A quit while a 15 MiB song loads (%d bytes):" % os.path.getsize(song))
        for how in ("Escape", "close", "SIGTERM"):
            runs = [m for m in (quit_during_load(melodeck, song, root, how, r)
                                for r in range(args.runs)) if m]
            if runs:
                print("   %-8s ends after %6.0f ms (median of %d; runs: %s); sound written: %s" %
                      (how, statistics.median(m[0] for m in runs), len(runs),
                       " ".join("%.0f" % m[0] for m in runs),
                       "none" if all(m[1] == 0 for m in runs) else
                       " ".join(str(m[1]) for m in runs) + " samples not silence"))
    print("(load average after: %s)" % " ".join(open("/proc/loadavg").read().split()[:3]))


if __name__ == "__main__":
    main()
