#!/usr/bin/python3
"""Render speed of melodeck-render beside TiMidity++ and WildMIDI.

Each renderer plays the same songs with the same GUS patches (a timidity.cfg)
into a WAV file at 22050 Hz, as fast as it can; the runs alternate, so all
three see the same machine load. For each renderer the best of --repeat runs
is kept (CPU time of the process, user + system, and wall time), and speed is
given as seconds of audio rendered per second of CPU ("x real time").

usage: synth_speed.py [--render PATH] [--config CFG] [--repeat N] [SONG ...]
Default song: TiMidity++'s example test_sample.mid (128 s: piano, bass,
guitar, drums); default configuration: resources/patches/timidity.cfg.
"""

import argparse
import gzip
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLE = "/usr/share/doc/timidity/examples/test_sample.mid.gz"


def commands(render, config, song, out):
    # TiMidity++ runs dry with the player's settings: 32 voices, mono, fast decay.
    return {
        "melodeck": [render, "--config", config, song, out],
        "timidity": ["timidity", "-Ow", "-o", out, "-s", "22050", "--output-mono", "-p", "32",
                     "-EFreverb=d", "-EFchorus=d", "-A70", "-f", "-c", config, song],
        "wildmidi": ["wildmidi", "-c", config, "-o", out, "-r", "22050", song],
    }


def audio_seconds(path):
    with wave.open(path, "rb") as w:
        return w.getnframes() / w.getframerate()


def run(command):
    """CPU and wall seconds of one run; raises when the program fails."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({done.returncode}): {done.stderr.strip()[-300:]}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, wall


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--render", default=os.path.join(ROOT, "build", "bin", "melodeck-render"))
    parser.add_argument("--config", default=os.path.join(ROOT, "resources", "patches", "timidity.cfg"))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("songs", nargs="*")
    args = parser.parse_args()

    for program in (args.render, shutil.which("timidity"), shutil.which("wildmidi")):
        if not program or not os.access(program, os.X_OK):
            sys.exit(f"synth_speed: missing program {program or '(timidity or wildmidi)'}")

    with tempfile.TemporaryDirectory() as work:
        songs = args.songs
        if not songs:
            songs = [os.path.join(work, "test_sample.mid")]
            with gzip.open(EXAMPLE, "rb") as src, open(songs[0], "wb") as dst:
                dst.write(src.read())

        names = ["melodeck", "timidity", "wildmidi"]
        best = {n: [0.0, 0.0] for n in names}  # summed over songs: cpu, wall
        audio = dict.fromkeys(names, 0.0)
        for song in songs:
            song_best = {n: [float("inf"), float("inf")] for n in names}
            for _ in range(args.repeat):
                for n in names:  # alternate, so that every renderer sees the same load
                    out = os.path.join(work, n + ".wav")
                    cpu, wall = run(commands(args.render, args.config, song, out)[n])
                    song_best[n][0] = min(song_best[n][0], cpu)
                    song_best[n][1] = min(song_best[n][1], wall)
            for n in names:
                audio[n] += audio_seconds(os.path.join(work, n + ".wav"))
                best[n][0] += song_best[n][0]
                best[n][1] += song_best[n][1]

    print(f"songs: {', '.join(os.path.basename(s) for s in songs)}; best of {args.repeat} runs each")
    print(f"{'renderer':10} {'audio s':>8} {'cpu s':>7} {'wall s':>7} {'x real time (cpu)':>18} {'(wall)':>8}")
    speed = {}
    for n in names:
        cpu, wall = best[n]
        speed[n] = audio[n] / cpu if cpu > 0 else float("inf")
        print(f"{n:10} {audio[n]:8.1f} {cpu:7.3f} {wall:7.3f} {speed[n]:18.0f} {audio[n] / wall:8.0f}")
    for other in ("timidity", "wildmidi"):
        print(f"melodeck / {other} speed (cpu): {speed['melodeck'] / speed[other]:.2f}")


if __name__ == "__main__":
    main()
