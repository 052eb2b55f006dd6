"""What a singer sees and hears, measured from outside the player.

- XDisplay: the X display the player's window is on, through Xlib and the
  XTest extension (ctypes): the window found by its title, keys pressed as a
  keyboard presses them, and grabs of a part of the window taken as fast as
  the X server gives them.
- DiskAudio: the recording that SDL's disk audio driver writes
  (SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=FILE): the driver writes a stretch
  of sound at a time at a sound card's pace, a sample counting as heard when
  it is written. Its writes go through the C library's file buffer, one file
  block (4096 bytes), which reaches the file when the write after the block
  no longer fits in it: a block's sound was written during the block's own
  length before the file grew by it. A thread that watches the file grow
  knows when each block came, and so when each sample was heard.

Times are microseconds of the monotonic clock, as the player's trace gives
them.
"""

import ctypes
import os
import subprocess
import threading
import time

import numpy

RATE = 22050


def monotonic_us():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000


class _XImage(ctypes.Structure):
    pass


class _ImageFuncs(ctypes.Structure):
    _fields_ = [("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(_XImage))),
                ("get_pixel", ctypes.c_void_p), ("put_pixel", ctypes.c_void_p),
                ("sub_image", ctypes.c_void_p), ("add_pixel", ctypes.c_void_p)]


_XImage._fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                    ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                    ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                    ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                    ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                    ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                    ("obdata", ctypes.c_void_p), ("f", _ImageFuncs)]

_ALL_PLANES = ctypes.c_ulong(-1).value
_Z_PIXMAP = 2


class XDisplay:
    """The display named by DISPLAY."""

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.xtest = ctypes.CDLL("libXtst.so.6")
        x = self.x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XGetImage.restype = ctypes.POINTER(_XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        self.xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                 ctypes.c_ulong]
        self.xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                    ctypes.c_int, ctypes.c_ulong]
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display %r" % os.environ.get("DISPLAY"))
        self.root = x.XDefaultRootWindow(self.display)

    def find_window(self, title, timeout=20):
        """(id, x, y, width, height) of the visible window with that title."""
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                                "^%s$" % title], capture_output=True, text=True, timeout=timeout)
        window = int(found.stdout.split()[0])
        shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)],
                               capture_output=True, text=True, timeout=timeout).stdout
        values = dict(line.split("=") for line in shape.split())
        return window, int(values["X"]), int(values["Y"]), int(values["WIDTH"]), \
            int(values["HEIGHT"])

    def focus(self, window, x, y):
        """The pointer over (x, y) and the keyboard's focus on the window."""
        self.xtest.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x.XSetInputFocus(self.display, window, 1, 0)  # RevertToPointerRoot, CurrentTime
        self.x.XSync(self.display, 0)

    def key(self, name):
        """Presses and releases a key (an X keysym name: space, Down, bracketright);
        returns the moment the press left for the server."""
        code = self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(name.encode()))
        sent = monotonic_us()
        self.xtest.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.x.XFlush(self.display)
        self.xtest.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x.XFlush(self.display)
        return sent

    def grab(self, x, y, width, height):
        """(moment, pixels as an array of rows of 0xRRGGBB) of a part of the screen."""
        before = monotonic_us()
        image = self.x.XGetImage(self.display, self.root, x, y, width, height, _ALL_PLANES,
                                 _Z_PIXMAP)
        after = monotonic_us()
        if not image:
            raise RuntimeError("the X server gave no picture")
        picture = image.contents
        row_bytes = picture.bytes_per_line
        data = ctypes.string_at(picture.data, row_bytes * height)
        picture.f.destroy_image(image)
        pixels = numpy.frombuffer(data, dtype=numpy.uint32).reshape(height, row_bytes // 4)
        return (before + after) // 2, pixels[:, :width] & 0xFFFFFF


class DiskAudio:
    """Watches the disk driver's recording grow, from before the player opens it."""

    def __init__(self, path, poll_seconds=0.0005):
        self.path = path
        self.poll = poll_seconds
        self.growth = []  # (moment, size) each time the file grew
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self):
        size = 0
        while not self._stop.is_set():
            try:
                now_size = os.stat(self.path).st_size
            except FileNotFoundError:
                now_size = 0
            if now_size < size:  # a new recording in its place
                self.growth = []
                size = 0
            if now_size > size:
                self.growth.append((monotonic_us(), now_size))
                size = now_size
            time.sleep(self.poll)

    def stop(self):
        self._stop.set()
        self._thread.join()

    def samples(self):
        with open(self.path, "rb") as recording:
            return numpy.frombuffer(recording.read(), dtype="<i2")

    def heard_at(self, sample):
        """The moment the sample (16-bit mono, counted from the file's start) is
        heard, or None when the recording does not hold it."""
        byte = 2 * sample
        previous = 0
        for moment, size in self.growth:
            if size > byte:
                block = size - previous
                return moment + (byte - previous - block) / 2 * 1e6 / RATE
            previous = size
        return None


def first_sound(samples, start=0):
    """Index of the first sample from `start` that is not silence, or None."""
    loud = numpy.flatnonzero(samples[start:] != 0)
    return None if loud.size == 0 else start + int(loud[0])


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


class VirtualDisplay:
    """An Xvfb server of its own (it picks a free display number), for the
    `with` block: DISPLAY names it meanwhile."""

    def __init__(self, screen="1280x1024x24"):
        self.screen = screen
        self.server = None
        self.saved = None

    def __enter__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", self.screen, "-nolisten", "tcp",
             "-nolisten", "unix-abstract"], pass_fds=(write,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.saved = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        self.server.terminate()
        self.server.wait()
        if self.saved is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self.saved
        return False
