"""songshelf serving the guests' page without a window, for the browser test,
the malformed requests and the load run: a user of its own, a folder of
songs, the address it prints, plain HTTP requests."""
import http.client
import os
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "songshelf"))
from shelf_checks import User, wait_for  # noqa: E402,F401

TITLES = ["Frère Jacques", "Yesterday", "Hey Jude", "Let It Be", "Imagine", "Für Elise",
          "Over the Rainbow", "My Way", "Volare", "La Bamba"]


def kar_song(title):
    """A karaoke song of one note whose track name is the title in Windows-1252,
    as most .kar files in the wild write accented titles."""
    name = title.encode("cp1252")[:127]
    events = (bytes([0x00, 0xFF, 0x03, len(name)]) + name +
              bytes([0x00, 0x90, 60, 64, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00]))
    return (b"MThd" + (6).to_bytes(4, "big") + bytes([0, 0, 0, 1, 0, 96]) +
            b"MTrk" + len(events).to_bytes(4, "big") + events)


class RemoteShelf:
    """songshelf --no-window --remote over a folder of songs titled TITLES (and
    extra songs "Song N" up to count)."""

    def __init__(self, build, count=len(TITLES), user=None):
        self.build = build
        self.shelf = os.path.join(build, "bin/songshelf")
        self.user = user or User()
        self.folder = os.path.join(self.user.root, "library")
        os.makedirs(self.folder, exist_ok=True)
        self.paths = []
        for i in range(count):
            title = TITLES[i] if i < len(TITLES) else "Song %d" % i
            path = os.path.join(self.folder, "%04d.kar" % i)
            with open(path, "wb") as f:
                f.write(kar_song(title))
            self.paths.append(path)
        env = dict(self.user.env)
        # Memory the program holds, not what AddressSanitizer keeps of what it freed.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "quarantine_size_mb=0"]))
        self.process = subprocess.Popen([self.shelf, "--no-window", "--remote", self.folder],
                                        env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.first_line = self.process.stdout.readline().rstrip("\n")
        if not self.first_line.startswith("remote http://"):
            raise RuntimeError("songshelf printed %r first (%s)" % (
                self.first_line, self.process.stderr.read() if self.process.poll() else ""))
        self.url = self.first_line.split(" ", 1)[1]
        parts = urllib.parse.urlsplit(self.url)
        self.host, self.port, self.base = parts.hostname, parts.port, parts.path
        # The titles are read in the background: wait until every song has its own.
        wait_for(lambda: '"id"' in self.get("api/search?q=" + urllib.parse.quote(
            TITLES[min(count, len(TITLES)) - 1]))[2], 30)

    def connection(self):
        return http.client.HTTPConnection(self.host, self.port, timeout=10)

    def request(self, method, path, body=None, headers=None, absolute=False):
        """(status, headers, body as text) of one request on a new connection."""
        connection = self.connection()
        try:
            connection.request(method, path if absolute else self.base + path, body=body,
                               headers=headers or {})
            answer = connection.getresponse()
            return answer.status, dict(answer.getheaders()), answer.read().decode("utf-8", "replace")
        finally:
            connection.close()

    def get(self, path):
        return self.request("GET", path)

    def add(self, song, name):
        import json
        return self.request("POST", "api/add", json.dumps({"song": song, "name": name}),
                            {"Content-Type": "application/json"})

    def queue_list(self):
        done = subprocess.run([self.shelf, "--queue-list"], env=self.user.env,
                              capture_output=True, text=True, timeout=30)
        return done.stdout.splitlines()

    def stop(self):
        """SIGTERM; the exit status and what it said on standard error."""
        self.process.terminate()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        return self.process.returncode, self.process.stderr.read()

    def close(self):
        if self.process.poll() is None:
            self.stop()
        self.user.remove()


def timed(call):
    start = time.perf_counter()
    result = call()
    return result, time.perf_counter() - start
