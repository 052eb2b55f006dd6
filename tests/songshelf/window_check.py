#!/usr/bin/python3
"""songshelf's window on a virtual X display, driven with xdotool, with a
stand-in player: titles read from the songs and cached,
typing filters and Enter plays, a second start hands its folder to the first,
a new list shows whole, playing another song closes the player's window
first, Ctrl+Q closes.

  xvfb-run window_check.py BUILD_DIR
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shelf_checks import User, check, summary, wait_for  # noqa: E402

BUILD = sys.argv[1]
SHELF = os.path.join(BUILD, "bin/songshelf")
FAKE = os.path.join(BUILD, "bin/songshelf-fake-player")


def xdo(*arguments):
    return subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=30)


def shelf_window():
    found = xdo("search", "--onlyvisible", "--name", "Songshelf$").stdout.split()
    return found[0] if found else None


def main():
    if not os.environ.get("DISPLAY"):
        print("songshelf.window needs a display: run it under xvfb-run")
        return 1
    user = User(keep_display=True)
    first = None
    try:
        folder = user.songs("songs", ["alpha.kar", "bravo.kar", "charlie-wait.kar"])
        other = user.songs("more", ["delta.kar", "echo.kar"])
        first = subprocess.Popen([SHELF, "--player", FAKE, folder], env=user.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        check(wait_for(lambda: shelf_window() is not None, 20), "the window is shown")
        check(wait_for(lambda: user.cache().count("Title of ") == 3, 30),
              "the three songs' titles were read and cached")
        window = shelf_window()
        if window is None:
            return summary()
        xdo("windowfocus", "--sync", window)

        xdo("type", "--delay", "40", "charl")
        xdo("key", "Return")
        song = os.path.join(folder, "charlie-wait.kar")
        check(wait_for(lambda: ("start " + song) in user.player_log(), 15),
              "typing filters and Enter plays the song shown: %s" % user.player_log())

        second = subprocess.run([SHELF, "--player", FAKE, other], env=user.env,
                                capture_output=True, text=True, timeout=30)
        check(second.returncode == 0, "a second songshelf hands over and ends with 0 (%d: %s)"
              % (second.returncode, second.stderr.strip()))
        check(wait_for(lambda: user.cache().count("Title of ") == 5, 30),
              "the first one lists the folder it was handed")
        subprocess.run(["import", "-window", "root", os.path.join(BUILD, "songshelf-window.png")],
                       timeout=30)

        xdo("windowfocus", "--sync", window)
        xdo("key", "Return")  # the new list shows whole: its first song
        delta = os.path.join(other, "delta.kar")
        check(wait_for(lambda: ("start " + delta) in user.player_log(), 15),
              "another song while one plays: %s" % user.player_log())
        log = user.player_log()
        check("closed" in log and log.index("closed") < log.index("start " + delta),
              "the playing player's window was closed first")

        xdo("windowfocus", "--sync", window)
        xdo("key", "ctrl+q")
        try:
            status = first.wait(timeout=20)
        except subprocess.TimeoutExpired:
            status = None
        if not check(status == 0, "Ctrl+Q closes songshelf with status 0 (%s)" % status):
            print(first.stderr.read() if status is not None else "")
    finally:
        if first is not None and first.poll() is None:
            first.kill()
            first.wait()
        user.remove()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
