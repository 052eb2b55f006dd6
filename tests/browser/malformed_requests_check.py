#!/usr/bin/python3
"""Malformed and hostile requests to the guests' page (songshelf --no-window
--remote), without a browser: each answered with a 4xx and nothing queued;
a client that sends slowly is dropped while others are served; no path or
file of the library is ever given out; the page forbids outside scripts.

  malformed_requests_check.py BUILD_DIR
"""
import json
import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_run import RemoteShelf, timed  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "songshelf"))
from shelf_checks import check, summary  # noqa: E402

JSON = {"Content-Type": "application/json"}


def body_checks(shelf):
    big = json.dumps({"song": "0", "name": "A" * 5000})
    cases = [
        ("not JSON", "POST", "api/add", "{song: 0", JSON, 400),
        ("JSON that is no object", "POST", "api/add", "[\"0\", \"Ana\"]", JSON, 400),
        ("no name", "POST", "api/add", json.dumps({"song": "0"}), JSON, 400),
        ("a name that is a number", "POST", "api/add", json.dumps({"song": "0", "name": 5}), JSON, 400),
        ("a name of 33 characters", "POST", "api/add", json.dumps({"song": "0", "name": "x" * 33}), JSON, 400),
        ("an empty name", "POST", "api/add", json.dumps({"song": "0", "name": "  "}), JSON, 400),
        ("a control character in the name", "POST", "api/add", json.dumps({"song": "0", "name": "a\u0007b"}), JSON, 400),
        ("a path for an id", "POST", "api/add", json.dumps({"song": shelf.paths[0], "name": "Ana"}), JSON, 404),
        ("a climbing id", "POST", "api/add", json.dumps({"song": "../../etc/passwd", "name": "Ana"}), JSON, 404),
        ("a negative id", "POST", "api/add", json.dumps({"song": -1, "name": "Ana"}), JSON, 404),
        ("an id past the list", "POST", "api/add", json.dumps({"song": "99999", "name": "Ana"}), JSON, 404),
        ("a fractional id", "POST", "api/add", json.dumps({"song": 1.5, "name": "Ana"}), JSON, 400),
        ("an id that is an object", "POST", "api/add", json.dumps({"song": {"id": 0}, "name": "Ana"}), JSON, 400),
        ("bytes that are not UTF-8", "POST", "api/add", b'{"song":"0","name":"\xff\xfe"}', JSON, 400),
        ("a body past 4 KiB", "POST", "api/add", big, JSON, 413),
        ("no JSON type", "POST", "api/add", json.dumps({"song": "0", "name": "Ana"}),
         {"Content-Type": "application/x-www-form-urlencoded"}, 415),
        ("GET of the add", "GET", "api/add", None, {}, 405),
        ("POST of the queue", "POST", "api/queue", "{}", JSON, 405),
        ("PUT of the page", "PUT", "", "x", {}, 405),
        ("DELETE of the queue", "DELETE", "api/queue", None, {}, 405),
        ("a file that is not the page's", "GET", "etc/passwd", None, {}, 404),
        ("a climb out of the page", "GET", "../../etc/passwd", None, {}, 403),
        ("an encoded climb", "GET", "%2e%2e/%2e%2e/etc/passwd", None, {}, 403),
        ("a folder listing", "GET", "api/", None, {}, 404),
        ("the library's folder", "GET", shelf.folder.lstrip("/"), None, {}, 404),
    ]
    for what, method, path, body, headers, status in cases:
        got, _, text = shelf.request(method, path, body, headers)
        check(got == status and shelf.folder not in text,
              "%s: %d (%d %s)" % (what, status, got, text[:60].strip()))
    check(shelf.queue_list() == [], "nothing was queued by them")


def raw(shelf, data, wait=5.0):
    """What the server answers to these bytes on a connection of their own."""
    with socket.create_connection((shelf.host, shelf.port), timeout=wait) as s:
        s.sendall(data)
        answer = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
        except (socket.timeout, ConnectionResetError):
            pass
        return answer


