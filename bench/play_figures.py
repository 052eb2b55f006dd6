#!/usr/bin/python3
"""The figures of play mode, measured side by side in one run. Each part runs
the real player under an Xvfb server of its own (bench/outside.py) with SDL's
disk audio driver, which plays in real time:

    /usr/bin/python3 bench/play_figures.py [--quick]

1. Launch to the first audible sample: from starting `melodeck --trace` on a
   demo song to the moment its first sound is heard, the loading banner's
   frame included; beside TiMidity++ started on the same song with the same
   patches, writing 22050 Hz mono PCM to a pipe, up to its first non-zero
   sample. Median of five runs each.
2. Highlight minus sound, per syllable: from the player's own trace
   (bench/sync_error.py) and from outside, grabs of the window against the
   recording (bench/sync_outside.py), on the three demo songs and on the
   corpus song with tempo changes given a syllable on every note of its tune
   (bench/tempo_song.py). At the screen's rate (60 frames a second).
3. Key to sound (bench/key_delay.py): Down on a dense song (a note every
   50 ms) pressed at six moments, heard when the first note a semitone up is
   heard; Space (pause) and Space again (resume); Down on the tempo song,
   whose notes are 184 ms apart, so the wait for a note start shows.
4. Underruns: the tempo song played for 60 s while two busy loops keep both
   cores busy; the gaps the player counts (the trace's underrun lines).
5. CPU of the player while a demo song plays at 10 and at 60 frames a second
   (--fps), on a 1280x1024 screen (the window at three times the size): user
   + system time of the process over 30 s, from 5 s into the song, as a
   percentage of one core; median of three runs each, the runs alternating.

The machine's other work disturbs the timings: CPU is the process's own
time, and each figure says how many runs it took.

usage: play_figures.py [--bin build/bin] [--config CFG] [--out build/bench-play] [--quick]
  --quick: one run of each kind, and the parts that take long left out
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DEMO_SONGS = [os.path.join(ROOT, "resources", "songs", name + ".kar")
              for name in ("twinkle", "oh-susanna", "frere-jacques")]
sys.path.insert(0, HERE)
import key_delay  # noqa: E402
import outside  # noqa: E402
import sync_error  # noqa: E402
import sync_outside  # noqa: E402
import tempo_song  # noqa: E402

SMALL_SCREEN = "640x480x24"  # the window at its own size: fast grabs
DESKTOP_SCREEN = "1280x1024x24"  # the window at three times its size


def environment(root, name):
    runtime = os.path.join(root, "run-" + name)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    return dict(os.environ, XDG_RUNTIME_DIR=runtime,
                XDG_CONFIG_HOME=os.path.join(root, "config-" + name),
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
    """(ms to the first sound heard, ms to the song's loading) of one launch."""
    trace = os.path.join(root, "launch-%d.trace" % run)
    start = outside.monotonic_us()
    player = subprocess.Popen([melodeck, "--trace", trace, song],
                              env=environment(root, "launch-%d" % run),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    heard = wait_for(lambda: any(f[2] == "0" for f in trace_lines(trace, "audio")), 20)
    player.terminate()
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


def launch_figures(bin_dir, config, root, runs):
    melodeck = os.path.join(bin_dir, "melodeck")
    song = DEMO_SONGS[0]
    launches, loads, others = [], [], []
    with outside.VirtualDisplay(DESKTOP_SCREEN):
        for run in range(runs):
            measured = melodeck_launch(melodeck, song, root, run)
            if measured is not None:
                launches.append(measured[0])
                loads.append(measured[1])
            other = timidity_launch(config, song)
            if other is not None:
                others.append(other)
    print("1. Launch to the first audible sample (%s, median of %d):" %
          (os.path.basename(song), runs))
    if launches:
        print("   melodeck    %6.0f ms  (the song starts loading at %.0f ms, after the banner "
              "frame)  runs: %s" % (statistics.median(launches), statistics.median(loads),
                                    " ".join("%.0f" % v for v in launches)))
    if others:
        print("   TiMidity++  %6.0f ms  runs: %s" % (statistics.median(others),
                                                    " ".join("%.0f" % v for v in others)))


def sync_figures(bin_dir, songs, root):
    print("2. Highlight minus sound, per syllable, at the screen's rate:")
    with outside.VirtualDisplay(SMALL_SCREEN):
        for song in songs:
            from_outside, from_trace, _, _, _ = sync_outside.measure(bin_dir, song, root)
            name = os.path.basename(song)
            print("   %-18s from outside:   %s" % (name, sync_outside.describe(from_outside)))
            print("   %-18s from the trace: %s" % ("", sync_outside.describe(from_trace)))


def key_figures(bin_dir, dense, tempo, root, quick):
    print("3. Key to sound (from the press to the first sample that differs):")
    moments = [10.0] if quick else [10.0, 13.31, 16.67, 20.03, 23.39, 26.72]
    with outside.VirtualDisplay(SMALL_SCREEN):
        silence, reference = sync_outside.render_first_sound(bin_dir, dense, root)
        downs = [key_delay.press_and_find(bin_dir, dense, root, "Down", at, reference, silence)
                 for at in moments]
        pause = key_delay.press_and_find(bin_dir, dense, root, "space", moments[0], reference,
                                         silence)
        heard = [d[0] for d in downs if d]
        if heard:
            print("   Down, dense song:  median %.0f ms, most %.0f ms  (%s; %d of %d runs "
                  "without a gap)" % (statistics.median(heard), max(heard),
                                      " ".join("%.0f" % d for d in heard), len(heard),
                                      len(downs)))
        if pause:
            print("   Space (pause) %.0f ms, Space again (resume) %s ms" % (
                pause[0], "%.0f" % pause[1] if len(pause) > 1 else "?"))
        if not quick:
            silence, reference = sync_outside.render_first_sound(bin_dir, tempo, root)
            tempo_downs = [key_delay.press_and_find(bin_dir, tempo, root, "Down", at, reference,
                                                    silence) for at in (20.0, 23.37, 26.71)]
            heard = [d[0] for d in tempo_downs if d]
            print("   Down, tempo song (notes 184 ms apart): %s ms  (%d of %d runs without a gap)" %
                  (" ".join("%.0f" % d for d in heard), len(heard), len(tempo_downs)))


def underrun_figures(bin_dir, song, root, seconds):
    melodeck = os.path.join(bin_dir, "melodeck")
    trace = os.path.join(root, "load.trace")
    loops = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(2)]
    try:
        with outside.VirtualDisplay(DESKTOP_SCREEN):
            player = subprocess.Popen([melodeck, "--trace", trace, song],
                                      env=environment(root, "load"), stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            time.sleep(seconds)
            player.terminate()
            player.wait(timeout=30)
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
    heard = len(trace_lines(trace, "audio"))
    print("4. Underruns while two busy loops keep both cores busy: %d in %d s "
          "(%d buffers of the song heard)" % (sync_error.underruns(trace), seconds, heard))


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_percent(melodeck, song, root, fps, name, seconds):
    player = subprocess.Popen([melodeck, "--fps", str(fps), song], env=environment(root, name),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(5)
        before, at = cpu_seconds(player.pid), time.monotonic()
        time.sleep(seconds)
        after, until = cpu_seconds(player.pid), time.monotonic()
    finally:
        player.terminate()
        player.wait(timeout=30)
    return 100.0 * (after - before) / (until - at)


def cpu_figures(bin_dir, root, runs, seconds):
    melodeck = os.path.join(bin_dir, "melodeck")
    song = DEMO_SONGS[1]  # 43 s: the measure ends before the song does
    figures = {10: [], 60: []}
    with outside.VirtualDisplay(DESKTOP_SCREEN):
        for run in range(runs):
            for fps in (10, 60):
                figures[fps].append(cpu_percent(melodeck, song, root, fps,
                                                "cpu-%d-%d" % (fps, run), seconds))
    print("5. CPU of the player while %s plays (%d s, window at 3x under Xvfb):" %
          (os.path.basename(song), seconds))
    for fps, values in figures.items():
        print("   %2d frames a second: %.2f %% of one core  (runs: %s)" % (
            fps, statistics.median(values), " ".join("%.2f" % v for v in values)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    parser.add_argument("--config", default=os.path.join(ROOT, "resources", "patches",
                                                         "timidity.cfg"))
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "bench-play"))
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    root = tempfile.mkdtemp(prefix="melodeck-figures-", dir=args.out)
    tempo = os.path.join(root, "countme-lyrics.mid")
    tempo_song.with_lyrics(tempo_song.WORK_SONG if os.path.exists(tempo_song.WORK_SONG)
                           else tempo_song.CORPUS_SONG, tempo, 0)
    dense = os.path.join(root, "dense.mid")
    tempo_song.dense(dense)
    runs = 1 if args.quick else 5
    print("(load average before: %s)" % " ".join(open("/proc/loadavg").read().split()[:3]))
    launch_figures(args.bin, args.config, root, runs)
    sync_figures(args.bin, DEMO_SONGS[:1] if args.quick else DEMO_SONGS + [tempo], root)
    key_figures(args.bin, dense, tempo, root, args.quick)
    underrun_figures(args.bin, tempo, root, 20 if args.quick else 60)
    cpu_figures(args.bin, root, 1 if args.quick else 3, 10 if args.quick else 30)
    print("(load average after: %s)" % " ".join(open("/proc/loadavg").read().split()[:3]))
    print("Traces and recordings: %s" % root)


if __name__ == "__main__":
    main()
