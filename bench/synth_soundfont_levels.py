#!/usr/bin/python3
"""Loudness of a SoundFont's General MIDI presets beside the freepats patches.

Renders, through melodeck-render, one phrase (seven notes over two octaves,
velocity 100, half a second each) for every melodic program, once with the
freepats GUS patch (where freepats has one) and once with the SoundFont's
preset of bank 0 at its own level; and the GM drum notes 27..87 once each way.
It prints the level difference per program and what the default
configuration needs: the amp= that brings the SoundFont to freepats' level
(the median difference over the programs both sets have), and "%font" lines
for the programs freepats lacks, each matched to the median freepats level
of the same General MIDI family where freepats has any of it.

With --against-timidity it compares instead, program by program, what the
default configuration (resources/patches/timidity.cfg, or --config) plays
from the SoundFont (the programs and drum notes freepats lacks) as
melodeck-render and TiMidity++ play it from that same configuration: the
level difference of each phrase (its first 3.5 s, from its first sound), and
their median and quartiles. TiMidity++'s system configuration is hidden (see
synth_fidelity.py).

usage: synth_soundfont_levels.py [--render PATH] [--font SF2] [--lines]
       synth_soundfont_levels.py --against-timidity [--render PATH] [--config CFG]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import wave

import mido
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synth_fidelity as fidelity  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FREEPATS = "dir /usr/share/midi/freepats\nsource /etc/timidity/freepats.cfg\n"
NOTES = [48, 52, 55, 60, 64, 67, 72]


def phrase(path, channel, program, notes):
    song = mido.MidiFile(ticks_per_beat=480)
    track = mido.MidiTrack()
    song.tracks.append(track)
    track.append(mido.MetaMessage("set_tempo", tempo=500000))
    track.append(mido.Message("program_change", channel=channel, program=program))
    for note in notes:
        track.append(mido.Message("note_on", channel=channel, note=note, velocity=100))
        track.append(mido.Message("note_off", channel=channel, note=note, time=480))
    song.save(path)


def level(render, config, song, out):
    done = subprocess.run([render, "--config", config, song, out], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"synth_soundfont_levels: render failed: {done.stderr.strip()[-300:]}")
    with wave.open(out, "rb") as w:
        x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768
    rms = np.sqrt(np.mean(x**2)) if len(x) else 0.0
    return 20 * np.log10(rms) if rms > 1e-6 else None


def freepats_map():
    programs, drums, table = set(), set(), None
    with open("/etc/timidity/freepats.cfg") as cfg:
        for line in cfg:
            words = line.split("#")[0].split()
            if not words:
                continue
            if words[0] in ("bank", "drumset"):
                table = programs if words[0] == "bank" else drums
            elif words[0].isdigit() and table is not None:
                table.add(int(words[0]))
    return programs, drums


def phrase_db(path):
    """RMS level of a render's first 3.5 s from its first sound; None if silent."""
    x = fidelity.read_mono(path)
    loud = np.nonzero(np.abs(x) > 1e-4)[0]
    if len(loud) == 0:
        return None
    x = x[loud[0]:loud[0] + int(3.5 * fidelity.RATE)]
    return 20 * np.log10(np.sqrt(np.mean(x**2)))


