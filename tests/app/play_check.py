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
  loaded (missing, a folder, a FIFO, /dev/zero, over 16 MiB): one line on
  standard error with the true reason and a failure status;
- a syllable after the music is seen sung, and a song of lyrics without notes
  lasts as long as its lyrics, over silence;
- Escape, closing the window and SIGTERM while a 15 MiB song loads end the
  program at once, and nothing of the song is heard;
- --fullscreen without a window manager covers the whole screen.

A screenshot of the playing window is written to OUTDIR/playing.png.

usage: play_check.py MELODECK STANDIN SONGDIR OUTDIR
"""

import ctypes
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

    def __init__(self, name, song, root, extra_env=None, extra_args=()):
        self.name = name
        self.trace = os.path.join(root, name + ".trace")
        self.audio = os.path.join(root, name + ".raw")
        self.errors = os.path.join(root, name + ".err")
        env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.audio)
        env.update(extra_env or {})
        with open(self.errors, "w") as err:
            self.process = subprocess.Popen([MELODECK, "--trace", self.trace, *extra_args, song],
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
        lyrics_after_the_music(root)
        quit_during_a_long_load(root)
        full_screen_without_a_window_manager(short, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def guest_code_on_next_up(song, root):
    """The party queue's "next up" screen shows the guests' page's address as a
    QR code a phone can read (zbarimg reads it from a screenshot)."""
    url = "http://192.168.1.20:8765/0123456789abcdef0123456789abcdef/"
    player = Player("guest-code", song, root,
                    extra_args=("--queue", "--countdown", "60", "--singer", "Ana", "--guest-url", url))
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
    fifo = os.path.join(root, "fifo.kar")
    os.mkfifo(fifo)
    large = os.path.join(root, "large.kar")
    with open(large, "wb") as f:
        f.write(b"MThd\0\0\0\6\0\0\0\1\1\xe0")
        f.truncate((16 << 20) + 1)  # sparse: no disk space used
    folder = os.path.join(root, "folder.kar")
    os.mkdir(folder)

    def refused(path, reason):
        return "melodeck: cannot open song %s: %s" % (path, reason)

    missing = os.path.join(root, "missing.kar")
    cases = [
        ("without a display", {"DISPLAY": None}, song, "Could not open a window"),
        ("without sound output", {"SDL_AUDIODRIVER": "none-such"}, song, "melodeck: cannot play"),
        ("a song that cannot be loaded", {}, missing, refused(missing, "No such file or directory")),
        ("a FIFO", {}, fifo, refused(fifo, "not a regular file")),
        ("/dev/zero", {}, "/dev/zero", refused("/dev/zero", "not a regular file")),
        ("a song over 16 MiB", {}, large, refused(large, "larger than 16 MiB")),
        ("a folder", {}, folder, refused(folder, "is a folder")),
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


def lyrics_after_the_music(root):
    """late.kar: its last syllable (tick 3840) 2.5 s after its music; words.kar:
    ten syllables a second apart (the last at tick 8640) and no note."""
    # The sound starts with the first note (late.kar's at 1 s); a song without
    # notes sounds its silence from the start.
    cases = [("late", "late.kar", 3840, 5.0, 4.0), ("words", "words.kar", 8640, 10.0, 10.0)]
    for name, file, last_tick, lasts, sounds in cases:
        player = Player(name, os.path.join(SONGS, file), root)
        status = player.wait(60)
        frames = player.frames()
        heard = max((int(f[2]) for f in frames), default=-1)
        check(status == 0, "%s: plays to its end, status 0: %s" % (name, status))
        check(heard >= last_tick and frames and frames[-1][3] == "-1",
              "%s: its last syllable (tick %d) is reached and shown sung: tick %d, last frame %s"
              % (name, last_tick, heard, frames[-1] if frames else None))
        shown = [int(f[1]) for f in frames]
        span = (shown[-1] - shown[0]) / 1e6 if shown else 0
        check(lasts <= span <= lasts + 3,
              "%s: the song is shown for about %.0f s: %.1f s" % (name, lasts, span))
        played = len(player.samples()) / RATE
        check(played >= sounds - 0.3, "%s: sound (or silence) goes on meanwhile: %.1f s recorded"
              % (name, played))


def big_song(path):
    """A 15 MiB song: a million notes, each with a syllable."""
    def vlq(n):
        out = [n & 0x7F]
        n >>= 7
        while n:
            out.append((n & 0x7F) | 0x80)
            n >>= 7
        return bytes(reversed(out))
    words, music = bytearray(), bytearray()
    step = vlq(60)
    count = 1 << 20
    words += (step + b"\xff\x01\x03 la") * count
    music += (b"\x00\x90\x3c\x64" + step + b"\x80\x3c\x00") * count
    with open(path, "wb") as f:
        f.write(b"MThd\0\0\0\6\0\1\0\2\1\xe0")
        for track in (words, music):
            track += b"\x00\xff\x2f\x00"
            f.write(b"MTrk" + len(track).to_bytes(4, "big") + track)


def quit_during_a_long_load(root):
    song = os.path.join(root, "big.kar")
    big_song(song)
    quits = [
        ("Escape", lambda p: p.key("Escape")),
        ("closing the window", lambda p: close_window(int(p.window))),
        ("SIGTERM", lambda p: p.process.terminate()),
    ]
    for what, quit in quits:
        player = Player("big-" + what.split()[0], song, root)
        if not check(player.find_window() is not None, "%s: the window opens" % what):
            player.wait(1)
            continue
        time.sleep(0.3)  # the song is still loading
        asked = time.monotonic()
        quit(player)
        status = player.wait(30)
        took = time.monotonic() - asked
        # The figure itself (200 ms) is measured in bench/; here the load
        # alone would take seconds.
        check(status == 0 and took < 2.0,
              "%s during the load ends the program: status %s after %.2f s" % (what, status, took))
        check(numpy.abs(player.samples()).max(initial=0) == 0,
              "%s during the load: nothing of the song is heard" % what)


def close_window(window):
    """Asks the window to close as a window manager does (WM_DELETE_WINDOW)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 12)]  # XEvent is 24 longs

    display = x11.XOpenDisplay(None)
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = window
    event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def full_screen_without_a_window_manager(song, root):
    """This display has no window manager: nobody places the window."""
    player = Player("fullscreen", song, root, extra_args=["--fullscreen"])
    if player.find_window() is None:
        check(False, "the full-screen window opens")
        return
    time.sleep(1.0)
    geometry = dict(l.split("=") for l in
                    xdotool("getwindowgeometry", "--shell", player.window).split())
    screen = xdotool("getdisplaygeometry").split()
    shot = os.path.join(OUT, "fullscreen.png")
    subprocess.run(["import", "-window", "root", shot], check=False)
    check((geometry["X"], geometry["Y"], geometry["WIDTH"], geometry["HEIGHT"]) ==
          ("0", "0", screen[0], screen[1]),
          "--fullscreen covers the screen: %s, screen %s (%s)" % (geometry, screen, shot))
    player.key("Escape")
    player.wait(20)


main()
sys.exit(1 if failures else 0)
