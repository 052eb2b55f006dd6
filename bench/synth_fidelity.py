#!/usr/bin/python3
"""How closely melodeck-render's output matches TiMidity++'s dry render.

Both render SONG with the same timidity.cfg at 22050 Hz mono 16-bit (TiMidity++
with 32 voices, amplification 70, reverb and chorus off, and fast decay as the
player uses it). TiMidity++ reads /etc/timidity/timidity.cfg before any -c
file, and that file may load instruments of its own (a whole SoundFont where
fluid-soundfont-gm is installed); the comparison therefore runs in a private
mount namespace where that file is empty (unshare -m as root, unshare -r -m
otherwise), so both sides play exactly the instruments of CFG. The two
signals are aligned by the lag that best matches their 100 ms level envelopes
(melodeck starts at the first note), then compared:

  level correlation     Pearson correlation of the 100 ms RMS levels in dB
                        (floored at -60 dBFS), over windows where either
                        render sounds
  spectrum correlation  correlation of the long-term spectra in one-third-
                        octave bands (63 Hz .. 8 kHz, dB), and their mean
                        absolute difference in dB
  RMS difference        overall RMS level of melodeck minus TiMidity++, dB
  envelope correlation  as the level correlation, in 10 ms windows (shows
                        note starts and drum hits that the 100 ms one blurs)
  silent windows        100 ms windows below -60 dBFS in one render while the
                        other sounds, counted each way

usage: synth_fidelity.py [--render PATH] [--config CFG] [--keep DIR] [--no-fast-decay] [SONG]
Default song: TiMidity++'s example test_sample.mid; default configuration:
freepats alone.
"""

import argparse
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import wave

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLE = "/usr/share/doc/timidity/examples/test_sample.mid.gz"
FREEPATS = "dir /usr/share/midi/freepats\nsource /etc/timidity/freepats.cfg\n"
SYSTEM_CONFIG = "/etc/timidity/timidity.cfg"
HIDDEN_MARK = "MELODECK_TIMIDITY_CFG_HIDDEN"
RATE = 22050
WINDOW = RATE // 10  # 100 ms
FINE = RATE // 100  # 10 ms
SILENT_DB = -60.0


def shared_folder(*parts):
    """A folder of the project's shared material beside the repository (or
    beside the folder of worktrees that holds it)."""
    for up in ("..", os.path.join("..", "..")):
        path = os.path.normpath(os.path.join(ROOT, up, "shared", *parts))
        if os.path.isdir(path):
            return path
    return os.path.normpath(os.path.join(ROOT, "..", "shared", *parts))


def system_config_hidden():
    """True when TiMidity++ reads nothing from its system configuration."""
    try:
        return os.path.getsize(SYSTEM_CONFIG) == 0
    except OSError:
        return True  # no file: nothing read


