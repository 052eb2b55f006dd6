#!/usr/bin/python3
"""songshelf with the real player, on a virtual X display with SDL's disk
audio driver: `songshelf --no-window` over a folder of three short songs plays
them in order, and the next button of the player's control panel, clicked with
xdotool, moves to the following song of the list.

  xvfb-run player_check.py BUILD_DIR
"""
import os
import subprocess
import sys
import time

import mido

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
    finally:
        user.remove()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
