#!/usr/bin/python3
"""Whole-program check of the sync offset, run under a virtual X display: the
real melodeck with SDL's disk audio driver, keys pressed through the X
server's XTest extension as a keyboard presses them. What it checks:

- --sync-offset 300: every frame draws the tick heard 300 ms before it is
  shown (the trace's frames against its audio buffers);
- ] three times and [ once while a song plays: "Sync +20 ms" on the screen,
  20 kept for the audio output ("disk default"), and the next song drawn 20 ms
  later than the sound;
- melodeck --calibrate with Space pressed 150 ms after each click is heard
  (the clicks found in the recording as it is written): the window flashes
  white as a click is heard; the offset kept is within 15 ms of 150, said on
  standard output, status 0;
- --calibrate with presses on four clicks only: status 1, one line on
  standard error, the offset kept before unchanged.

Screenshots go to OUTDIR: sync-banner.png, calibrate-flash.png,
calibrate-result.png.

usage: sync_check.py MELODECK SONG OUTDIR
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, os.pardir, "bench"))
import outside  # noqa: E402

MELODECK, SONG, OUT = sys.argv[1:4]
RATE = 22050
PRESS_DELAY_MS = 150
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def lines(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def read_offset(config_home, output="disk default"):
    """The offset kept for the output in the settings file, or None."""
    in_key = False
    for line in lines(os.path.join(config_home, "melodeck", "user.reg")):
        if line.startswith("["):
            in_key = "SyncOffsets" in line
        elif in_key and line.startswith('"%s"=' % output):
            return int(line.split("=", 1)[1].strip('"'))
    return None


def environment(root, name, config):
    runtime = os.path.join(root, "run-" + name)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    raw = os.path.join(root, name + ".raw")
    return raw, dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=config,
                     XDG_DATA_HOME=os.path.join(root, "data"), SDL_AUDIODRIVER="disk",
                     SDL_DISKAUDIOFILE=raw)


def drawn_lag(trace):
    """Median of (moment a frame is shown) - (moment its tick was heard), ms."""
    records = [l.split() for l in lines(trace)]
    audio = [(int(r[2]), float(r[3]), float(r[4]), int(r[1])) for r in records
             if r[0] == "audio"]
    lags = []
    for r in records:
        if r[0] != "frame" or int(r[2]) <= 0:
            continue
        shown, tick = int(r[1]), int(r[2])
        for (frame, first, end, heard), following in zip(audio, audio[1:]):
            if first <= tick < end and end > first:
                span = following[0] - frame
                at = heard + (tick - first) / (end - first) * span * 1e6 / RATE
                lags.append((shown - at) / 1000.0)
                break
    return statistics.median(lags) if lags else None


def play(root, name, config, extra, during=None, seconds=8):
    raw, env = environment(root, name, config)
    trace = os.path.join(root, name + ".trace")
    player = subprocess.Popen([MELODECK, "--trace", trace] + extra + [SONG], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    display = outside.XDisplay()
    try:
        window, x, y, width, height = display.find_window("Melodeck")
        display.focus(window, x + width // 2, y + height // 2)
        time.sleep(seconds / 2)
        if during:
            during(display, window)
        time.sleep(seconds / 2)
    finally:
        player.terminate()
        player.wait(timeout=30)
    return trace


def offset_option_and_keys(root):
    config = os.path.join(root, "config")
    trace = play(root, "option", config, ["--sync-offset", "300"])
    lag = drawn_lag(trace)
    check(lag is not None and abs(lag - 300) < 8,
          "--sync-offset 300: frames show the tick heard 300 ms before: %s ms" % lag)
    check(read_offset(config) is None, "--sync-offset keeps nothing")

    def keys(display, window):
        for key in ("bracketright", "bracketright", "bracketright", "bracketleft"):
            display.key(key)
            time.sleep(0.1)
        time.sleep(0.3)
        subprocess.run(["import", "-window", str(window), os.path.join(OUT, "sync-banner.png")],
                       check=False)

    play(root, "keys", config, [], keys)
    check(read_offset(config) == 20, "] ] ] [ keeps +20 ms for the output: %s" %
          read_offset(config))
    check(os.path.exists(os.path.join(OUT, "sync-banner.png")), "screenshot of Sync +20 ms")
    lag = drawn_lag(play(root, "kept", config, []))
    check(lag is not None and abs(lag - 20) < 8,
          "the next song is drawn 20 ms after its sound: %s ms" % lag)


def save_grab(display, geometry, name):
    """A picture of the window, taken at once, into OUTDIR."""
    from PIL import Image
    x, y, width, height = geometry
    _, pixels = display.grab(x, y, width, height)
    rgb = numpy.dstack([(pixels >> 16) & 255, (pixels >> 8) & 255, pixels & 255])
    Image.fromarray(rgb.astype(numpy.uint8), "RGB").save(os.path.join(OUT, name))


def wait_for_flash(display, geometry, until):
    """Whether the middle of the window turns white by `until` (microseconds;
    a flash lasts 100 ms from the click heard, the rest is room for a loaded
    machine)."""
    x, y, width, height = geometry
    while True:
        at, pixels = display.grab(x + width // 2, y + height // 2, 1, 1)
        if pixels[0, 0] == 0xFFFFFF:
            return True
        if at > until:
            return False


def recorded(path, start):
    """The recording's samples from `start` on, as far as it is written."""
    try:
        with open(path, "rb") as recording:
            recording.seek(2 * start)
            data = recording.read()
    except FileNotFoundError:
        return numpy.zeros(0, dtype="<i2")
    return numpy.frombuffer(data[:len(data) // 2 * 2], dtype="<i2")


def calibrate(root, config, name, press_on, shots=False):
    """Runs --calibrate, pressing Space PRESS_DELAY_MS after each click heard
    for the clicks counted in press_on; returns (status, stdout, stderr)."""
    raw, env = environment(root, name, config)
    audio = outside.DiskAudio(raw)
    calibration = subprocess.Popen([MELODECK, "--calibrate"], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
    display = outside.XDisplay()
    try:
        window, x, y, width, height = display.find_window("Melodeck Calibration")
        display.focus(window, x + width // 2, y + height // 2)
        clicks, scanned = 0, 0
        while calibration.poll() is None and clicks < 16:
            samples = recorded(raw, scanned)
            loud = numpy.flatnonzero(samples != 0)
            if loud.size == 0:
                scanned += len(samples)
                time.sleep(0.002)
                continue
            onset = scanned + int(loud[0])
            heard = audio.heard_at(onset)
            while heard is None:  # the watcher has not seen the file grow yet
                time.sleep(0.0005)
                heard = audio.heard_at(onset)
            scanned = onset + RATE // 10  # past this click's 25 ms
            clicks += 1
            if shots and clicks == 8:  # the flash, 100 ms from the click heard
                while outside.monotonic_us() < heard + 30000:
                    time.sleep(0.0005)
                flashed = wait_for_flash(display, (x, y, width, height), heard + 200000)
                check(flashed, "the window flashes white as click 8 is heard")
                save_grab(display, (x, y, width, height), "calibrate-flash.png")
            due = heard + PRESS_DELAY_MS * 1000
            while outside.monotonic_us() < due:
                time.sleep(0.0005)
            if clicks in press_on:
                display.key("space")
        if shots:
            time.sleep(1.8)
            save_grab(display, (x, y, width, height), "calibrate-result.png")
        out, err = calibration.communicate(timeout=30)
    finally:
        if calibration.poll() is None:
            calibration.kill()
            calibration.wait()
        audio.stop()
    return calibration.returncode, out, err


def calibration_keeps_the_median(root):
    config = os.path.join(root, "config-calibrate")
    status, out, err = calibrate(root, config, "calibrate", set(range(1, 17)), shots=True)
    check(status == 0, "--calibrate ends with 0: %s %r" % (status, err))
    kept = read_offset(config)
    check(kept is not None and abs(kept - PRESS_DELAY_MS) <= 15,
          "the offset kept is within 15 ms of the %d ms the presses came late: %s" %
          (PRESS_DELAY_MS, kept))
    said = re.search(r"Sync ([+-]?\d+) ms kept for disk default", out)
    check(said is not None and int(said.group(1)) == kept,
          "standard output says it: %r" % out.strip())
    for shot in ("calibrate-flash.png", "calibrate-result.png"):
        check(os.path.exists(os.path.join(OUT, shot)), "screenshot " + shot)

    status, out, err = calibrate(root, config, "too-few", {2, 5, 9, 14})
    # SDL's disk driver says that it writes to a file; the player's own lines
    # follow.
    said = [l for l in err.strip().splitlines() if not l.startswith("CRITICAL:")]
    check(status == 1 and len(said) == 1 and "too few presses" in said[0],
          "four presses only: status 1 and one line: %s %r" % (status, said))
    check(read_offset(config) == kept, "and the offset kept before stays: %s" % read_offset(config))


def main():
    os.makedirs(OUT, exist_ok=True)
    root = tempfile.mkdtemp(prefix="melodeck-sync-check-")
    try:
        offset_option_and_keys(root)
        calibration_keeps_the_median(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)


main()
sys.exit(1 if failures else 0)