def hide_system_config(tool):
    """Runs this script again in a mount namespace where TiMidity++'s system
    configuration is an empty file; returns at once when it already is one.
    Exits with a message when no namespace can be made."""
    if system_config_hidden():
        return
    if os.environ.get(HIDDEN_MARK):
        sys.exit(f"{tool}: {SYSTEM_CONFIG} is still read inside the private mount namespace")
    flags = ["-m"] if os.geteuid() == 0 else ["-r", "-m"]
    probe = subprocess.run(["unshare"] + flags + ["true"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
    if probe.returncode != 0:
        sys.exit(f"{tool}: cannot hide {SYSTEM_CONFIG} from TiMidity++ (unshare {' '.join(flags)}: "
                 f"{probe.stderr.strip()}); run as root or allow user namespaces")
    fd, empty = tempfile.mkstemp(prefix="timidity-empty-", suffix=".cfg")
    os.close(fd)
    env = dict(os.environ, **{HIDDEN_MARK: "1"})
    script = 'mount --bind "$1" "$2" && rm -f "$1" && shift 2 && exec "$@"'
    command = ["unshare"] + flags + ["sh", "-c", script, "sh", empty, SYSTEM_CONFIG,
                                     sys.executable, os.path.abspath(sys.argv[0])] + sys.argv[1:]
    sys.stdout.flush()
    os.execvpe("unshare", command, env)


def timidity_command(config, song, out, fast_decay=True):
    """TiMidity++'s dry render with the player's settings: 32 voices, mono,
    22050 Hz, amplification 70, reverb and chorus off, fast decay."""
    return (["timidity", "-Ow", "-o", out, "-s", str(RATE), "--output-mono", "-p", "32",
             "-EFreverb=d", "-EFchorus=d", "-A70"] + (["-f"] if fast_decay else [])
            + ["-c", config, song])


def run(command, tool):
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"{tool}: {command[0]} failed: {done.stderr.strip()[-300:]}")


def render_both(render, config, song, ours, theirs, fast_decay=True, tool="synth_fidelity"):
    run([render, "--config", config, song, ours], tool)
    run(timidity_command(config, song, theirs, fast_decay), tool)


def read_mono(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getframerate() != RATE:
            sys.exit(f"synth_fidelity: {path}: expected 16-bit {RATE} Hz")
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768.0
        if w.getnchannels() == 2:
            data = data.reshape(-1, 2).mean(axis=1)
        return data


def window_levels(x, size=WINDOW):
    n = len(x) // size
    frames = x[: n * size].reshape(n, size)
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


def fine_lag(a, b, coarse):
    """Lag in samples near `coarse` windows that best matches the 10 ms envelopes."""
    la, lb = window_levels(a, FINE), window_levels(b, FINE)
    centre = coarse * (WINDOW // FINE)
    best, best_score = centre, -np.inf
    for lag in range(centre - 12, centre + 13):
        x, y = (la[lag:], lb) if lag >= 0 else (la, lb[-lag:])
        n = min(len(x), len(y))
        if n < 20:
            continue
        score = np.corrcoef(x[:n], y[:n])[0, 1]
        if score > best_score:
            best, best_score = lag, score
    return best * FINE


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


def rms_db(x):
    return 20 * np.log10(max(np.sqrt(np.mean(x**2)) if len(x) else 0.0, 1e-12))


def from_first_sound(x):
    """The signal from its first value above -60 dBFS on (a recording may
    begin with the audio device's own silence)."""
    loud = np.nonzero(np.abs(x) > 10 ** (SILENT_DB / 20))[0]
    return x[loud[0]:] if len(loud) else x


def compare(a, b):
    """The figures of the module's description for two mono signals, or None
    when neither sounds long enough to compare."""
    a, b = from_first_sound(a), from_first_sound(b)
    la, lb = window_levels(a), window_levels(b)
    lag = best_lag(la, lb)
    samples = fine_lag(a, b, lag)
    if samples >= 0:
        a = a[samples:]
    else:
        b = b[-samples:]
    la, lb = window_levels(a), window_levels(b)
    n = min(len(la), len(lb))
    la, lb = la[:n], lb[:n]
    a, b = a[: n * WINDOW], b[: n * WINDOW]
    sounding = (la > SILENT_DB) | (lb > SILENT_DB)
    if sounding.sum() < 3:
        return None
    fa, fb = window_levels(a, FINE), window_levels(b, FINE)
    fine_sounding = (fa > SILENT_DB) | (fb > SILENT_DB)
    sa, sb = band_spectrum(a), band_spectrum(b)
    rms_a, rms_b = rms_db(a), rms_db(b)
    return {
        "windows": n,
        "lag_ms": samples * 1000.0 / RATE,
        "level": float(np.corrcoef(la[sounding], lb[sounding])[0, 1]),
        "spectrum": float(np.corrcoef(sa, sb)[0, 1]),
        "band_diff": float(np.mean(np.abs((sa - sb) - (rms_a - rms_b)))),
        "rms_ours": rms_a,
        "rms_theirs": rms_b,
        "rms": rms_a - rms_b,
        "envelope": float(np.corrcoef(fa[fine_sounding], fb[fine_sounding])[0, 1]),
        "silent_ours": int(np.sum((la <= SILENT_DB) & (lb > SILENT_DB))),
        "silent_theirs": int(np.sum((lb <= SILENT_DB) & (la > SILENT_DB))),
    }


def compare_files(ours, theirs):
    return compare(read_mono(ours), read_mono(theirs))


def freepats_config(folder):
    path = os.path.join(folder, "freepats.cfg")
    with open(path, "w") as cfg:
        cfg.write(FREEPATS)
    return path


def main():
    np.seterr(all="ignore")  # a window of constant level has no correlation: nan
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--render", default=os.path.join(ROOT, "build", "bin", "melodeck-render"))
    # Both sides play the same instruments: freepats alone unless --config
    # names another configuration.
    parser.add_argument("--config", help="timidity.cfg to use (default: freepats alone)")
    parser.add_argument("--keep", help="folder to keep the two WAV files in")
    # The player renders with fast decay (envelopes at twice the rate), so
    # TiMidity++ is asked for the same; --no-fast-decay compares with its
    # default envelopes instead.
    parser.add_argument("--no-fast-decay", dest="fast_decay", action="store_false")
    parser.add_argument("song", nargs="?")
    args = parser.parse_args()
    if shutil.which("timidity") is None:
        sys.exit("synth_fidelity: TiMidity++ (timidity) is not installed")
    hide_system_config("synth_fidelity")

    with tempfile.TemporaryDirectory() as temp:
        work = args.keep or temp
        os.makedirs(work, exist_ok=True)
        config = args.config or freepats_config(temp)
        song = args.song
        if song is None:
            song = os.path.join(temp, "test_sample.mid")
            with gzip.open(EXAMPLE, "rb") as src, open(song, "wb") as dst:
                dst.write(src.read())
        ours = os.path.join(work, "melodeck.wav")
        theirs = os.path.join(work, "timidity.wav")
        render_both(args.render, config, song, ours, theirs, args.fast_decay)
        r = compare_files(ours, theirs)

    if r is None:
        print(f"song: {os.path.basename(song)}; silent in both renders")
        return
    print(f"song: {os.path.basename(song)}; {r['windows']} windows of 100 ms compared; "
          f"alignment {r['lag_ms']:.0f} ms")
    print(f"level correlation (100 ms, dB):      {r['level']:.3f}")
    print(f"spectrum correlation (1/3 octave):   {r['spectrum']:.3f}  (mean band difference {r['band_diff']:.1f} dB)")
    print(f"RMS: melodeck {r['rms_ours']:.1f} dBFS, timidity {r['rms_theirs']:.1f} dBFS, "
          f"difference {r['rms']:+.2f} dB")
    print(f"envelope correlation (10 ms, dB):    {r['envelope']:.3f}")
    print(f"windows silent in melodeck only: {r['silent_ours']}; silent in timidity only: {r['silent_theirs']}")


if __name__ == "__main__":
    main()
