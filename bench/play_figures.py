#!/usr/bin/python3
"""The figures of play mode, measured side by side in one run. Run it under a
virtual X display, as the player would run on a desktop:

    xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 bench/play_figures.py

1. Launch to the first audible sample: from starting `melodeck --trace` on a
   demo song to the moment its first buffer of sound reaches the audio device
   (SDL's disk driver, which plays in real time), the loading banner's frame
   included; beside TiMidity++ started on the same song with the same patches,
   writing 22050 Hz mono PCM to a pipe, up to its first non-zero sample.
   Median of five runs each.
2. CPU of the player process while a song plays: user + system time over
   20 s, from 5 s into the song, as a percentage of one core.
3. The sync figures (bench/sync_error.py) of the three demo songs played to
   their end.

usage: play_figures.py [--bin build/bin] [--config CFG] [--out build/bench-play]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SONGS = [os.path.join(ROOT, "resources", "songs", name + ".kar")
         for name in ("twinkle", "oh-susanna", "frere-jacques")]
sys.path.insert(0, HERE)
import sync_error  # noqa: E402


def monotonic_us():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000


RUNTIME = tempfile.mkdtemp(prefix="mdk-")  # short: window sockets live in it


def environment(root, name):
    # One runtime folder per player, so that none takes another for a running
    # instance of itself.
    runtime = os.path.join(RUNTIME, name)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    return dict(os.environ, XDG_RUNTIME_DIR=runtime,
                XDG_CONFIG_HOME=os.path.join(root, "config"),
                XDG_DATA_HOME=os.path.join(root, "data"),
                SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=os.path.join(root, name + ".raw"))


def trace_lines(path, kind):
    try:
        with open(path) as trace:
            return [line.split() for line in trace if line.startswith(kind + " ")]
    except FileNotFoundError:
        return []


def wait_for(predicate, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.002)
    return False


def melodeck_launch(melodeck, song, root, run):
    """(ms to the first buffer heard, ms to the song's loading) of one launch."""
    trace = os.path.join(root, "launch-%d.trace" % run)
    env = environment(root, "launch-%d" % run)
    start = monotonic_us()
    player = subprocess.Popen([melodeck, "--trace", trace, song], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    heard = wait_for(lambda: any(f[2] == "0" for f in trace_lines(trace, "audio")), 20)
    player.terminate()  # an orderly shutdown, as closing the window
    player.wait(timeout=20)
    if not heard:
        return None
    first = next(int(f[1]) for f in trace_lines(trace, "audio") if f[2] == "0")
    loading = int(trace_lines(trace, "song")[0][1])
    return (first - start) / 1000.0, (loading - start) / 1000.0


def timidity_launch(config, song):
    """ms from starting TiMidity++ to its first non-zero sample on the pipe."""
    start = time.monotonic()
    timidity = subprocess.Popen(["timidity", "-Or", "-o", "-", "-s", "22050", "--output-mono",
                                 "--output-16bit", "--output-signed", "-p", "32",
                                 "-EFreverb=d", "-EFchorus=d", "-A70", "-f", "-c", config, song],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    elapsed = None
    while True:
        chunk = timidity.stdout.read1(4096)
        if not chunk:
            break
        if any(chunk):
            elapsed = (time.monotonic() - start) * 1000.0
            break
    timidity.kill()
    timidity.wait()
    return elapsed


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def play_song(melodeck, song, root, measure_cpu):
    """Plays the song to its end with a trace; returns (trace, CPU percent or None)."""
    name = os.path.splitext(os.path.basename(song))[0]
    trace = os.path.join(root, name + ".trace")
    player = subprocess.Popen([melodeck, "--trace", trace, song], env=environment(root, name),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    percent = None
    if measure_cpu:
        wait_for(lambda: len(trace_lines(trace, "frame")) > 0, 20)
        time.sleep(5)
        before, at = cpu_seconds(player.pid), time.monotonic()
        time.sleep(20)
        after, until = cpu_seconds(player.pid), time.monotonic()
        percent = 100.0 * (after - before) / (until - at)
    player.wait(timeout=120)
    return trace, percent


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    parser.add_argument("--config", default=os.path.join(ROOT, "resources", "patches",
                                                         "timidity.cfg"))
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "bench-play"))
    args = parser.parse_args()
    melodeck = os.path.join(args.bin, "melodeck")
    lyrics = os.path.join(args.bin, "melodeck-lyrics")
    if not os.environ.get("DISPLAY"):
        sys.exit("play_figures: no display; run it under xvfb-run")
    os.makedirs(args.out, exist_ok=True)
    root = tempfile.mkdtemp(prefix="melodeck-figures-", dir=args.out)

    song = SONGS[0]
    launches, loads, others = [], [], []
    for run in range(5):
        measured = melodeck_launch(melodeck, song, root, run)
        if measured is not None:
            launches.append(measured[0])
            loads.append(measured[1])
        other = timidity_launch(args.config, song)
        if other is not None:
            others.append(other)
    print("Launch to the first audible sample (%s, median of 5):" % os.path.basename(song))
    if launches:
        print("  melodeck    %6.0f ms  (the song starts loading at %.0f ms, after the banner "
              "frame)  runs: %s" % (statistics.median(launches), statistics.median(loads),
                                    " ".join("%.0f" % v for v in launches)))
    if others:
        print("  TiMidity++  %6.0f ms  runs: %s" % (statistics.median(others),
                                                   " ".join("%.0f" % v for v in others)))

    trace, percent = play_song(melodeck, song, root, measure_cpu=True)
    traces = [trace]
    print("CPU of the player while %s plays (20 s under Xvfb): %.2f %% of one core"
          % (os.path.basename(song), percent))
    # The other two songs play side by side: the player needs little CPU.
    runs = [subprocess.Popen([melodeck, "--trace",
                              os.path.join(root, os.path.basename(s) + ".trace"), s],
                             env=environment(root, os.path.basename(s)),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for s in SONGS[1:]]
    for run in runs:
        run.wait(timeout=180)
    traces += [os.path.join(root, os.path.basename(s) + ".trace") for s in SONGS[1:]]

    print("Highlight minus sound, per syllable:")
    for song, trace in zip(SONGS, traces):
        rows = sync_error.errors_for(trace, song, lyrics)
        if not rows:
            print("  %s: nothing measured" % os.path.basename(song))
            continue
        median, p95, worst = sync_error.summary([r[2] for r in rows])
        print("  %-18s %3d syllables  median %+5.0f ms  95th percentile |%3.0f| ms  worst %+5.0f ms"
              % (os.path.basename(song), len(rows), median, p95, worst))
    print("Traces and recordings: %s" % root)
    shutil.rmtree(RUNTIME, ignore_errors=True)


if __name__ == "__main__":
    main()
