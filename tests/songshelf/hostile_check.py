#!/usr/bin/python3
"""songshelf without a window, with a stand-in player, against what an
attacker or an unlucky user hands it: file names with control characters
(never printed raw), a playlist that names itself and /etc/passwd (only songs
are played), and a program that floods every window's socket with connections
that say nothing (the player still starts, Play all skips nothing).

  hostile_check.py BUILD_DIR
"""
import glob
import os
import resource
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shelf_checks import User, check, summary  # noqa: E402

BUILD = sys.argv[1]
SHELF = os.path.join(BUILD, "bin/songshelf")
FAKE = os.path.join(BUILD, "bin/songshelf-fake-player")


def desktop_limits():
    # A desktop session's usual limit of open files, whatever this shell has.
    resource.setrlimit(resource.RLIMIT_NOFILE, (1024, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))


def run(user, *arguments, timeout=120):
    return subprocess.run([SHELF, *arguments], env=user.env, capture_output=True, text=True,
                          timeout=timeout, preexec_fn=desktop_limits)


class Flood(threading.Thread):
    """Connects to every window socket of the user again and again and keeps
    up to `keep` connections open, saying nothing."""

    def __init__(self, folder, keep=3000):
        super().__init__(daemon=True)
        self.folder, self.keep = folder, keep
        self.stop = threading.Event()
        self.made = 0

    def run(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, self.keep + 256), hard))
        held = []
        while not self.stop.is_set():
            for path in glob.glob(os.path.join(self.folder, "w*")):
                s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
                s.setblocking(False)
                try:
                    s.connect(path)
                    held.append(s)
                    self.made += 1
                except OSError:
                    s.close()
            while len(held) > self.keep:
                held.pop(0).close()
            time.sleep(0.001)
        for s in held:
            s.close()


def main():
    user = User()
    try:
        # A line feed in a file name does not forge a line of output.
        folder = user.songs("names", ["a.kar", "b\nplay forged.kar", "c\x1b[2J.kar"])
        done = run(user, "--no-window", "--player", FAKE, folder)
        lines = done.stdout.splitlines()
        plays = [line for line in lines if line.startswith("play ")]
        check(len(plays) == 3 and all(line.startswith("play " + folder) for line in plays),
              "three play lines, each naming a song of the folder:\n      " + "\n      ".join(lines))
        check("play " + os.path.join(folder, "b\\x0aplay forged.kar") in lines,
              "the line feed shown as \\x0a")
        check("\x1b" not in done.stdout + done.stderr, "no escape character reaches the output")
        check(done.returncode == 0, "status 0 (%d: %s)" % (done.returncode, done.stderr.strip()))

        # Only songs from a playlist.
        folder = user.songs("listed", ["one.kar", "two.kar"])
        playlist = os.path.join(folder, "party.m3u")
        with open(playlist, "w") as f:
            f.write("one.kar\nparty.m3u\n/etc/passwd\ntwo.kar\n")
        done = run(user, "--no-window", "--player", FAKE, playlist)
        started = [line[len("start "):] for line in user.player_log() if line.startswith("start ")]
        check(started[-2:] == [os.path.join(folder, "one.kar"), os.path.join(folder, "two.kar")]
              and not any(path in started for path in (playlist, "/etc/passwd")),
              "the player got the playlist's songs only: %s" % started[-4:])
        check("2 entries of playlist " in done.stderr and "not a song" in done.stderr,
              "the entries passed over are said: " + done.stderr.strip())

        # A flood of silent connections to every window while Play all runs.
        names = ["s%d.kar" % i for i in range(6)]
        folder = user.songs("flooded", names)
        flood = Flood(os.path.join(user.env["XDG_RUNTIME_DIR"], "melodeck"))
        flood.start()
        began = time.monotonic()
        done = run(user, "--no-window", "--player", FAKE, folder, timeout=240)
        flood.stop.set()
        flood.join()
        plays = [line for line in done.stdout.splitlines() if line.startswith("play ")]
        check(plays == ["play " + os.path.join(folder, name) for name in names],
              "under a flood (%d connections) every song was played, in order:\n      %s"
              % (flood.made, "\n      ".join(done.stdout.splitlines())))
        check(done.returncode == 0 and "cannot make a pipe" not in done.stderr,
              "status 0 and no player left unstarted (%d, %.1f s): %s"
              % (done.returncode, time.monotonic() - began, done.stderr.strip()[-400:]))
    finally:
        user.remove()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
