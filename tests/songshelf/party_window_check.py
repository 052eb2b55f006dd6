#!/usr/bin/python3
"""songshelf's party queue in its window, on a virtual X display and a
private session bus, with a stand-in player: songs added from another
process (--queue-add) show in the panel, a drag reorders them, the desktop's
media controls (MPRIS) start the queue and reach the player (play/pause,
next, stop), the media panel's metadata names the song and its singer,
Delete removes a song, Ctrl+Enter asks for a singer, and a screenshot of the
panel is taken.

  with_xvfb.sh 1024x768x24 dbus-run-session -- party_window_check.py BUILD_DIR OUT_DIR
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shelf_checks import User, check, summary, wait_for  # noqa: E402

BUILD = sys.argv[1]
OUT = sys.argv[2] if len(sys.argv) > 2 else os.path.join(BUILD, "party-check")
SHELF = os.path.join(BUILD, "bin/songshelf")
FAKE = os.path.join(BUILD, "bin/songshelf-fake-player")
BUS_NAME = "org.mpris.MediaPlayer2.songshelf"
PLAYER = "org.mpris.MediaPlayer2.Player"


def xdo(*arguments):
    return subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=30)


def gdbus(*arguments):
    return subprocess.run(["gdbus", "call", "--session", *arguments], capture_output=True,
                          text=True, timeout=30)


def mpris(method):
    return gdbus("--dest", BUS_NAME, "--object-path", "/org/mpris/MediaPlayer2", "--method",
                 PLAYER + "." + method)


def prop(name):
    done = gdbus("--dest", BUS_NAME, "--object-path", "/org/mpris/MediaPlayer2", "--method",
                 "org.freedesktop.DBus.Properties.Get", PLAYER, name)
    return done.stdout.strip()


def on_bus():
    done = gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                 "--method", "org.freedesktop.DBus.NameHasOwner", BUS_NAME)
    return "true" in done.stdout


def queue_list(user):
    return subprocess.run([SHELF, "--queue-list"], env=user.env, capture_output=True, text=True,
                          timeout=30).stdout.splitlines()


# Where the panel's first two songs are drawn in the window (no window manager,
# the window's default size, Debian's default theme and fonts).
FIRST_ROW, SECOND_ROW, ROW_X = 198, 242, 600


def main():
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("party_window_check.py needs a display and a session bus "
              "(with_xvfb.sh ... dbus-run-session -- ...)")
        return 1
    os.makedirs(OUT, exist_ok=True)
    user = User(keep_display=True)
    user.env["NO_AT_BRIDGE"] = "1"  # no accessibility bus to start on the private one
    shelf = None
    try:
        folder = user.songs("songs", ["alpha-wait.kar", "bravo-wait.kar", "charlie.kar"])
        song = lambda name: os.path.join(folder, name)  # noqa: E731
        shelf = subprocess.Popen([SHELF, "--player", FAKE, folder], env=user.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        check(wait_for(on_bus, 20), "the media controls are on the session bus")
        check(prop("PlaybackStatus") == "(<'Stopped'>,)", "stopped at first: " + prop("PlaybackStatus"))

        # Another process queues songs while the window runs: they reach its panel.
        for singer, name in [("Ana", "alpha-wait.kar"), ("Bo", "bravo-wait.kar")]:
            done = subprocess.run([SHELF, "--queue-add", singer, song(name)], env=user.env,
                                  capture_output=True, text=True, timeout=30)
            check(done.returncode == 0, "--queue-add to the running songshelf (%d: %s)"
                  % (done.returncode, done.stderr.strip()))
        listed = subprocess.run([SHELF, "--queue-list"], env=user.env, capture_output=True,
                                text=True, timeout=30).stdout.splitlines()
        check(listed == ["1\tAna\t" + song("alpha-wait.kar"), "2\tBo\t" + song("bravo-wait.kar")],
              "the running songshelf saved them: %s" % listed)

        window = None
        if wait_for(lambda: xdo("search", "--onlyvisible", "--name", "Songshelf$").stdout, 20):
            window = xdo("search", "--onlyvisible", "--name", "Songshelf$").stdout.split()[0]
        check(window is not None, "the window is shown")
        time.sleep(1)
        if window:
            subprocess.run(["import", "-window", window, os.path.join(OUT, "queue-panel.png")],
                           timeout=30)

        # Bo's song dragged above Ana's.
        if window:
            xdo("mousemove", "--window", window, str(ROW_X), str(SECOND_ROW), "mousedown", "1")
            for y in range(SECOND_ROW - 6, FIRST_ROW - 20, -10):
                xdo("mousemove", "--window", window, str(ROW_X), str(y))
                time.sleep(0.1)
            xdo("mouseup", "1")
        check(wait_for(lambda: [line.split("\t")[1] for line in queue_list(user)] == ["Bo", "Ana"],
                       10), "a drag put Bo's song first: %s" % queue_list(user))

        # Play starts the queue: the player gets the first song with its singer.
        mpris("Play")
        check(wait_for(lambda: ("start %s singer Bo" % song("bravo-wait.kar"))
                       in user.player_log(), 15),
              "Play started the queue with its singer: %s" % user.player_log()[-2:])
        check(wait_for(lambda: prop("PlaybackStatus") == "(<'Playing'>,)", 10),
              "playing: " + prop("PlaybackStatus"))
        metadata = prop("Metadata")
        check("'xesam:title': <'bravo-wait.kar'>" in metadata
              and "'xesam:artist': <['Bo']>" in metadata,
              "the media panel shows the song and its singer: " + metadata)

        for method, command in [("PlayPause", 40040), ("Next", 40043)]:
            mpris(method)
            check(wait_for(lambda: ("command %d" % command) in user.player_log(), 10),
                  "%s reached the player as command %d" % (method, command))
        mpris("Stop")
        check(wait_for(lambda: "command 40045" in user.player_log(), 10),
              "Stop reached the player")
        check(wait_for(lambda: prop("PlaybackStatus") == "(<'Stopped'>,)", 10),
              "stopped once the player ended: " + prop("PlaybackStatus"))

        # Delete removes the selected song; Ctrl+Enter on the list asks for a
        # singer and queues the song.
        if window:
            xdo("windowfocus", "--sync", window)
            xdo("mousemove", "--window", window, str(ROW_X), str(FIRST_ROW), "click", "1")
            xdo("key", "Delete")
            check(wait_for(lambda: queue_list(user) == [], 10),
                  "Delete removed Ana's song: %s" % queue_list(user))
            xdo("mousemove", "--window", window, "100", "100", "click", "1")
            xdo("key", "ctrl+Return")
            time.sleep(1)
            xdo("type", "--delay", "40", "Cy")
            xdo("key", "Return")
            check(wait_for(lambda: any("\tCy\t" in line for line in subprocess.run(
                [SHELF, "--queue-list"], env=user.env, capture_output=True, text=True,
                timeout=30).stdout.splitlines()), 10), "Ctrl+Enter queued a song for Cy")
    finally:
        if shelf is not None:
            shelf.terminate()
            try:
                shelf.wait(timeout=20)
            except subprocess.TimeoutExpired:
                shelf.kill()
        user.remove()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