def against_timidity(args):
    fidelity.hide_system_config("synth_soundfont_levels")
    config = args.config or os.path.join(ROOT, "resources", "patches", "timidity.cfg")
    programs, drums = freepats_map()
    rows = [("program", p, 0, p, NOTES) for p in range(128) if p not in programs]
    rows += [("drum", k, 9, 0, [k, k, k]) for k in range(27, 88) if k not in drums]
    diffs = []
    with tempfile.TemporaryDirectory() as work:
        song, ours, theirs = (os.path.join(work, n) for n in ("p.mid", "m.wav", "t.wav"))
        print(f"{'what':8} {'number':>6} {'melodeck dB':>12} {'TiMidity++ dB':>14} {'difference':>11}")
        for kind, number, channel, program, notes in rows:
            phrase(song, channel, program, notes)
            fidelity.render_both(args.render, config, song, ours, theirs, tool="synth_soundfont_levels")
            a, b = phrase_db(ours), phrase_db(theirs)
            if a is None or b is None:
                print(f"{kind:8} {number:6} {'silent' if a is None else f'{a:.1f}':>12} "
                      f"{'silent' if b is None else f'{b:.1f}':>14}")
                continue
            diffs.append(a - b)
            print(f"{kind:8} {number:6} {a:12.1f} {b:14.1f} {a - b:+11.2f}")
    d = np.array(diffs)
    print(f"{len(d)} phrases: difference median {np.median(d):+.2f} dB, quartiles "
          f"{np.percentile(d, 25):+.2f} .. {np.percentile(d, 75):+.2f} dB, within 1 dB: "
          f"{int(np.sum(np.abs(d) <= 1.0))}, worst {d[np.argmax(np.abs(d))]:+.2f} dB")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--render", default=os.path.join(ROOT, "build", "bin", "melodeck-render"))
    parser.add_argument("--font", default="/usr/share/sounds/sf2/TimGM6mb.sf2")
    parser.add_argument("--lines", action="store_true", help="print the %%font lines only")
    parser.add_argument("--against-timidity", action="store_true")
    parser.add_argument("--config")
    args = parser.parse_args()
    if args.against_timidity:
        against_timidity(args)
        return
    if not os.path.exists(args.font):
        sys.exit(f"synth_soundfont_levels: no SoundFont at {args.font}")
    programs, drums = freepats_map()

    with tempfile.TemporaryDirectory() as work:
        fp_cfg = os.path.join(work, "freepats.cfg")
        with open(fp_cfg, "w") as f:
            f.write(FREEPATS)
        sf_cfg = os.path.join(work, "font.cfg")
        with open(sf_cfg, "w") as f:
            f.write(f"soundfont \"{args.font}\" order=0\n")
        song, out = os.path.join(work, "p.mid"), os.path.join(work, "p.wav")
        fp, sf = {}, {}
        for program in range(128):
            phrase(song, 0, program, NOTES)
            sf[program] = level(args.render, sf_cfg, song, out)
            if program in programs:
                fp[program] = level(args.render, fp_cfg, song, out)
        drum_fp, drum_sf = {}, {}
        for key in range(27, 88):
            phrase(song, 9, 0, [key])
            drum_sf[key] = level(args.render, sf_cfg, song, out)
            if key in drums:
                drum_fp[key] = level(args.render, fp_cfg, song, out)

    shared = [p for p in fp if fp[p] is not None and sf[p] is not None]
    diffs = np.array([fp[p] - sf[p] for p in shared])
    offset = float(np.median(diffs))
    drum_shared = [k for k in drum_fp if drum_fp[k] is not None and drum_sf[k] is not None]
    drum_diffs = np.array([drum_fp[k] - drum_sf[k] for k in drum_shared])
    amp = round(100 * 10 ** (offset / 20))

    lines = []
    for program in range(128):
        if program in programs or sf[program] is None:
            continue
        family = [fp[p] for p in range(program // 8 * 8, program // 8 * 8 + 8) if fp.get(p) is not None]
        target = float(np.median(family)) if family else float(np.median([v for v in fp.values() if v is not None]))
        lines.append((program, round(100 * 10 ** ((target - sf[program]) / 20))))

    if args.lines:
        for program, program_amp in lines:
            print(f"{program} %font TimGM6mb.sf2 0 {program} amp={program_amp}")
        return
    print("program  freepats dB  SoundFont dB  difference")
    for program in range(128):
        a, b = fp.get(program), sf[program]
        print(f"{program:7}  {a if a is not None else float('nan'):11.1f}  {b if b is not None else float('nan'):12.1f}"
              f"  {(a - b) if a is not None and b is not None else float('nan'):10.1f}")
    print(f"melodic: {len(shared)} programs in both; difference median {offset:+.1f} dB, "
          f"quartiles {np.percentile(diffs, 25):+.1f} .. {np.percentile(diffs, 75):+.1f} dB")
    print(f"drums: {len(drum_shared)} notes in both; difference median {np.median(drum_diffs):+.1f} dB, "
          f"quartiles {np.percentile(drum_diffs, 25):+.1f} .. {np.percentile(drum_diffs, 75):+.1f} dB")
    print(f"soundfont amp= for the median: {amp}")
    for program, program_amp in lines:
        print(f"{program} %font TimGM6mb.sf2 0 {program} amp={program_amp}")


if __name__ == "__main__":
    main()
