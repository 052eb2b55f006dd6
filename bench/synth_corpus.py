#!/usr/bin/python3
"""melodeck-render beside TiMidity++ on every song of the corpus and every
fidelity fixture, with two configurations: freepats alone, and the player's
default configuration (freepats, the programs and drums it lacks from the
TimGM6mb SoundFont). Both renderers read exactly the same configuration:
TiMidity++'s system configuration is hidden (see synth_fidelity.py).

For each song and configuration it prints the figures of synth_fidelity.py
(level and spectrum correlation, RMS difference, 10 ms envelope correlation,
windows silent on one side only) and marks the rows that miss the goal:
level >= 0.99, spectrum >= 0.985, |RMS| <= 1 dB.

  --json FILE      also writes the figures as JSON
  --before FILE    a JSON file of an earlier run (another build): the table
                   then shows both, before -> after
  --only TEXT      only the songs whose name contains TEXT

usage: synth_corpus.py [--render PATH] [--json FILE] [--before FILE] [--only TEXT]
Songs: the top level of ../shared/corpus/midi (the damaged and non-MIDI files
are left out) and tests/data/synth/fidelity/*.mid.
"""

import argparse
import glob
import json
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synth_fidelity as fidelity  # noqa: E402

ROOT = fidelity.ROOT
CORPUS = fidelity.shared_folder("corpus", "midi")
FIXTURES = os.path.join(ROOT, "tests", "data", "synth", "fidelity")
DEFAULT_CONFIG = os.path.join(ROOT, "resources", "patches", "timidity.cfg")
GOAL = {"level": 0.99, "spectrum": 0.985, "rms": 1.0}


def songs(only):
    found = []
    for pattern in ("*.mid", "*.kar", "*.rmi"):
        found += glob.glob(os.path.join(CORPUS, pattern))
    found = sorted(found) + sorted(glob.glob(os.path.join(FIXTURES, "*.mid")))
    if not glob.glob(os.path.join(CORPUS, "*")):
        print(f"synth_corpus: no corpus at {CORPUS}: the fixtures alone", file=sys.stderr)
    return [s for s in found if not only or only in os.path.basename(s)]


def meets(r):
    return r is None or (r["level"] >= GOAL["level"] and r["spectrum"] >= GOAL["spectrum"]
                         and abs(r["rms"]) <= GOAL["rms"])


def cell(r):
    if r is None:
        return "silent"
    return f"{r['level']:.3f} / {r['spectrum']:.3f} / {r['rms']:+.2f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--render", default=os.path.join(ROOT, "build", "bin", "melodeck-render"))
    parser.add_argument("--json")
    parser.add_argument("--before")
    parser.add_argument("--only")
    args = parser.parse_args()
    fidelity.np.seterr(all="ignore")
    if shutil.which("timidity") is None:
        sys.exit("synth_corpus: TiMidity++ (timidity) is not installed")
    fidelity.hide_system_config("synth_corpus")
    before = {}
    if args.before:
        with open(args.before) as f:
            before = json.load(f)

    results = {}
    with tempfile.TemporaryDirectory() as work:
        configs = {"freepats": fidelity.freepats_config(work), "default": DEFAULT_CONFIG}
        ours, theirs = os.path.join(work, "ours.wav"), os.path.join(work, "theirs.wav")
        for song in songs(args.only):
            name = os.path.basename(song)
            for label, config in configs.items():
                fidelity.render_both(args.render, config, song, ours, theirs, tool="synth_corpus")
                results[f"{name}|{label}"] = fidelity.compare_files(ours, theirs)

    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1, sort_keys=True)

    print("level / spectrum / RMS dB against TiMidity++ with the same configuration "
          "(* misses level >= 0.99, spectrum >= 0.985, |RMS| <= 1 dB)")
    header = f"{'song':34} {'configuration':13} "
    header += f"{'before':25} {'after':25}" if before else f"{'figures':25} {'envelope':>8} {'silent':>7}"
    print(header)
    misses = 0
    for key, r in results.items():
        name, label = key.split("|")
        mark = " " if meets(r) else "*"
        misses += mark == "*"
        if before:
            b = before.get(key)
            old = cell(b) + (" " if meets(b) else "*") if key in before else "-"
            print(f"{name:34} {label:13} {old:25} {cell(r)}{mark}")
        else:
            extra = "" if r is None else f"{r['envelope']:8.3f} {r['silent_ours']:3}/{r['silent_theirs']:<3}"
            print(f"{name:34} {label:13} {cell(r)}{mark} {extra}")
    print(f"{len(results) - misses} of {len(results)} meet the goal")


if __name__ == "__main__":
    main()
