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

    def songs(self, folder, names, content=b"MThd"):
        path = os.path.join(self.root, folder)
        os.makedirs(path, exist_ok=True)
        for name in names:
            with open(os.path.join(path, name), "wb") as f:
                f.write(content)
        return path

    def player_log(self):
        path = self.env["FAKE_PLAYER_LOG"]
        return open(path).read().splitlines() if os.path.exists(path) else []

    def cache(self):
        path = os.path.join(self.env["XDG_CACHE_HOME"], "melodeck", "songshelf-titles")
        return open(path).read() if os.path.exists(path) else ""

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def wait_for(condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()
