#!/usr/bin/python3
"""Writes tests/data/synth/fidelity/timidity-levels.txt: what TiMidity++ makes
of each fidelity fixture, for the synthesizer's tests to compare with.

Each fixture is rendered by TiMidity++ exactly as bench/synth_fidelity.py does
(22050 Hz mono, 32 voices, amplification 70, reverb and chorus off, fast decay,
its system configuration hidden), with freepats alone, and for the fixtures
that need a SoundFont also with the player's default configuration. For each
render the file keeps:

  song NAME CONFIG          the fixture and the configuration (freepats, default)
  bands B1 .. B22           long-term power per one-third-octave band, 63 Hz ..
                            8 kHz, in hundredths of a dB (Welch, 4096-point Hann,
                            the power of the bins summed, averaged over the
                            segments)
  levels L1 .. Ln           RMS level of every 10 ms (220.5 frames: windows of
                            220 and 221 frames alternate) in hundredths of a
                            dBFS, floored at -90 dB

Both are taken from the first to the last frame above -60 dBFS.

usage: timidity_reference.py [--out FILE]
Needs TiMidity++ (timidity), freepats and, for the default configuration,
timgm6mb-soundfont; run it again after changing a fixture.
"""

import argparse
import os
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import synth_fidelity as fidelity  # noqa: E402

import numpy as np  # noqa: E402

FIXTURES = os.path.join(ROOT, "tests", "data", "synth", "fidelity")
DEFAULT_CONFIG = os.path.join(ROOT, "resources", "patches", "timidity.cfg")
# Fixture, and the configurations it is rendered with.
SONGS = [
    ("cc121_after_volume.mid", ["freepats"]),
    ("cc121_before_volume.mid", ["freepats"]),
    ("drum_restrike.mid", ["freepats"]),
    ("drum_restrike_control.mid", ["freepats"]),
    ("envelope_balance.mid", ["freepats"]),
    ("strum_184_frames.mid", ["freepats"]),
    ("strum_192_frames.mid", ["freepats"]),
    ("missing_program.mid", ["default"]),
    ("missing_program_control.mid", ["default"]),
]


def sounding(x):
    """From the first to the last frame above -60 dBFS (TiMidity++ starts at
    the first note too, and its renders end in a long, faint tail)."""
    loud = np.nonzero(np.abs(x) > 10 ** (-60 / 20))[0]
    return x[loud[0]:loud[-1] + 1] if len(loud) else x


def ten_ms_levels(x):
    """dBFS of each 10 ms: windows of 220 and 221 frames in turn."""
    levels, at, i = [], 0, 0
    while at + 220 <= len(x):
        size = 220 + (i & 1)
        frame = x[at:at + size]
        rms = np.sqrt(np.mean(frame**2)) if len(frame) else 0.0
        levels.append(max(20 * np.log10(max(rms, 1e-12)), -90.0))
        at += size
        i += 1
    return levels


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default=os.path.join(FIXTURES, "timidity-levels.txt"))
    args = parser.parse_args()
    fidelity.hide_system_config("timidity_reference")
    lines = ["# TiMidity++'s renders of the fidelity fixtures: written by",
             "# tests/synth/timidity_reference.py (see there for the format)."]
    with tempfile.TemporaryDirectory() as work:
        configs = {"freepats": fidelity.freepats_config(work), "default": DEFAULT_CONFIG}
        out = os.path.join(work, "timidity.wav")
        for name, labels in SONGS:
            for label in labels:
                fidelity.run(fidelity.timidity_command(configs[label], os.path.join(FIXTURES, name), out),
                             "timidity_reference")
                x = sounding(fidelity.read_mono(out))
                lines.append(f"song {name} {label}")
                lines.append("bands " + " ".join(str(int(round(b * 100))) for b in fidelity.band_spectrum(x)))
                lines.append("levels " + " ".join(str(int(round(v * 100))) for v in ten_ms_levels(x)))
    with open(args.out, "w") as f:
        f.write("\n".join(lines) + "\n")
    print(f"timidity_reference: wrote {args.out}")


if __name__ == "__main__":
    main()
