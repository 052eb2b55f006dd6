#!/usr/bin/python3
"""songshelf --remote in its window, on a virtual X display and a private
session bus: "Guests can add songs" is on from the start, the window shows the
page's address and a QR code that a reader (zbarimg) decodes to the same
address, the page answers at it, and a guest's song reaches the queue. A
screenshot of the window is kept in OUT_DIR.

  with_xvfb.sh 1024x768x24 dbus-run-session -- guest_window_check.py BUILD_DIR OUT_DIR
"""
import os
import queue
import subprocess
import sys
import threading
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shelf_checks import User, check, summary, wait_for  # noqa: E402

BUILD = sys.argv[1]
OUT = sys.argv[2] if len(sys.argv) > 2 else os.path.join(BUILD, "guest-window-check")
SHELF = os.path.join(BUILD, "bin/songshelf")
FAKE = os.path.join(BUILD, "bin/songshelf-fake-player")
SAYS = "Guests can add songs at "


def xdo(*arguments):
    return subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=30)


def lines_of(stream):
    """The stream's lines, read in the background."""
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(line) for line in stream], daemon=True).start()
    return lines


def announced_url(lines, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            line = lines.get(timeout=0.2)
        except queue.Empty:
            continue
        if SAYS in line:
            return line.split(SAYS, 1)[1].strip()
    return ""


def main():
    if not os.environ.get("DISPLAY"):
        print("guest_window_check.py needs a display (with_xvfb.sh ...)")
        return 1
    os.makedirs(OUT, exist_ok=True)
    user = User(keep_display=True)
    user.env["NO_AT_BRIDGE"] = "1"
    shelf = None
    try:
        folder = user.songs("songs", ["alpha.kar", "bravo.kar", "charlie.kar"])
        shelf = subprocess.Popen([SHELF, "--remote", "--player", FAKE, folder], env=user.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        url = announced_url(lines_of(shelf.stderr), 30)
        check(url.startswith("http://") and url.endswith("/"), "the page is on: %s" % url)
        window = None
        if wait_for(lambda: xdo("search", "--onlyvisible", "--name", "Songshelf$").stdout, 20):
            window = xdo("search", "--onlyvisible", "--name", "Songshelf$").stdout.split()[0]
        check(window is not None, "the window is shown")
        time.sleep(1.5)
        shot = os.path.join(OUT, "songshelf-guests.png")
        if window:
            subprocess.run(["import", "-window", window, shot], timeout=30)
        read = subprocess.run(["zbarimg", "--quiet", "--raw", shot], capture_output=True,
                              text=True, timeout=60)
        check(read.stdout.strip() == url, "the QR code in the window reads %r" % read.stdout.strip())
        with urllib.request.urlopen(url, timeout=10) as answer:
            check(answer.status == 200 and b"Ask for a song" in answer.read(),
                  "the page answers at that address")
        request = urllib.request.Request(
            url + "api/add", data=b'{"song":"1","name":"Guest"}',
            headers={"Content-Type": "application/json"}, method="POST")
        with urllib.request.urlopen(request, timeout=10) as answer:
            check(answer.status == 200, "a guest queues a song")
        listed = subprocess.run([SHELF, "--queue-list"], env=user.env, capture_output=True,
                                text=True, timeout=30).stdout.splitlines()
        check(listed == ["1\tGuest\t" + os.path.join(folder, "bravo.kar")],
              "it is in the window's queue: %s" % listed)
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
