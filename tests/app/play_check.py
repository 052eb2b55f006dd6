#!/usr/bin/python3
"""Whole-program check of play mode, run under a virtual X display
(xvfb-run): the real melodeck plays songs in its window with SDL's disk audio
driver (the sound goes to a file, in real time), driven with xdotool as a
singer would, beside the catalogue stand-in. What it checks:

- a song plays to its end and the program exits 0;
- Down three times: what is heard afterwards is three semitones up, and
  "tune" is stored as 3; Escape ends the song at once;
- Space, a wait, Space: a stretch of silence in the recording, then the
  song goes on;
- a tap opens the panel, a tap on its "next" button asks the catalogue, whose
  kind-1 answer brings the next song, which plays;
- the party queue's "next up" screen shows the guests' page as a QR code that
  reads back as its address;
- without a display, without sound output, and with a song that cannot be
  loaded: one line on standard error and a failure status.

A screenshot of the playing window is written to OUTDIR/playing.png.

usage: play_check.py MELODECK STANDIN SONGDIR OUTDIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy

MELODECK, STANDIN, SONGS, OUT = sys.argv[1:5]
RATE = 22050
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
        time.sleep(0.05)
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


class Player:
    """One run of melodeck on a song, with its own folders, trace and recording."""

    def __init__(self, name, song, root, extra_env=None, options=()):
        self.name = name
        self.trace = os.path.join(root, name + ".trace")
        self.audio = os.path.join(root, name + ".raw")
        self.errors = os.path.join(root, name + ".err")
        env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.audio)
        env.update(extra_env or {})
        with open(self.errors, "w") as err:
            self.process = subprocess.Popen([MELODECK, "--trace", self.trace, *options, song],
                                            stdout=subprocess.DEVNULL, stderr=err, env=env)
        self.window = None

    def frames(self):
        return [l.split() for l in lines(self.trace) if l.startswith("frame ")]

    def position(self):
        frames = self.frames()
        return int(frames[-1][2]) if frames else -1

    def songs(self):
        return [l.split(" ", 2)[2] for l in lines(self.trace) if l.startswith("song ")]

    def find_window(self):
        def look():
            found = xdotool("search", "--limit", "1", "--name", "^Melodeck$")
            self.window = found.split()[0] if found else None
            return self.window is not None
        if not wait_until(look):
            print("no window from %s: status %s, its errors: %r, its trace: %r" %
                  (self.name, self.process.poll(), lines(self.errors), lines(self.trace)[:5]))
        return self.window

    def key(self, name):
        xdotool("key", "--window", self.window, name)

    def tap(self, x, y):
        """A click at logical screen pixel (x, y) of the 240x320 screen."""
        geometry = dict(l.split("=") for l in
                        xdotool("getwindowgeometry", "--shell", self.window).split())
        width, height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
        factor = max(1, min(width // 240, height // 320))
        left, top = (width - 240 * factor) // 2, (height - 320 * factor) // 2
        xdotool("mousemove", "--window", self.window, left + x * factor + factor // 2,
                top + y * factor + factor // 2, "click", 1)

    def wait(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None

    def samples(self):
        if not os.path.exists(self.audio):
            return numpy.zeros(0)
        return numpy.fromfile(self.audio, dtype="<i2").astype(numpy.float64)


def pitch(samples):
    """The fundamental in Hz of a stretch of one sustained note (autocorrelation,
    refined by parabolic interpolation)."""
    x = samples - samples.mean()
    spectrum = numpy.fft.rfft(x, 2 * len(x))
    correlation = numpy.fft.irfft(spectrum * numpy.conj(spectrum))[:len(x)]
    low, high = RATE // 1000, RATE // 150  # 150 Hz to 1 kHz
    lag = low + int(numpy.argmax(correlation[low:high]))
    a, b, c = correlation[lag - 1], correlation[lag], correlation[lag + 1]
    lag += 0.5 * (a - c) / (a - 2 * b + c)
    return RATE / lag


def longest_silence(samples, start):
    """The longest run of near-silent samples after sample `start`, in seconds."""
    quiet = numpy.abs(samples[start:]) < 64
    best = run = 0
    for q in quiet:
        run = run + 1 if q else 0
        best = max(best, run)
    return best / RATE


def sound_start(samples):
    loud = numpy.nonzero(numpy.abs(samples) > 500)[0]
    return int(loud[0]) if len(loud) else len(samples)


def read_setting(config_home, name):
    for path in (os.path.join(config_home, "melodeck", "user.reg"),):
        for line in lines(path):
            if line.startswith('"%s"=' % name):
                return line.split("=", 1)[1].strip('"')
    return None


def main():
    os.makedirs(OUT, exist_ok=True)
    root = tempfile.mkdtemp(prefix="melodeck-play-check-")
    os.makedirs(os.path.join(root, "runtime"), mode=0o700)
    os.environ.update(XDG_RUNTIME_DIR=os.path.join(root, "runtime"),
                      XDG_CONFIG_HOME=os.path.join(root, "config"),
                      XDG_DATA_HOME=os.path.join(root, "data"))
    tone = os.path.join(SONGS, "tone.kar")
    short = os.path.join(SONGS, "short.kar")
    try:
        to_the_end(short, root)
        transpose_and_escape(tone, root)
        pause_and_resume(tone, root)
        next_song_from_the_catalogue(tone, short, root)
        guest_code_on_next_up(short, root)
        failures_say_one_line(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def guest_code_on_next_up(song, root):
    """The party queue's "next up" screen shows the guests' page's address as a
    QR code a phone can read (zbarimg reads it from a screenshot)."""
    url = "http://192.168.1.20:8765/0123456789abcdef0123456789abcdef/"
    player = Player("guest-code", song, root,
                    options=("--queue", "--countdown", "60", "--singer", "Ana", "--guest-url", url))
    if not check(player.find_window() is not None, "the next-up window opens"):
        player.wait(1)
        return
    shot = os.path.join(OUT, "next-up-guest-code.png")

    def readable():
        subprocess.run(["import", "-window", player.window, shot], timeout=30)
        read = subprocess.run(["zbarimg", "--raw", "-q", shot], capture_output=True, text=True)
        return read.stdout.strip() == url
    check(wait_until(readable, 20), "the next-up screen's QR code reads back as the address")
    player.key("Escape")
    check(player.wait(30) == 0, "Escape on the next-up screen ends the player")


def to_the_end(song, root):
    player = Player("end", song, root)
    status = player.wait(60)
    check(status == 0, "a song plays to its end and the program exits 0: %s" % status)
    check(player.songs() == [song], "the trace names the song: %s" % player.songs())
    heard = player.samples()
    check(numpy.abs(heard).max(initial=0) > 1000, "its music was heard")


def transpose_and_escape(song, root):
    player = Player("transpose", song, root)
    check(player.find_window() is not None, "the window opens")
    check(wait_until(lambda: player.position() > 0), "the song plays")
    for _ in range(3):
        player.key("Down")
    # Tick 6720 is six seconds into the song: what is heard from then on was
    # rendered after the presses.
    check(wait_until(lambda: player.position() >= 7 * 960), "the song goes on")
    shot = os.path.join(OUT, "playing.png")
    subprocess.run(["import", "-window", player.window, shot], check=False)
    check(os.path.exists(shot), "screenshot of the playing window: " + shot)
    player.key("Escape")
    status = player.wait(20)
    check(status == 0, "Escape ends the song and the program exits 0: %s" % status)
    heard = player.samples()
    start = sound_start(heard)
    check(len(heard) - start < 10 * RATE,
          "the song ended before its twelve seconds: %.1f s" % ((len(heard) - start) / RATE))
    before = pitch(heard[start + RATE // 5:start + 4 * RATE // 5])
    after_at = start + 4 * RATE
    after = pitch(heard[after_at + RATE // 5:after_at + 4 * RATE // 5])
    ratio = after / before
    check(abs(before - 440) < 5, "the song's note is A4 at first: %.1f Hz" % before)
    check(abs(ratio - 2 ** (3 / 12)) < 0.01,
          "three semitones up after Down x3: %.1f Hz, ratio %.4f" % (after, ratio))
    tune = read_setting(os.environ["XDG_CONFIG_HOME"], "tune")
    check(tune == "3", "\"tune\" is stored as 3: %s" % tune)


def pause_and_resume(song, root):
    player = Player("pause", song, root, {"XDG_CONFIG_HOME": os.path.join(root, "config-pause")})
    check(player.find_window() is not None, "the window opens")
    check(wait_until(lambda: player.position() > 0), "the song plays")
    time.sleep(1.0)
    player.key("space")
    time.sleep(1.5)  # the pause itself
    player.key("space")
    check(wait_until(lambda: player.position() >= 6 * 960), "the song goes on after the pause")
    time.sleep(1.0)
    player.key("Escape")
    check(player.wait(20) == 0, "Escape ends it")
    heard = player.samples()
    start = sound_start(heard)
    silence = longest_silence(heard, start)
    check(1.2 <= silence <= 2.5, "a pause of about 1.5 s in the recording: %.2f s" % silence)


def next_song_from_the_catalogue(first, second, root):
    log = os.path.join(root, "standin.log")
    standin = subprocess.Popen([STANDIN, "--log", log, "--messages", "1", "--timeout-ms", "60000",
                                "--answer", "1:" + second],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        player = Player("next", first, root)
        check(player.find_window() is not None, "the window opens")
        check(wait_until(lambda: player.position() > 0), "the song plays")
        player.tap(120, 100)  # anywhere: pauses and opens the panel
        time.sleep(0.5)
        player.tap(90, 290)  # the panel's second button: next song
        check(wait_until(lambda: any("id=40016" in l for l in lines(log))),
              "the next button asks the catalogue for the next song: %s" % lines(log))
        check(wait_until(lambda: any(l.startswith("answer kind=1") and l.endswith("result=ok")
                                     for l in lines(log))), "the catalogue answers with a path")
        check(wait_until(lambda: player.songs() == [first, second]),
              "the answer's song is loaded next: %s" % player.songs())
        status = player.wait(60)
        check(status == 0, "it plays to its end and the program exits 0: %s" % status)
    finally:
        if standin.poll() is None:
            standin.kill()
        standin.wait()


def failures_say_one_line(root):
    song = os.path.join(SONGS, "short.kar")
    cases = [
        ("without a display", {"DISPLAY": None}, song, "Could not open a window"),
        ("without sound output", {"SDL_AUDIODRIVER": "none-such"}, song, "melodeck: cannot play"),
        ("a song that cannot be loaded", {}, os.path.join(root, "missing.kar"),
         "cannot open song " + os.path.join(root, "missing.kar")),
    ]
    for what, changes, path, text in cases:
        env = dict(os.environ, SDL_AUDIODRIVER="dummy")
        for name, value in changes.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        result = subprocess.run([MELODECK, path], capture_output=True, text=True, env=env,
                                timeout=60)
        said = result.stderr.strip().splitlines()
        check(result.returncode != 0 and len(said) == 1 and text in said[0],
              "%s: one line and a failure status: %s %r" % (what, result.returncode, said))


main()
sys.exit(1 if failures else 0)
