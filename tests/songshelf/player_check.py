#!/usr/bin/python3
"""songshelf with the real player, on a virtual X display with SDL's disk
audio driver: `songshelf --no-window` over a folder of three short songs plays
them in order, and the next button of the player's control panel, clicked with
xdotool, moves to the following song of the list. The party queue: three songs
of two singers queued with --queue-add play in fair turns through
`--no-window --play-queue`; the player's next-up screen shows the singer, Space
starts the song at once, and without a key the countdown lasts its seconds
(measured from outside, in screenshots); the screenshot of the next-up screen
goes to BUILD_DIR/party-check/next-up.png.

  xvfb-run player_check.py BUILD_DIR
"""
import os
import subprocess
import sys
import time

import mido
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shelf_checks import User, check, summary, wait_for  # noqa: E402

BUILD = sys.argv[1]
SHELF = os.path.join(BUILD, "bin/songshelf")

# The logical screen of display mode 1 and the control panel at its bottom:
# four 60-pixel buttons (previous, next, end, resume), 64 pixels high.
SCREEN_W, SCREEN_H = 240, 320
NEXT_BUTTON = (60 + 30, SCREEN_H - 32)


def write_song(path, title, beats):
    """A short karaoke song: a title, one syllable and one note a beat."""
    song = mido.MidiFile(type=1, ticks_per_beat=480)
    head = mido.MidiTrack([mido.MetaMessage("track_name", name=title, time=0),
                           mido.MetaMessage("set_tempo", tempo=500000, time=0),
                           mido.MetaMessage("end_of_track", time=0)])
    words = mido.MidiTrack([mido.MetaMessage("track_name", name="Words", time=0),
                            mido.MetaMessage("text", text="@T" + title, time=0)])
    melody = mido.MidiTrack([mido.Message("program_change", program=0, channel=0, time=0)])
    for beat in range(beats):
        words.append(mido.MetaMessage("text", text=("\\la" if beat == 0 else " la"),
                                      time=0 if beat == 0 else 480))
        melody.append(mido.Message("note_on", note=60 + beat % 8, velocity=90, time=0))
        melody.append(mido.Message("note_off", note=60 + beat % 8, velocity=0, time=480))
    words.append(mido.MetaMessage("end_of_track", time=0))
    melody.append(mido.MetaMessage("end_of_track", time=0))
    song.tracks.extend([head, words, melody])
    song.save(path)


def xdo(*arguments):
    return subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=30)


