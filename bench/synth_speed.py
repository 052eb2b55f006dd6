#!/usr/bin/python3
"""Render speed and memory of melodeck-render beside TiMidity++ and WildMIDI.

Each renderer plays the same songs with the same GUS patches (freepats alone,
unless --config names another timidity.cfg) into a WAV file at 22050 Hz, as
fast as it can. TiMidity++ reads /etc/timidity/timidity.cfg before any -c
file, so the comparison runs where that file is empty (see synth_fidelity.py):
all three play exactly the same instruments. The runs alternate renderer by
renderer, so that all three see the same machine load, and every figure is the
median of --repeat runs.

  whole process   CPU seconds (user + system) of the whole run, loading the
                  program and the instruments included, summed over the songs;
                  "x real time" is seconds of audio per CPU second
  render only     the speed of rendering alone: each song is also played
                  --times times in a row (one file), and the extra audio is
                  divided by the extra CPU time, so loading drops out
  peak RSS        the largest resident size of one run, over the songs
  private         the largest anonymous resident size (RssAnon: what the
                  program allocated, without the shared libraries' pages),
                  sampled every 4 ms

usage: synth_speed.py [--render PATH] [--config CFG] [--repeat N] [--times K] [SONG ...]
Default songs: four real songs of the shared corpus (TiMidity++'s test sample,
Beethoven in a RIFF wrapper, MMA's twenty-track countme, a karaoke file).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import wave

import mido

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synth_fidelity as fidelity  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = fidelity.shared_folder("corpus", "midi")
SONGS = ["timidity-test_sample.mid", "midly-Beethoven.rmi", "mma-countme.mid", "mma-twinkle-kar.kar"]
FREEPATS = "dir /usr/share/midi/freepats\nsource /etc/timidity/freepats.cfg\n"
NAMES = ["melodeck", "timidity", "wildmidi"]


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


def private_kb(pid):
    """Anonymous resident kilobytes (RssAnon: the heap and stacks, not the
    shared libraries' pages) of the program that process `pid` runs."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            children = f.read().split()
    except OSError:
        return 0
    largest = 0
    for child in children:
        try:
            with open(f"/proc/{child}/status") as f:
                for line in f:
                    if line.startswith("RssAnon:"):
                        largest = max(largest, int(line.split()[1]))
        except OSError:
            pass
    return largest


def measure(command, work):
    """CPU seconds, wall seconds, peak resident kilobytes and peak private
    kilobytes of one run.

    /usr/bin/time reports the resident size: a child of this script would count
    the Python image it was forked from. Its CPU time includes the program's.
    The private size is sampled every 4 ms while the program runs."""
    rss_path = os.path.join(work, "rss.txt")
    start = time.perf_counter()
    child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_path] + command,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    private = 0
    while True:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid == child.pid:
            break
        private = max(private, private_kb(child.pid))
        time.sleep(0.004)
    wall = time.perf_counter() - start
    if status != 0:
        raise RuntimeError(f"{command[0]} failed (status {status}): {' '.join(command)}")
    with open(rss_path) as f:
        rss = int(f.read().split()[-1])
    return usage.ru_utime + usage.ru_stime, wall, rss, private


def plain_midi(song, work):
    """The song as a bare Standard MIDI File (a RIFF RMID wrapper removed)."""
    with open(song, "rb") as f:
        data = f.read()
    if data[:4] == b"RIFF" and data[8:12] == b"RMID":
        at = 12
        while at + 8 <= len(data):
            size = int.from_bytes(data[at + 4:at + 8], "little")
            if data[at:at + 4] == b"data":
                data = data[at + 8:at + 8 + size]
                break
            at += 8 + size + (size & 1)
        path = os.path.join(work, os.path.basename(song) + ".mid")
        with open(path, "wb") as f:
            f.write(data)
        return path
    return song


