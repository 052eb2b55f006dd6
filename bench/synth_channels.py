#!/usr/bin/python3
"""Channel by channel, how closely melodeck-render matches TiMidity++ on a song.

For every MIDI channel that plays notes, the song is rendered by both with the
notes of all other channels removed (their controller and program events
stay, so every channel keeps its state), and the two renders are compared as
synth_fidelity.py compares whole songs: level correlation of 100 ms windows,
one-third-octave spectrum correlation and the RMS difference. A channel that
differs points at its instrument or its controllers.

TiMidity++'s system configuration is hidden, as in synth_fidelity.py.

usage: synth_channels.py [--render PATH] [--config CFG] [--no-fast-decay] SONG...
"""

import argparse
import os
import sys
import tempfile

import mido
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synth_fidelity as fidelity  # noqa: E402
from synth_speed import plain_midi  # noqa: E402


def only_channel(song, channel, path):
    midi = mido.MidiFile(song, clip=True)
    for track in midi.tracks:
        kept, carry = [], 0
        for msg in track:
            if msg.type in ("note_on", "note_off", "polytouch") and msg.channel != channel:
                carry += msg.time
                continue
            kept.append(msg.copy(time=msg.time + carry))
            carry = 0
        track[:] = kept
    midi.save(path)


def channels_and_programs(song):
    midi = mido.MidiFile(song, clip=True)
    programs, playing = {}, set()
    for track in midi.tracks:
        for msg in track:
            if msg.type == "program_change":
                programs.setdefault(msg.channel, set()).add(msg.program)
            elif msg.type == "note_on" and msg.velocity > 0:
                playing.add(msg.channel)
    return sorted(playing), programs


def compare(ours_path, theirs_path):
    a, b = fidelity.read_mono(ours_path), fidelity.read_mono(theirs_path)
    la, lb = fidelity.window_levels(a), fidelity.window_levels(b)
    lag = fidelity.best_lag(la, lb)
    if lag >= 0:
        a, la = a[lag * fidelity.WINDOW:], la[lag:]
    else:
        b, lb = b[-lag * fidelity.WINDOW:], lb[-lag:]
    n = min(len(la), len(lb))
    la, lb, a, b = la[:n], lb[:n], a[: n * fidelity.WINDOW], b[: n * fidelity.WINDOW]
    sounding = (la > fidelity.SILENT_DB) | (lb > fidelity.SILENT_DB)
    if sounding.sum() < 3:
        return None
    level = np.corrcoef(la[sounding], lb[sounding])[0, 1]
    spectrum = np.corrcoef(fidelity.band_spectrum(a), fidelity.band_spectrum(b))[0, 1]
    rms = 20 * np.log10(np.sqrt(np.mean(a**2)) / np.sqrt(np.mean(b**2)))
    return level, spectrum, rms


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--render", default=os.path.join(fidelity.ROOT, "build", "bin", "melodeck-render"))
    parser.add_argument("--config", help="timidity.cfg to use (default: freepats alone)")
    parser.add_argument("--no-fast-decay", dest="fast_decay", action="store_false")
    parser.add_argument("songs", nargs="+")
    args = parser.parse_args()
    fidelity.hide_system_config("synth_channels")

    with tempfile.TemporaryDirectory() as work:
        config = args.config
        if not config:
            config = os.path.join(work, "freepats.cfg")
            with open(config, "w") as f:
                f.write(fidelity.FREEPATS)
        for song in args.songs:
            plain = plain_midi(song, work)
            channels, programs = channels_and_programs(plain)
            print(f"song: {os.path.basename(song)}")
            print(f"  {'channel':>7} {'programs':>12} {'level':>6} {'spectrum':>8} {'RMS dB':>7}")
            for channel in channels:
                part = os.path.join(work, f"channel{channel}.mid")
                only_channel(plain, channel, part)
                ours, theirs = os.path.join(work, "ours.wav"), os.path.join(work, "theirs.wav")
                fidelity.render_both(args.render, config, part, ours, theirs, args.fast_decay,
                                     tool="synth_channels")
                result = compare(ours, theirs)
                names = ",".join(str(p) for p in sorted(programs.get(channel, {0})))
                if result is None:
                    print(f"  {channel + 1:7} {names:>12} {'silent':>6}")
                else:
                    level, spectrum, rms = result
                    print(f"  {channel + 1:7} {names:>12} {level:6.3f} {spectrum:8.3f} {rms:+7.1f}")


if __name__ == "__main__":
    main()
