#!/usr/bin/python3
"""From a key press to its sound, measured from outside.

Plays a song in the real player on the current X display with SDL's disk
audio driver, presses a key through the X server (XTest) at a chosen moment,
and finds in the recording where the sound first differs from the player's
own render of the song without the key (melodeck-render gives the very same
samples up to there): for Down, the first note started a semitone up; for
Space, the sound stopping, and after a second Space, coming back. Each delay
runs from the moment the press left for the X server to the moment that
sample is heard (bench/outside.py). A sounding note keeps its pitch, so the
wait for the next note start is part of the delay of a transposition.

usage: bench/key_delay.py [--bin build/bin] [--at SECONDS]... SONG
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import outside  # noqa: E402
import sync_error  # noqa: E402
import sync_outside  # noqa: E402

# A sample differs when it is this far from the render's (16-bit steps).
DIFFERENT = 8
SONG_START_TIMEOUT = 30


def start_player(bin_dir, song, work, extra=()):
    raw = os.path.join(work, "sound.raw")
    runtime = os.path.join(work, "run")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_DATA_HOME=os.path.join(work, "data"), SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=raw)
    audio = outside.DiskAudio(raw)
    player = subprocess.Popen([os.path.join(bin_dir, "melodeck"), "--trace",
                               os.path.join(work, "trace.txt")] + list(extra) + [song],
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return player, audio


def song_start(audio, render_silence):
    """The recording's sample of the song's frame 0, once the song sounds."""
    deadline = time.time() + SONG_START_TIMEOUT
    while time.time() < deadline:
        if audio.growth:
            first = outside.first_sound(audio.samples())
            if first is not None:
                return first - render_silence
        time.sleep(0.05)
    raise RuntimeError("the song never sounded")


def wait_until_heard(audio, start, seconds):
    """Waits until the song's moment `seconds` has been heard."""
    target = start + int(seconds * outside.RATE)
    while True:
        heard = audio.heard_at(target)
        if heard is not None and heard <= outside.monotonic_us():
            return
        time.sleep(0.002)


def first_difference(recording, reference, start, from_frame):
    """The first frame of the song from from_frame on where the recording leaves
    the render."""
    length = min(len(recording) - start, len(reference))
    if length <= from_frame:
        return None
    heard = recording[start + from_frame:start + length].astype(numpy.int32)
    rendered = reference[from_frame:length].astype(numpy.int32)
    apart = numpy.flatnonzero(numpy.abs(heard - rendered) > DIFFERENT)
    return None if apart.size == 0 else from_frame + int(apart[0])


def press_and_find(bin_dir, song, root, key, at_seconds, reference, render_silence):
    """Delays (ms) of one press of `key` (and, for space, of the second press
    that resumes, 1.5 s later); None when the run cannot tell (no difference
    found, or a gap in the sound)."""
    work = tempfile.mkdtemp(prefix="key-", dir=root)
    display = outside.XDisplay()
    player, audio = start_player(bin_dir, song, work)
    try:
        window, x, y, width, height = display.find_window("Melodeck")
        display.focus(window, x + width // 2, y + height // 2)
        start = song_start(audio, render_silence)
        wait_until_heard(audio, start, at_seconds)
        pressed = display.key(key)
        resumed = None
        if key == "space":
            time.sleep(1.5)
            resumed = display.key(key)
        time.sleep(1.5)
    finally:
        player.terminate()
        player.wait(timeout=30)
        audio.stop()
    gaps = sync_error.underruns(os.path.join(work, "trace.txt"))
    if gaps:
        # A gap shifts the recording against the render: where they part is
        # no longer where the key was heard.
        print("key_delay: %s at %.2f s: %d gap(s) in the sound, not counted" %
              (key, at_seconds, gaps), file=sys.stderr)
        return None
    recording = audio.samples()
    frame = first_difference(recording, reference, start, int((at_seconds - 0.5) * outside.RATE))
    if frame is None:
        return None
    delays = [(audio.heard_at(start + frame) - pressed) / 1000.0]
    if resumed is not None:
        silent = recording[start + frame:]
        sounding = numpy.flatnonzero(silent != 0)
        if sounding.size:
            delays.append((audio.heard_at(start + frame + int(sounding[0])) - resumed) / 1000.0)
    return delays


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(HERE), "build", "bin"))
    parser.add_argument("--at", type=float, action="append")
    parser.add_argument("--own-display", action="store_true")
    parser.add_argument("song")
    args = parser.parse_args()
    song = os.path.abspath(args.song)
    root = tempfile.mkdtemp(prefix="melodeck-keys-")
    silence, reference = sync_outside.render_first_sound(args.bin, song, root)
    moments = args.at or [20.0, 23.37, 26.71]

    def run():
        downs = [press_and_find(args.bin, song, root, "Down", at, reference, silence)
                 for at in moments]
        pauses = press_and_find(args.bin, song, root, "space", moments[0], reference, silence)
        return downs, pauses

    if args.own_display:
        with outside.VirtualDisplay("640x480x24"):
            downs, pauses = run()
    else:
        downs, pauses = run()
    print("Down heard after the press: %s ms" % ", ".join(
        "%.0f" % d[0] if d else "?" for d in downs))
    if pauses:
        print("Space (pause) heard after %.0f ms, Space (resume) after %s ms" % (
            pauses[0], "%.0f" % pauses[1] if len(pauses) > 1 else "?"))
    print("(files in %s)" % root)
    return 0


if __name__ == "__main__":
    sys.exit(main())