def repeated(song, times, work):
    """The song played `times` times in a row, as one type 1 file."""
    midi = mido.MidiFile(song, clip=True)
    length = max(sum(msg.time for msg in track) for track in midi.tracks)
    out = mido.MidiFile(type=1, ticks_per_beat=midi.ticks_per_beat)
    for track in midi.tracks:
        copy = mido.MidiTrack()
        for round_ in range(times):
            elapsed = 0
            for msg in track:
                if msg.type == "end_of_track":
                    continue
                copy.append(msg.copy())
                elapsed += msg.time
            if round_ + 1 < times:
                # Rest until the next round, two seconds after the longest track.
                copy.append(mido.MetaMessage("marker", text="", time=length - elapsed + 2 * midi.ticks_per_beat))
        out.tracks.append(copy)
    path = os.path.join(work, f"x{times}-" + os.path.basename(song))
    out.save(path)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--render", default=os.path.join(ROOT, "build", "bin", "melodeck-render"))
    parser.add_argument("--config", help="timidity.cfg to use (default: freepats alone)")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--times", type=int, default=4)
    parser.add_argument("songs", nargs="*")
    args = parser.parse_args()

    for program in (args.render, shutil.which("timidity"), shutil.which("wildmidi"), "/usr/bin/time"):
        if not program or not os.access(program, os.X_OK):
            sys.exit(f"synth_speed: missing program {program or '(timidity or wildmidi)'}")
    songs = args.songs or [os.path.join(CORPUS, s) for s in SONGS]
    fidelity.hide_system_config("synth_speed")

    with tempfile.TemporaryDirectory() as work:
        config = args.config
        if not config:
            config = os.path.join(work, "freepats.cfg")
            with open(config, "w") as f:
                f.write(FREEPATS)
        plain = [plain_midi(s, work) for s in songs]
        longer = [repeated(s, args.times, work) for s in plain]

        cpu = {n: [] for n in NAMES}  # per repeat: summed over the songs
        wall = {n: [] for n in NAMES}
        extra_cpu = {n: [] for n in NAMES}
        rss = dict.fromkeys(NAMES, 0)
        private = dict.fromkeys(NAMES, 0)
        audio = dict.fromkeys(NAMES, 0.0)
        extra_audio = dict.fromkeys(NAMES, 0.0)
        for r in range(args.repeat):
            sums = {n: [0.0, 0.0, 0.0] for n in NAMES}
            for song, long_song in zip(plain, longer):
                for n in NAMES:  # alternate, so that every renderer sees the same load
                    out = os.path.join(work, n + ".wav")
                    c, w, m, p = measure(commands(args.render, config, song, out)[n], work)
                    seconds = audio_seconds(out)
                    c2, _, m2, p2 = measure(commands(args.render, config, long_song, out)[n], work)
                    sums[n][0] += c
                    sums[n][1] += w
                    sums[n][2] += c2 - c
                    rss[n] = max(rss[n], m, m2)
                    private[n] = max(private[n], p, p2)
                    if r == 0:
                        audio[n] += seconds
                        extra_audio[n] += audio_seconds(out) - seconds
            for n in NAMES:
                cpu[n].append(sums[n][0])
                wall[n].append(sums[n][1])
                extra_cpu[n].append(sums[n][2])

    print(f"songs: {', '.join(os.path.basename(s) for s in songs)}; median of {args.repeat} runs; "
          f"render only from {args.times} plays in a row")
    print(f"{'renderer':10} {'audio s':>8} {'cpu s':>7} {'wall s':>7} {'x real time':>12} "
          f"{'render only x':>14} {'peak RSS MB':>12} {'private MB':>11}")
    speed, render_speed = {}, {}
    for n in NAMES:
        c, w, e = statistics.median(cpu[n]), statistics.median(wall[n]), statistics.median(extra_cpu[n])
        speed[n] = audio[n] / c if c > 0 else float("inf")
        render_speed[n] = extra_audio[n] / e if e > 0 else float("inf")
        print(f"{n:10} {audio[n]:8.1f} {c:7.3f} {w:7.3f} {speed[n]:12.0f} {render_speed[n]:14.0f} "
              f"{rss[n] / 1024:12.1f} {private[n] / 1024:11.1f}")
    for other in ("timidity", "wildmidi"):
        print(f"melodeck / {other}: whole process {speed['melodeck'] / speed[other]:.2f}, "
              f"render only {render_speed['melodeck'] / render_speed[other]:.2f}; memory "
              f"(peak RSS) {rss['melodeck'] / rss[other]:.2f}, private {private['melodeck'] / private[other]:.2f}")


if __name__ == "__main__":
    main()