def memory_kb(process):
    with open("/proc/%d/status" % process.pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def protocol_checks(shelf):
    base = shelf.base.encode()
    chunked = raw(shelf, b"POST " + base + b"api/add HTTP/1.1\r\nHost: x\r\nContent-Type: "
                  b"application/json\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                  b"5\r\n{\"a\":\r\n0\r\n\r\n")
    check(chunked.startswith(b"HTTP/1.1 411"), "a chunked body: 411 (%r)" % chunked[:20])
    # A body announced as 1 GB that never comes: the connection ends after the
    # idle time, nothing kept.
    (huge, seconds) = timed(lambda: raw(shelf, b"POST " + base + b"api/add HTTP/1.1\r\nHost: x\r\n"
                                        b"Content-Type: application/json\r\n"
                                        b"Content-Length: 999999999\r\n\r\n{", wait=30))
    check(huge in (b"",) or huge.startswith(b"HTTP/1.1 413"),
          "a body announced as 1 GB and not sent: dropped after %.1f s (%r)" % (seconds, huge[:20]))
    # 32 MB actually sent: refused, and not kept in memory.
    before = memory_kb(shelf.process)
    size = 32 * 1024 * 1024
    with socket.create_connection((shelf.host, shelf.port), timeout=30) as s:
        s.sendall(b"POST " + base + b"api/add HTTP/1.1\r\nHost: x\r\nContent-Type: "
                  b"application/json\r\nContent-Length: %d\r\n\r\n" % size)
        try:
            block = b"x" * 65536
            for _ in range(size // len(block)):
                s.sendall(block)
            answer = s.recv(100)
        except (ConnectionResetError, BrokenPipeError):
            answer = b"(closed)"
    grown = memory_kb(shelf.process) - before
    check((answer.startswith(b"HTTP/1.1 413") or answer == b"(closed)") and grown < 8 * 1024,
          "a 32 MB body: refused (%r), memory grew %d kB" % (answer[:20], grown))
    garbage = raw(shelf, b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" + b"\x00" * 64 + b"\r\n\r\n")
    check(garbage == b"" or garbage.startswith(b"HTTP/1.0 4") or garbage.startswith(b"HTTP/1.1 4"),
          "a TLS hello or other garbage: closed or 4xx (%r)" % garbage[:20])
    long_line = raw(shelf, b"GET " + base + b"api/search?q=" + b"a" * 100000 + b" HTTP/1.1\r\n"
                    b"Host: x\r\nConnection: close\r\n\r\n")
    check(long_line == b"" or long_line.split(b" ")[1][:1] in (b"2", b"4"),
          "a 100 kB request line: answered briefly or closed (%r)" % long_line[:20])


def slow_client_checks(shelf):
    slow = socket.create_connection((shelf.host, shelf.port), timeout=30)
    slow.sendall(b"GET " + shelf.base.encode() + b"api/queue HTTP/1.1\r\nHost: x\r\n")
    silent = socket.create_connection((shelf.host, shelf.port), timeout=30)
    (status, _, _), seconds = timed(lambda: shelf.get("api/queue"))
    check(status == 200 and seconds < 1.0,
          "others are served while two clients hang (%.3f s)" % seconds)
    start = time.monotonic()
    for s in (slow, silent):
        try:
            closed = s.recv(100) == b""
        except (socket.timeout, ConnectionResetError):
            closed = False
        s.close()
        waited = time.monotonic() - start
        check(closed and waited < 20, "a client that stops sending is dropped (after %.1f s)" % waited)


def page_checks(shelf):
    status, headers, body = shelf.get("")
    policy = headers.get("Content-Security-Policy", "")
    check(status == 200 and "script-src 'self'" in policy and "default-src 'none'" in policy,
          "the page forbids outside and inline scripts: %s" % policy)
    check("<script src=\"app.js\"" in body and "http" not in body.replace("http-equiv", ""),
          "the page loads only its own files")
    status, headers, body = shelf.get("api/search?q=kar")
    check(status == 200 and shelf.folder not in body and ".kar\"" not in body.replace("\\", ""),
          "a search gives no paths: %s" % body[:80])
    status, _, body = shelf.get("api/search")
    check(status == 200 and json.loads(body) == {"songs": []}, "a search of nothing lists nothing")


def main():
    shelf = RemoteShelf(sys.argv[1])
    try:
        page_checks(shelf)
        body_checks(shelf)
        protocol_checks(shelf)
        slow_client_checks(shelf)
        status, _, _ = shelf.add("0", "Ana")
        check(status == 200 and len(shelf.queue_list()) == 1, "a good request still works after all that")
        code, stderr = shelf.stop()
        check(code == 0, "and songshelf ends cleanly (%d: %s)" % (code, stderr.strip()[:200]))
    finally:
        shelf.close()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
