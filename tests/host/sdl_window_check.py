#!/usr/bin/python3
"""Whole-program check of the SDL window, run under a virtual X display
(xvfb-run): melodeck-window-demo opens its window, takes keys and clicks sent
with xdotool, follows a display-mode change, answers a second instance, draws
what the test pattern says, and shuts down in order when the window is closed.
Without a display it fails with one clear line.

usage: sdl_window_check.py DEMO OUTDIR
"""

import ctypes
import os
import subprocess
import sys
import tempfile
import time

DEMO, OUT = sys.argv[1], sys.argv[2]
TITLE = "Melodeck window demo"
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def xdotool(*args):
    result = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True)
    return result.stdout.strip()


def geometry(window):
    values = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", window).split())
    return int(values["WIDTH"]), int(values["HEIGHT"])


def wait_until(predicate, timeout=20.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def log_lines(path):
    with open(path, encoding="utf-8", errors="replace") as log:
        return log.read().splitlines()


def pixel(png, x, y):
    """The pixel as 'R,G,B' (0-255) at (x, y) of a picture."""
    channels = ",".join("%%[fx:int(255*p{%d,%d}.%s+0.5)]" % (x, y, c) for c in "rgb")
    text = subprocess.run(["convert", png, "-format", channels, "info:"],
                          capture_output=True, text=True)
    return text.stdout.strip()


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
    event.window = int(window)
    event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def main():
    os.makedirs(OUT, exist_ok=True)
    runtime = tempfile.mkdtemp(prefix="melodeck-window-check-")
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    log_path = os.path.join(OUT, "demo.log")
    with open(log_path, "w") as log:
        demo = subprocess.Popen([DEMO], stdout=log, stderr=subprocess.STDOUT, env=env)
    try:
        windows = []
        check(wait_until(lambda: windows.extend(xdotool("search", "--name", TITLE).split()) or
                         windows, 60), "the window opens")
        if not windows:
            print("the demo's output so far:\n" + "\n".join(log_lines(log_path)))
            return
        window = windows[0]
        check(wait_until(lambda: "resources 240x320" in log_lines(log_path)), "resources made")
        check(geometry(window) == (720, 960), "240x320 opens at x3: %s" % (geometry(window),))

        xdotool("windowfocus", "--sync", window)
        for key in ("Up", "a", "Return", "space"):
            xdotool("key", "--window", window, key)
        wanted = ["key down 0x26", "key down 0x41", "key down 0x0D", "key down 0x20"]
        check(wait_until(lambda: all(k in log_lines(log_path) for k in wanted)),
              "arrow, A, Enter and Space arrive as virtual keys")

        # 800x1000 holds the screen at x3 with a black border: 40 px left and
        # right, 20 px above and below.
        xdotool("windowsize", "--sync", window, 800, 1000)
        time.sleep(0.3)
        xdotool("mousemove", "--window", window, 5, 5, "click", 1)
        xdotool("mousemove", "--window", window, 40 + 30 + 1, 20 + 60 + 1, "click", 1)
        check(wait_until(lambda: "stylus up 10 20" in log_lines(log_path)),
              "a click on the screen arrives in logical pixels")
        downs = [line for line in log_lines(log_path) if line.startswith("stylus down")]
        check(downs == ["stylus down 10 20"], "a click on the border is no stylus event: %s" % downs)

        time.sleep(0.3)
        shot = os.path.join(OUT, "window.png")
        subprocess.run(["import", "-window", window, shot], check=False)
        check(pixel(shot, 10, 10) == "0,0,0", "the border is black: %s" % pixel(shot, 10, 10))
        check(pixel(shot, 40 + 3 * 10, 20 + 3 * 10) == "255,0,0",
              "the first colour bar is red: %s" % pixel(shot, 70, 50))
        check(pixel(shot, 40 + 3 * 10 + 1, 20 + 3 * 10 + 2) == pixel(shot, 70, 50),
              "pixels are scaled without smoothing")

        xdotool("key", "--window", window, "b")
        check(wait_until(lambda: "resources 320x240" in log_lines(log_path)),
              "B changes the display mode")
        check(wait_until(lambda: geometry(window) == (960, 720)),
              "the window follows the new screen at the same factor: %s" % (geometry(window),))

        second = subprocess.run([DEMO], capture_output=True, text=True, env=env, timeout=60)
        check(second.returncode == 0 and "resources" not in second.stdout,
              "a second instance leaves it to the first and exits 0")

        close_window(window)
        try:
            status = demo.wait(timeout=30)
        except subprocess.TimeoutExpired:
            status = None
        check(status == 0, "closing the window ends the program with 0: %s" % status)
        check(log_lines(log_path)[-1:] == ["exit 0"], "orderly shutdown")
    finally:
        if demo.poll() is None:
            demo.kill()
            demo.wait()

    bare = {k: v for k, v in env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    lonely = subprocess.run([DEMO], capture_output=True, text=True, env=bare, timeout=60)
    errors = lonely.stderr.strip().splitlines()
    check(lonely.returncode != 0 and len(errors) == 1 and
          errors[0].startswith("Error: Could not open a window: ") and "DISPLAY" in errors[0],
          "without a display: one line and a failure status: %r" % lonely.stderr)


main()
sys.exit(1 if failures else 0)
