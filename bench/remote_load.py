#!/usr/bin/python3
"""The guests' page under a party's load, measured from outside on the real
program: CLIENTS guests' pages reading the queue every second (as the page
does) for SECONDS while SONGS songs are queued by guests spread over the run.

Figures: the answer times of every request (median, p95, p99, slowest), the
requests that failed, whether every song queued is in the queue (the page's
answer and songshelf --queue-list), songshelf's CPU time, and, with a window,
how long its main loop takes to answer the desktop's media controls (a
D-Bus property read with gdbus, every two seconds) while under load.

With a display and a session bus, songshelf runs in its window:

    xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \\
        /usr/bin/python3 bench/remote_load.py --bin build/bin

without them, as `songshelf --no-window --remote`. Goal: p95 50 ms or less,
nothing lost, the window answering.

usage: remote_load.py [--bin build/bin] [--clients 200] [--seconds 60]
                      [--songs 50] [--library 2000]
"""

import argparse
import http.client
import json
import os
import queue
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "browser"))
from remote_run import kar_song  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
SAYS = "Guests can add songs at "


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def percentile(values, p):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


class Guest(threading.Thread):
    """One page: a kept-alive connection reading the queue once a second."""

    def __init__(self, host, port, base, stop, times, failures):
        super().__init__(daemon=True)
        self.host, self.port, self.base = host, port, base
        self.stop, self.times, self.failures = stop, times, failures

    def run(self):
        connection = None
        next_at = time.monotonic() + random.random()
        while not self.stop.is_set():
            time.sleep(max(0.0, next_at - time.monotonic()))
            next_at += 1.0
            try:
                if connection is None:
                    connection = http.client.HTTPConnection(self.host, self.port, timeout=10)
                start = time.perf_counter()
                connection.request("GET", self.base + "api/queue")
                answer = connection.getresponse()
                body = answer.read()
                elapsed = time.perf_counter() - start
                if answer.status != 200 or not body.startswith(b'{"revision"'):
                    self.failures.put("status %d" % answer.status)
                else:
                    self.times.put(elapsed)
            except (OSError, http.client.HTTPException) as error:
                self.failures.put(str(error))
                connection = None


def add_songs(host, port, base, count, seconds, ids, results):
    """count songs, evenly over the run, by guests of two songs each."""
    for i in range(count):
        time.sleep(seconds / (count + 1))
        name = "Guest %02d" % (i // 2)
        body = json.dumps({"song": ids[i % len(ids)], "name": name})
        connection = http.client.HTTPConnection(host, port, timeout=10)
        start = time.perf_counter()
        try:
            connection.request("POST", base + "api/add", body, {"Content-Type": "application/json"})
            answer = connection.getresponse()
            reply = answer.read().decode()
            results.append((name, answer.status, reply, time.perf_counter() - start))
        except (OSError, http.client.HTTPException) as error:
            results.append((name, 0, str(error), time.perf_counter() - start))
        finally:
            connection.close()


def watch_window(stop, times):
    """The media controls' property read through songshelf's main loop."""
    while not stop.is_set():
        start = time.perf_counter()
        done = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.songshelf",
             "--object-path", "/org/mpris/MediaPlayer2", "--method",
             "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player",
             "PlaybackStatus"], capture_output=True, text=True, timeout=30)
        times.append((time.perf_counter() - start, done.returncode == 0))
        stop.wait(2.0)


