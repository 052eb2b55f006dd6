#!/usr/bin/python3
"""The installed tree: `cmake --install BUILD --prefix PREFIX` into a temporary
prefix, then the installed programs run as a user would run them.

  install_check.py BUILD_DIR SOURCE_DIR

Checks the files installed (and that developer commands are not), that the
installed melodeck finds its data folder beside it (it then leaves the desktop
entry and MIME type to the system's instead of writing per-user copies), that
`PREFIX/bin/melodeck /i` hands a demo song's title lines to the catalogue's
"File info" window, that the MIME package installed is the one the program
writes per user when run from a build tree, and that the installed songshelf
finds the player beside it.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

BUILD, SOURCE = sys.argv[1], sys.argv[2]
FAILURES = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        FAILURES.append(what)


def environment(root):
    """A user of our own: fresh XDG folders, no display."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("XDG_") and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    for name in ("runtime", "config", "data", "cache"):
        os.makedirs(os.path.join(root, name), mode=0o700, exist_ok=True)
    env.update(XDG_RUNTIME_DIR=os.path.join(root, "runtime"),
               XDG_CONFIG_HOME=os.path.join(root, "config"),
               XDG_DATA_HOME=os.path.join(root, "data"),
               XDG_CACHE_HOME=os.path.join(root, "cache"),
               HOME=root)
    return env


def main():
    work = tempfile.mkdtemp(prefix="melodeck-install-")
    try:
        prefix = os.path.join(work, "prefix")
        done = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix],
                              capture_output=True, text=True)
        check(done.returncode == 0, "cmake --install into " + prefix)
        if done.returncode != 0:
            print(done.stdout + done.stderr)
            return 1

        expected = [
            "bin/melodeck", "bin/songshelf",
            "share/melodeck/patches/timidity.cfg", "share/melodeck/background.gif",
            "share/melodeck/melodeck.png",
            "share/melodeck/songs/twinkle.kar", "share/melodeck/songs/oh-susanna.kar",
            "share/melodeck/songs/frere-jacques.kar",
            "share/applications/melodeck.desktop", "share/applications/songshelf.desktop",
            "share/icons/hicolor/48x48/apps/melodeck.png",
            "share/icons/hicolor/128x128/apps/melodeck.png",
            "share/mime/packages/melodeck.xml",
            "share/metainfo/org.melodeck.Songshelf.metainfo.xml",
            "share/man/man1/melodeck.1.gz", "share/man/man1/songshelf.1.gz",
        ]
        for name in expected:
            check(os.path.isfile(os.path.join(prefix, name)), "installed " + name)
        for name in ("bin/melodeck", "bin/songshelf"):
            check(os.access(os.path.join(prefix, name), os.X_OK), name + " is executable")
        extra = sorted(set(os.listdir(os.path.join(prefix, "bin"))) - {"melodeck", "songshelf"})
        check(not extra, "no developer commands in bin/ (found: %s)" % ", ".join(extra))

        entry = open(os.path.join(prefix, "share/applications/melodeck.desktop")).read()
        check("Exec=melodeck %f\n" in entry and "MimeType=audio/x-karaoke;\n" in entry,
              "melodeck.desktop opens audio/x-karaoke files with the song's path")
        menu = open(os.path.join(prefix, "share/applications/songshelf.desktop")).read()
        check("Exec=songshelf %F\n" in menu and "NoDisplay" not in menu,
              "songshelf.desktop is a menu entry")

        # The installed player, with a catalogue window to hand the lines to.
        song = os.path.join(prefix, "share/melodeck/songs/twinkle.kar")
        user = os.path.join(work, "installed-user")
        env = environment(user)
        log = os.path.join(work, "catalogue.log")
        standin = subprocess.Popen(
            [os.path.join(BUILD, "bin/melodeck-catalogue-standin"), "--log", log,
             "--messages", "1", "--timeout-ms", "20000"], env=env)
        for _ in range(100):  # its windows, before the player looks for them
            if os.listdir(os.path.join(user, "runtime")):
                break
            time.sleep(0.05)
        info = subprocess.run([os.path.join(prefix, "bin/melodeck"), "/i", song], env=env,
                              capture_output=True, text=True, timeout=60)
        check(info.returncode == 0, "PREFIX/bin/melodeck /i SONG exits with 0 (%d: %s)"
              % (info.returncode, info.stderr.strip()))
        check(standin.wait(timeout=30) == 0, "the catalogue's File info window got a message")
        received = open(log).read() if os.path.exists(log) else ""
        print("      " + received.strip())
        check("window=File info kind=1" in received and
              "text=Twinkle, Twinkle, Little Star\\n" in received,
              "the song's title lines reached the File info window")

        data = env["XDG_DATA_HOME"]
        check(not os.path.exists(os.path.join(data, "applications/melodeck.desktop")),
              "installed: no per-user desktop entry shadowing the system's")
        check(not os.path.exists(os.path.join(data, "mime/packages/melodeck.xml")),
              "installed: no per-user MIME package")
        mimeapps = os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list")
        check(os.path.exists(mimeapps) and
              "audio/x-karaoke=melodeck.desktop;" in open(mimeapps).read(),
              "installed: .kar files open with the system's melodeck.desktop")

        # The same program from the build tree writes its own copies, and its
        # MIME package is the one installed.
        env = environment(os.path.join(work, "build-user"))
        subprocess.run([os.path.join(BUILD, "bin/melodeck")], env=env, timeout=60)
        own = os.path.join(env["XDG_DATA_HOME"], "mime/packages/melodeck.xml")
        check(os.path.exists(os.path.join(env["XDG_DATA_HOME"], "applications/melodeck.desktop")),
              "build tree: a per-user desktop entry")
        check(os.path.exists(own) and open(own).read() ==
              open(os.path.join(prefix, "share/mime/packages/melodeck.xml")).read(),
              "the installed MIME package is the one the program registers per user")

        # The installed songshelf finds the installed player beside it.
        env = environment(os.path.join(work, "shelf-user"))
        shelf = subprocess.run([os.path.join(prefix, "bin/songshelf"), "--no-window", song],
                               env=env, capture_output=True, text=True, timeout=120)
        check(("play %s\n" % song) in shelf.stdout and "player exit" in shelf.stdout,
              "the installed songshelf hands the song to the installed player: "
              + shelf.stdout.replace("\n", " | "))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
