#!/usr/bin/python3
"""How closely melodeck-render's output matches TiMidity++'s dry render.

Both render SONG with the same timidity.cfg at 22050 Hz mono 16-bit (TiMidity++
with 32 voices, amplification 70, reverb and chorus off, and fast decay as the
player uses it). The two signals are
aligned by the lag that best matches their 100 ms level envelopes (melodeck
starts at the first note), then compared:

  level correlation     Pearson correlation of the 100 ms RMS levels in dB
                        (floored at -60 dBFS), over windows where either
                        render sounds
  spectrum correlation  correlation of the long-term spectra in one-third-
                        octave bands (63 Hz .. 8 kHz, dB), and their mean
                        absolute difference in dB
  RMS difference        overall RMS level of melodeck minus TiMidity++, dB
  silent windows        100 ms windows below -60 dBFS in one render while the
                        other sounds, counted each way

usage: synth_fidelity.py [--render PATH] [--config CFG] [--keep DIR] [--no-fast-decay] [SONG]
Default song: TiMidity++'s example test_sample.mid; default configuration:
freepats alone.
"""

import argparse
import gzip
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLE = "/usr/share/doc/timidity/examples/test_sample.mid.gz"
FREEPATS = "dir /usr/share/midi/freepats\nsource /etc/timidity/freepats.cfg\n"
RATE = 22050
WINDOW = RATE // 10  # 100 ms
SILENT_DB = -60.0


def read_mono(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getframerate() != RATE:
            sys.exit(f"synth_fidelity: {path}: expected 16-bit {RATE} Hz")
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768.0
        if w.getnchannels() == 2:
            data = data.reshape(-1, 2).mean(axis=1)
        return data


def window_levels(x):
    n = len(x) // WINDOW
    frames = x[: n * WINDOW].reshape(n, WINDOW)
    rms = np.sqrt(np.mean(frames**2, axis=1))
    return np.maximum(20 * np.log10(np.maximum(rms, 1e-12)), SILENT_DB)


def best_lag(a, b, max_windows=100):
    """Lag in windows of b against a that best matches their level envelopes."""
    best, best_score = 0, -np.inf
    for lag in range(-max_windows, max_windows + 1):
        x, y = (a[lag:], b) if lag >= 0 else (a, b[-lag:])
        n = min(len(x), len(y))
        if n < 20:
            continue
        score = np.corrcoef(x[:n], y[:n])[0, 1]
        if score > best_score:
            best, best_score = lag, score
    return best


def band_spectrum(x):
    """Long-term power per one-third-octave band, dB (Welch, 4096-point Hann)."""
    size = 4096
    hop = size // 2
    win = np.hanning(size)
    count = max(1, (len(x) - size) // hop + 1)
    power = np.zeros(size // 2 + 1)
    for i in range(count):
        seg = x[i * hop : i * hop + size]
        if len(seg) < size:
            seg = np.pad(seg, (0, size - len(seg)))
        power += np.abs(np.fft.rfft(seg * win)) ** 2
    freqs = np.fft.rfftfreq(size, 1 / RATE)
    centres = 1000 * 2.0 ** (np.arange(-12, 10) / 3)  # 63 Hz .. 8 kHz
    bands = []
    for fc in centres:
        sel = (freqs >= fc * 2 ** (-1 / 6)) & (freqs < fc * 2 ** (1 / 6))
        bands.append(10 * np.log10(max(power[sel].sum() / count, 1e-20)))
    return np.array(bands)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--render", default=os.path.join(ROOT, "build", "bin", "melodeck-render"))
    # Both sides play the same GUS patches: freepats alone (the player's own
    # configuration adds a SoundFont that the others would read differently).
    parser.add_argument("--config", help="timidity.cfg to use (default: freepats alone)")
    parser.add_argument("--keep", help="folder to keep the two WAV files in")
    # The player renders with fast decay (envelopes at twice the rate), so
    # TiMidity++ is asked for the same; --no-fast-decay compares with its
    # default envelopes instead.
    parser.add_argument("--no-fast-decay", dest="fast_decay", action="store_false")
    parser.add_argument("song", nargs="?")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as temp:
        work = args.keep or temp
        os.makedirs(work, exist_ok=True)
        if not args.config:
            args.config = os.path.join(temp, "freepats.cfg")
            with open(args.config, "w") as cfg:
                cfg.write(FREEPATS)
        song = args.song
        if song is None:
            song = os.path.join(temp, "test_sample.mid")
            with gzip.open(EXAMPLE, "rb") as src, open(song, "wb") as dst:
                dst.write(src.read())
        ours = os.path.join(work, "melodeck.wav")
        theirs = os.path.join(work, "timidity.wav")
        for command in (
            [args.render, "--config", args.config, song, ours],
            ["timidity", "-Ow", "-o", theirs, "-s", str(RATE), "--output-mono", "-p", "32",
             "-EFreverb=d", "-EFchorus=d", "-A70"] + (["-f"] if args.fast_decay else [])
            + ["-c", args.config, song],
        ):
            done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if done.returncode != 0:
                sys.exit(f"synth_fidelity: {command[0]} failed: {done.stderr.strip()[-300:]}")
        a, b = read_mono(ours), read_mono(theirs)

    la, lb = window_levels(a), window_levels(b)
    lag = best_lag(la, lb)
    if lag >= 0:
        a, la = a[lag * WINDOW :], la[lag:]
    else:
        b, lb = b[-lag * WINDOW :], lb[-lag:]
    n = min(len(la), len(lb))
    la, lb = la[:n], lb[:n]
    a, b = a[: n * WINDOW], b[: n * WINDOW]

    sounding = (la > SILENT_DB) | (lb > SILENT_DB)
    level_corr = np.corrcoef(la[sounding], lb[sounding])[0, 1]
    sa, sb = band_spectrum(a), band_spectrum(b)
    spectrum_corr = np.corrcoef(sa, sb)[0, 1]
    # Band difference with the overall level difference taken out: the shape.
    rms_a = 20 * np.log10(np.sqrt(np.mean(a**2)))
    rms_b = 20 * np.log10(np.sqrt(np.mean(b**2)))
    band_diff = np.mean(np.abs((sa - sb) - (rms_a - rms_b)))
    silent_ours = int(np.sum((la <= SILENT_DB) & (lb > SILENT_DB)))
    silent_theirs = int(np.sum((lb <= SILENT_DB) & (la > SILENT_DB)))

    print(f"song: {os.path.basename(song)}; {n} windows of 100 ms compared; alignment {lag * 100} ms")
    print(f"level correlation (100 ms, dB):      {level_corr:.3f}")
    print(f"spectrum correlation (1/3 octave):   {spectrum_corr:.3f}  (mean band difference {band_diff:.1f} dB)")
    print(f"RMS: melodeck {rms_a:.1f} dBFS, timidity {rms_b:.1f} dBFS, difference {rms_a - rms_b:+.1f} dB")
    print(f"windows silent in melodeck only: {silent_ours}; silent in timidity only: {silent_theirs}")


if __name__ == "__main__":
    main()
