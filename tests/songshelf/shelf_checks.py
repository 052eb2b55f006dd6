"""What the whole-program checks of songshelf share: a user of their own (fresh
XDG folders), folders of songs, and reporting."""
import os
import shutil
import tempfile
import time

FAILURES = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        FAILURES.append(what)
    return condition


def summary():
    print("%d failed" % len(FAILURES))
    return 1 if FAILURES else 0


class User:
    """A temporary home with its own XDG folders; display kept or not."""

    def __init__(self, keep_display=False):
        self.root = tempfile.mkdtemp(prefix="songshelf-check-")
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        if not keep_display:
            self.env.pop("DISPLAY", None)
            self.env.pop("WAYLAND_DISPLAY", None)
        for name in ("runtime", "config", "data", "cache", "state"):
            os.makedirs(os.path.join(self.root, name), mode=0o700)
        self.env.update(XDG_RUNTIME_DIR=os.path.join(self.root, "runtime"),
                        XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        XDG_DATA_HOME=os.path.join(self.root, "data"),
                        XDG_CACHE_HOME=os.path.join(self.root, "cache"),
                        XDG_STATE_HOME=os.path.join(self.root, "state"),
                        HOME=self.root,
                        FAKE_PLAYER_LOG=os.path.join(self.root, "player.log"))

    def songs(self, folder, names, content=None):
        """Files named so in the folder: small karaoke songs whose track name is
        "Title of NAME", or the content given."""
        path = os.path.join(self.root, folder)
        os.makedirs(path, exist_ok=True)
        for name in names:
            with open(os.path.join(path, name), "wb") as f:
                f.write(content if content is not None else titled_song("Title of " + name))
        return path

    def player_log(self):
        path = self.env["FAKE_PLAYER_LOG"]
        return open(path).read().splitlines() if os.path.exists(path) else []

    def cache(self):
        path = os.path.join(self.env["XDG_CACHE_HOME"], "melodeck", "songshelf-titles")
        return open(path).read() if os.path.exists(path) else ""

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def titled_song(title):
    """A Standard MIDI File of one track: the title as its track name, one note."""
    name = title.encode("utf-8")[:127]
    events = (bytes([0x00, 0xFF, 0x03, len(name)]) + name +
              bytes([0x00, 0x90, 60, 64, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00]))
    return (b"MThd" + (6).to_bytes(4, "big") + bytes([0, 0, 0, 1, 0, 96]) +
            b"MTrk" + len(events).to_bytes(4, "big") + events)


def wait_for(condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()