def start_shelf(args, env, library, windowed):
    shelf = os.path.join(args.bin, "songshelf")
    if windowed:
        process = subprocess.Popen([shelf, "--remote", "--player", "/bin/true", library], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        for line in process.stderr:
            if SAYS in line:
                url = line.split(SAYS, 1)[1].strip()
                break
        else:
            sys.exit("songshelf ended before its page was on")
        threading.Thread(target=lambda: [None for _ in process.stderr], daemon=True).start()
    else:
        process = subprocess.Popen([shelf, "--no-window", "--remote", library], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        url = process.stdout.readline().split(" ", 1)[1].strip()
    return process, url


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(HERE, "..", "build", "bin"))
    parser.add_argument("--clients", type=int, default=200)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--songs", type=int, default=50)
    parser.add_argument("--library", type=int, default=2000)
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="remote-load-")
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    for name in ("runtime", "config", "cache", "state", "library"):
        os.makedirs(os.path.join(root, name), mode=0o700)
    env.update(XDG_RUNTIME_DIR=root + "/runtime", XDG_CONFIG_HOME=root + "/config",
               XDG_CACHE_HOME=root + "/cache", XDG_STATE_HOME=root + "/state", HOME=root,
               NO_AT_BRIDGE="1")
    library = os.path.join(root, "library")
    for i in range(args.library):
        with open(os.path.join(library, "%05d.kar" % i), "wb") as f:
            f.write(kar_song("Load song %d" % i))
    windowed = bool(os.environ.get("DISPLAY")) and bool(os.environ.get("DBUS_SESSION_BUS_ADDRESS"))
    process, url = start_shelf(args, env, library, windowed)
    parts = urllib.parse.urlsplit(url)
    host, port, base = parts.hostname, parts.port, parts.path
    try:
        # Wait for the titles, then pick songs by searching as a guest would.
        ids = []
        deadline = time.monotonic() + 120
        while len(ids) < args.songs and time.monotonic() < deadline:
            connection = http.client.HTTPConnection(host, port, timeout=10)
            connection.request("GET", base + "api/search?q=load+song")
            ids = [s["id"] for s in json.loads(connection.getresponse().read())["songs"]]
            connection.close()
            time.sleep(0.5)

        stop = threading.Event()
        times, failures, added, window = queue.Queue(), queue.Queue(), [], []
        cpu_before = cpu_seconds(process.pid)
        guests = [Guest(host, port, base, stop, times, failures) for _ in range(args.clients)]
        for guest in guests:
            guest.start()
        watcher = threading.Thread(target=watch_window, args=(stop, window), daemon=True)
        if windowed:
            watcher.start()
        adder = threading.Thread(target=add_songs,
                                 args=(host, port, base, args.songs, args.seconds, ids, added))
        adder.start()
        time.sleep(args.seconds)
        adder.join()
        stop.set()
        for guest in guests:
            guest.join(timeout=15)
        cpu = cpu_seconds(process.pid) - cpu_before

        answered = list(times.queue)
        failed = list(failures.queue)
        connection = http.client.HTTPConnection(host, port, timeout=10)
        connection.request("GET", base + "api/queue")
        final = json.loads(connection.getresponse().read())
        connection.close()
        queued_ok = [a for a in added if a[1] == 200]
        in_queue = {(e["singer"], e["id"]) for e in final["queue"]}
        lost = [a for a in queued_ok if (a[0], json.loads(a[2])["id"]) not in in_queue]
        listed = subprocess.run([os.path.join(args.bin, "songshelf"), "--queue-list"], env=env,
                                capture_output=True, text=True, timeout=30).stdout.splitlines()

        print("songshelf %s, %d songs, %d guests for %.0f s, %d songs queued"
              % ("in its window" if windowed else "without a window", args.library, args.clients,
                 args.seconds, args.songs))
        print("queue reads: %d answered, %d failed; median %.1f ms, p95 %.1f ms, p99 %.1f ms, "
              "slowest %.1f ms" % (len(answered), len(failed), 1000 * percentile(answered, 50),
                                   1000 * percentile(answered, 95), 1000 * percentile(answered, 99),
                                   1000 * max(answered)))
        add_times = [a[3] for a in added]
        print("songs queued: %d of %d accepted, p95 %.1f ms; lost: %d; in the queue's file: %d"
              % (len(queued_ok), len(added), 1000 * percentile(add_times, 95), len(lost),
                 len(listed)))
        requests = len(answered) + len(failed) + len(added)
        print("songshelf's CPU time: %.2f s for %.0f s of load (%.0f %% of one core), "
              "%.2f ms a request" % (cpu, args.seconds, 100 * cpu / args.seconds,
                                     1000 * cpu / max(1, requests)))
        if windowed:
            reads = [w[0] for w in window if w[1]]
            print("window (media controls through its main loop): %d of %d answered, "
                  "median %.0f ms, slowest %.0f ms (gdbus's own start included)"
                  % (len(reads), len(window), 1000 * percentile(reads, 50), 1000 * max(reads)))
        if failed:
            print("failures: %s" % sorted(set(failed))[:5])
        good = (not failed and not lost and len(queued_ok) == args.songs and
                len(listed) == args.songs and percentile(answered, 95) <= 0.050 and
                (not windowed or all(w[1] for w in window)))
        print("goal met" if good else "GOAL MISSED")
        return 0 if good else 1
    finally:
        process.terminate()
        process.wait(timeout=30)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