def click_logical(window, x, y):
    """Clicks the point of the logical screen, scaled and centred as shown."""
    geometry = dict(line.split("=") for line in
                    xdo("getwindowgeometry", "--shell", window).stdout.split())
    width, height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
    scale = max(1, min(width // SCREEN_W, height // SCREEN_H))
    left = (width - SCREEN_W * scale) // 2
    top = (height - SCREEN_H * scale) // 2
    xdo("mousemove", "--window", window, str(left + x * scale + scale // 2),
        str(top + y * scale + scale // 2))
    xdo("click", "1")


def run_list(user, folder, act=None, timeout=180):
    """Runs songshelf --no-window over the folder; act(lines) is called while it runs."""
    out = os.path.join(user.root, "shelf.out")
    with open(out, "w") as stdout:
        process = subprocess.Popen([SHELF, "--no-window", folder], env=user.env, stdout=stdout,
                                   stderr=subprocess.PIPE, text=True)
        if act is not None:
            act(lambda: open(out).read().splitlines())
        try:
            _, errors = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            _, errors = process.communicate()
    return process.returncode, open(out).read().splitlines(), errors


def next_up_shown(window, path):
    """Whether the window shows the next-up screen: the singer's name drawn
    large in yellow below the top banner (a sung syllable is small)."""
    if subprocess.run(["import", "-window", window, path], capture_output=True,
                      timeout=30).returncode != 0:
        return False
    picture = Image.open(path).convert("RGB")
    width, height = picture.size
    band = picture.crop((0, height * 8 // 100, width, height * 30 // 100))
    yellow = sum(1 for r, g, b in band.getdata() if r > 200 and g > 200 and b < 80)
    return yellow > width * height // 200


def queue_checks(user):
    folder = os.path.join(user.root, "party")
    os.makedirs(folder)
    songs = {name: os.path.join(folder, name) for name in ("q1.kar", "q2.kar", "q3.kar")}
    for name, path in songs.items():
        write_song(path, "Song " + name, 4)
    for singer, name in [("Ana", "q1.kar"), ("Ana", "q3.kar"), ("Bo", "q2.kar")]:
        done = subprocess.run([SHELF, "--queue-add", singer, songs[name]], env=user.env,
                              capture_output=True, text=True, timeout=60)
        check(done.returncode == 0, "--queue-add %s %s (%s)" % (singer, name, done.stderr.strip()))
    shots = os.path.join(BUILD, "party-check")
    os.makedirs(shots, exist_ok=True)
    countdown = 4
    measured = {}

    def watch(read_lines):
        found = []
        wait_for(lambda: found.extend(
            xdo("search", "--onlyvisible", "--name", "^Melodeck$").stdout.split()) or found, 30)
        if not found:
            check(False, "the player's window is shown")
            return
        window = found[0]
        probe = os.path.join(user.root, "probe.png")
        # The first song is announced: its screenshot, then Space starts it.
        check(wait_for(lambda: next_up_shown(window, probe), 15), "the next-up screen shows Ana")
        time.sleep(1)
        subprocess.run(["import", "-window", window, os.path.join(shots, "next-up.png")],
                       timeout=30)
        pressed = time.monotonic()
        xdo("windowfocus", "--sync", window)
        xdo("key", "space")
        wait_for(lambda: not next_up_shown(window, probe), 10)
        measured["space"] = time.monotonic() - pressed
        # The second singer's screen, left alone: it lasts the countdown.
        if not wait_for(lambda: any("singer Bo" in line for line in read_lines()), 60):
            return
        if not wait_for(lambda: next_up_shown(window, probe), 10):
            return
        shown = time.monotonic()
        wait_for(lambda: not next_up_shown(window, probe), 3 * countdown)
        measured["countdown"] = time.monotonic() - shown

    out = os.path.join(user.root, "queue.out")
    with open(out, "w") as stdout:
        process = subprocess.Popen([SHELF, "--no-window", "--play-queue", "--countdown",
                                    str(countdown)], env=user.env, stdout=stdout,
                                   stderr=subprocess.PIPE, text=True)
        watch(lambda: open(out).read().splitlines())
        try:
            _, errors = process.communicate(timeout=180)
        except subprocess.TimeoutExpired:
            process.kill()
            _, errors = process.communicate()
    lines = open(out).read().splitlines()
    check(lines == ["play %s singer Ana" % songs["q1.kar"], "play %s singer Bo" % songs["q2.kar"],
                    "play %s singer Ana" % songs["q3.kar"], "player exit 0"],
          "three queued songs of two singers in fair turns:\n      " + "\n      ".join(lines))
    check(process.returncode == 0, "the queue ends with 0 (%d) %s"
          % (process.returncode, errors.strip()))
    check(measured.get("space", 99) < 1.5,
          "Space starts the song at once (%.2f s)" % measured.get("space", -1))
    # The screenshots take a while each, so the end is seen up to ~0.5 s late,
    # and the song's load follows the countdown (slower under the sanitizers,
    # with other checks running beside this one).
    check(countdown - 0.6 < measured.get("countdown", 0) < countdown + 1.6,
          "the countdown lasts %d s (%.2f s seen)" % (countdown, measured.get("countdown", -1)))


def main():
    if not os.environ.get("DISPLAY"):
        print("songshelf.player needs a display: run it under xvfb-run")
        return 1
    user = User(keep_display=True)
    user.env.update(SDL_AUDIODRIVER="disk",
                    SDL_DISKAUDIOFILE=os.path.join(user.root, "sound.raw"))
    try:
        folder = os.path.join(user.root, "three")
        os.makedirs(folder)
        names = ["1-first.kar", "2-second.kar", "3-third.kar"]
        for i, name in enumerate(names):
            write_song(os.path.join(folder, name), "Song %d" % (i + 1), 4)
        status, lines, errors = run_list(user, folder)
        expected = []
        for name in names:
            expected += ["play " + os.path.join(folder, name), "player exit 0"]
        check(lines == expected, "three songs played in order:\n      " + "\n      ".join(lines))
        check(status == 0, "songshelf ends with 0 (%d) %s" % (status, errors.strip()))
        check(os.path.exists(user.env["SDL_DISKAUDIOFILE"]) and
              os.path.getsize(user.env["SDL_DISKAUDIOFILE"]) > 0, "the player made sound")

        # A long first song, left through the panel's next button.
        folder = os.path.join(user.root, "next")
        os.makedirs(folder)
        for i, (name, beats) in enumerate([("a-long.kar", 120), ("b.kar", 4), ("c.kar", 4)]):
            write_song(os.path.join(folder, name), "Song " + name, beats)

        def press_next(read_lines):
            if not wait_for(lambda: len(read_lines()) >= 1, 30):
                return
            found = []
            wait_for(lambda: found.extend(
                xdo("search", "--onlyvisible", "--name", "^Melodeck$").stdout.split()) or found,
                30)
            if not found:
                check(False, "the player's window is shown")
                return
            time.sleep(3)  # the song is loaded and playing
            click_logical(found[0], SCREEN_W // 2, SCREEN_H // 2)  # opens the panel
            time.sleep(0.5)
            subprocess.run(["import", "-window", "root",
                            os.path.join(BUILD, "songshelf-player-panel.png")], timeout=30)
            click_logical(found[0], *NEXT_BUTTON)

        status, lines, errors = run_list(user, folder, press_next)
        expected = ["play " + os.path.join(folder, "a-long.kar"),
                    "play " + os.path.join(folder, "b.kar"),  # the answer to the next request
                    "player exit 0",
                    "play " + os.path.join(folder, "c.kar"), "player exit 0"]
        check(lines == expected, "the next button moves to the following song:\n      "
              + "\n      ".join(lines))
        check(status == 0, "songshelf ends with 0 (%d) %s" % (status, errors.strip()))

        queue_checks(user)
    finally:
        user.remove()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
