#!/usr/bin/python3
"""Golden frames of the karaoke screen.

melodeck-frames draws chosen moments of the demo songs and of the fixture song
(tests/data/karaoke/berezka.kar); each picture is compared pixel for pixel with
its PNG under tests/data/karaoke/, and the frame table of a whole demo song
with twinkle-frames.tsv.

    /usr/bin/python3 tests/karaoke/golden_frames.py --tool BUILD/bin/melodeck-frames
    /usr/bin/python3 tests/karaoke/golden_frames.py --tool BUILD/bin/melodeck-frames --update

--update writes the PNGs and the table anew from the tool's output; look at
every PNG before committing it. On a mismatch the picture drawn is kept as
<temporary folder>/golden-<name>.png and its path printed.
Exit status: 0 all equal (or updated), 1 a difference or a failed run, 2 usage.
"""

import argparse
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
DATA = os.path.join(REPO, "tests", "data", "karaoke")
TWINKLE = "resources/songs/twinkle.kar"
SUSANNA = "resources/songs/oh-susanna.kar"
BEREZKA = "tests/data/karaoke/berezka.kar"

# name, song, melodeck-frames options, frame, what it shows
CASES = [
    ("demo-first-frame", TWINKLE, [], 1,
     "frame 1: the loading banner; the version line yellow with the ball above it; "
     "every line rising from the bottom edge"),
    ("demo-verse", TWINKLE, [], 76,
     "in the first verse: sung text blue, the syllable being sung yellow, the coming "
     "ones white, the ball, the strip"),
    ("demo-scrolled", TWINKLE, [], 250,
     "a later page: the lyrics have scrolled up"),
    ("demo-panel", TWINKLE, ["--key", "74:space"], 76,
     "space pressed: the control panel and the pause label"),
    ("demo-end", TWINKLE, [], 400,
     "after the song: all text sung, the freeing banner"),
    ("demo-wide", SUSANNA, ["--size", "428x240"], 130,
     "the wide screen in the verse"),
    ("cyrillic-before-start", BEREZKA, [], 19,
     "Windows-1251 lyrics drawn with the first (Western) character set"),
    ("cyrillic-after-start", BEREZKA, ["--key", "20:start"], 60,
     "after start: the Windows-1251 set"),
    ("gap-bar", BEREZKA, ["--key", "20:start"], 150,
     "an eight-second gap: the bar at the right edge"),
]
TABLE = ("twinkle-frames.tsv", TWINKLE, [])


def run(tool, song, options, out, frame=None):
    args = [tool] + options
    if frame is not None:
        args += ["--frames", str(frame), "--every", str(max(frame - 1, 1))]
    args += [os.path.join(REPO, song), out]
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(args)}: exit status {done.returncode}: {done.stderr.strip()}")


def picture(tool, case, work):
    name, song, options, frame, _ = case
    out = os.path.join(work, name)
    run(tool, song, options, out, frame)
    path = os.path.join(out, "frame-%05d.ppm" % frame)
    if not os.path.exists(path):
        raise RuntimeError(f"{name}: the song ended before frame {frame}")
    with Image.open(path) as image:
        return image.convert("RGB")


def check_picture(tool, case, work, update):
    name = case[0]
    drawn = picture(tool, case, work)
    golden_path = os.path.join(DATA, name + ".png")
    if update:
        drawn.save(golden_path, optimize=True)
        print(f"wrote {os.path.relpath(golden_path, REPO)}: {case[4]}")
        return True
    if not os.path.exists(golden_path):
        print(f"{name}: no golden picture {golden_path}")
        return False
    with Image.open(golden_path) as image:
        golden = image.convert("RGB")
    if golden.size == drawn.size and ImageChops.difference(golden, drawn).getbbox() is None:
        return True
    kept = os.path.join(tempfile.gettempdir(), f"golden-{name}.png")
    drawn.save(kept)
    if golden.size != drawn.size:
        print(f"{name}: drawn {drawn.size}, golden {golden.size}; drawn picture kept as {kept}")
    else:
        diff = ImageChops.difference(golden, drawn)
        count = sum(1 for p in diff.getdata() if p != (0, 0, 0))
        print(f"{name}: {count} pixels differ within {diff.getbbox()}; drawn picture kept as {kept}")
    return False


def check_table(tool, work, update):
    name, song, options = TABLE
    out = os.path.join(work, "table")
    run(tool, song, options + ["--every", "100000"], out)
    with open(os.path.join(out, "frames.tsv")) as f:
        drawn = f.read()
    golden_path = os.path.join(DATA, name)
    if update:
        with open(golden_path, "w") as f:
            f.write(drawn)
        print(f"wrote {os.path.relpath(golden_path, REPO)}")
        return True
    with open(golden_path) as f:
        golden = f.read()
    if drawn == golden:
        return True
    for number, (a, b) in enumerate(zip(golden.splitlines(), drawn.splitlines()), start=1):
        if a != b:
            print(f"{name}: line {number} is {b!r}, expected {a!r}")
            break
    else:
        print(f"{name}: {len(drawn.splitlines())} lines, expected {len(golden.splitlines())}")
    return False


def main(argv):
    parser = argparse.ArgumentParser(description="Compare or regenerate the karaoke screen's golden frames.")
    parser.add_argument("--tool", required=True, help="the melodeck-frames program")
    parser.add_argument("--update", action="store_true", help="write the golden files anew")
    args = parser.parse_args(argv)
    ok = True
    with tempfile.TemporaryDirectory(prefix="melodeck-golden-") as work:
        try:
            for case in CASES:
                ok = check_picture(args.tool, case, work, args.update) and ok
            ok = check_table(args.tool, work, args.update) and ok
        except (RuntimeError, OSError) as e:
            print(f"golden_frames: {e}", file=sys.stderr)
            return 1
    if ok and not args.update:
        print(f"{len(CASES)} golden frames and the frame table match")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
