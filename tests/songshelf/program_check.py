#!/usr/bin/python3
"""songshelf without a window, with a stand-in player: the songs of a folder
handed over in order, the player's next request answered from the list, a
failing song passed over, the status at the end; and the one-line errors.

  program_check.py BUILD_DIR
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shelf_checks import User, check, summary  # noqa: E402

BUILD = sys.argv[1]
SHELF = os.path.join(BUILD, "bin/songshelf")
FAKE = os.path.join(BUILD, "bin/songshelf-fake-player")


def run(user, *arguments, timeout=120):
    return subprocess.run([SHELF, *arguments], env=user.env, capture_output=True, text=True,
                          timeout=timeout)


def queue_checks(user):
    """Three singers add two songs each, in a mixed order: the queue lists and
    plays them in fair turns, one song each per round in joining order."""
    folder = user.songs("party", ["ana1.kar", "ana2.kar", "bo1.kar", "bo2.kar", "cy1.kar",
                                  "cy2.kar", "not-a-song.txt"])
    song = lambda name: os.path.join(folder, name)  # noqa: E731
    for singer, name in [("Ana", "ana1.kar"), ("Bo", "bo1.kar"), ("Ana", "ana2.kar"),
                         ("Bo", "bo2.kar"), ("Cy", "cy1.kar"), ("Cy", "cy2.kar")]:
        done = run(user, "--queue-add", singer, song(name))
        check(done.returncode == 0 and done.stderr == "",
              "--queue-add %s %s (%d: %s)" % (singer, name, done.returncode, done.stderr.strip()))
    fair = [("Ana", "ana1.kar"), ("Bo", "bo1.kar"), ("Cy", "cy1.kar"), ("Ana", "ana2.kar"),
            ("Bo", "bo2.kar"), ("Cy", "cy2.kar")]
    done = run(user, "--queue-list")
    listed = ["%d\t%s\t%s" % (i + 1, singer, song(name)) for i, (singer, name) in enumerate(fair)]
    check(done.returncode == 0 and done.stdout.splitlines() == listed,
          "--queue-list in fair turns:\n      " + "\n      ".join(done.stdout.splitlines()))

    for arguments, message in [
            (["--queue-add", "Ana", song("not-a-song.txt")], "not a song file"),
            (["--queue-add", "Ana", song("missing.kar")], "cannot open"),
            (["--queue-add", "", song("ana1.kar")], "cannot be empty"),
            (["--queue-add", "Ana"], "needs a singer's name and a song")]:
        done = run(user, *arguments)
        check(done.returncode != 0 and message in done.stderr,
              "%s refused: \"%s\" (%d: %s)" % (" ".join(arguments[1:]), message, done.returncode,
                                               done.stderr.strip()))

    done = run(user, "--no-window", "--play-queue", "--player", FAKE)
    played = [line for line in done.stdout.splitlines() if line.startswith("play ")]
    check(played == ["play %s singer %s" % (song(name), singer) for singer, name in fair],
          "--play-queue plays them in the same order:\n      " + "\n      ".join(played))
    check(done.returncode == 0, "status 0 after the queue (%d: %s)"
          % (done.returncode, done.stderr.strip()))
    check(user.player_log()[-3:] == ["answer " + song("cy2.kar") + " singer Cy",
                                     "start " + song("cy2.kar") + " singer Cy", "answer none"],
          "the player got each song with its singer, then none: %s" % user.player_log()[-3:])
    done = run(user, "--queue-list")
    check(done.returncode == 0 and done.stdout == "", "the queue is empty afterwards")
    done = run(user, "--no-window", "--play-queue", "--player", FAKE)
    check(done.returncode == 1 and "The queue is empty." in done.stderr,
          "an empty queue: status 1 and a message (%d: %s)" % (done.returncode, done.stderr.strip()))


def main():
    user = User()
    try:
        folder = user.songs("songs", ["a.kar", "b-next.kar", "c.kar", "d-fail.kar", "e.kar",
                                      "notes.txt"])
        done = run(user, "--no-window", "--player", FAKE, folder)
        song = lambda name: os.path.join(folder, name)  # noqa: E731
        expected = ["play " + song("a.kar"), "player exit 0",
                    "play " + song("b-next.kar"),
                    "play " + song("c.kar"),  # the answer to the next request
                    "player exit 0",
                    "play " + song("d-fail.kar"), "player exit 3",
                    "play " + song("e.kar"), "player exit 0"]
        check(done.stdout.splitlines() == expected,
              "play lines and the player's exits in order:\n      "
              + "\n      ".join(done.stdout.splitlines()))
        check(done.returncode == 1, "status 1 after a song failed (%d)" % done.returncode)
        check("player ended with exit 3 on d-fail.kar" in done.stderr,
              "the failure named on standard error: " + done.stderr.strip())
        check(user.player_log() == ["start " + song("a.kar"), "start " + song("b-next.kar"),
                                    "answer " + song("c.kar"), "start " + song("c.kar"),
                                    "start " + song("d-fail.kar"), "start " + song("e.kar")],
              "the player saw the same songs")

        # The last song's next request ends the player; status 0 when all played.
        folder = user.songs("two", ["x.kar", "y-next.kar"])
        done = run(user, "--no-window", "--player", FAKE, folder)
        check(done.stdout.splitlines() == ["play " + os.path.join(folder, "x.kar"),
                                           "player exit 0",
                                           "play " + os.path.join(folder, "y-next.kar"),
                                           "player exit 0"] and done.returncode == 0,
              "a next request after the last song ends the run with 0: "
              + done.stdout.replace("\n", " | "))
        check(user.player_log()[-1] == "answer none", "the player was told there is none")

        queue_checks(user)

        # Errors: one line and a status, never a hang.
        empty = user.songs("empty", ["readme.txt"])
        cases = [
            (["--no-window", "--player", FAKE, empty], 1, "No songs found."),
            (["--no-window", "--player", FAKE, os.path.join(user.root, "nowhere")], 1,
             "no such file or folder"),
            (["--no-window", "--player", os.path.join(user.root, "no-player")], 1,
             "cannot find the player"),
            (["--bogus"], 2, "unknown option --bogus"),
            (["--player", FAKE, empty], 1, "no display"),
        ]
        for arguments, status, message in cases:
            done = run(user, *arguments, timeout=60)
            check(done.returncode == status and message in done.stderr,
                  "%s: status %d and \"%s\" (%d: %s)" % (" ".join(arguments[-1:]), status, message,
                                                         done.returncode, done.stderr.strip()))
        done = run(user, "--help")
        check(done.returncode == 0 and "Usage: songshelf" in done.stdout, "--help")
    finally:
        user.remove()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
