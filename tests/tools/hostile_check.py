#!/usr/bin/python3
"""The command-line tools against hostile inputs and failing outputs.

usage: hostile_check.py BIN_DIR SOURCE_DIR

Each case runs one command in a scratch folder and checks its exit status,
what it said on standard error, that the files it must keep are unchanged,
and that no temporary file is left behind. The files are made here; nothing
large is committed.
"""

import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

BIN = SOURCE = ""
# The player's output buffers: 512 frames of 16-bit mono sound.
BUFFER_BYTES = 1024


def var_len(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def smf(events, division=480):
    """A format 0 song; events are (delta, bytes)."""
    body = b"".join(var_len(delta) + data for delta, data in events) + b"\x00\xff\x2f\x00"
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, division) +
            b"MTrk" + struct.pack(">I", len(body)) + body)


class HostileTools(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="melodeck-hostile-")
        self.addCleanup(shutil.rmtree, self.dir)
        shutil.copy(os.path.join(SOURCE, "resources/songs/twinkle.kar"), self.path("s.kar"))
        self.write("stray.mid", smf([(0, b"\x90\x3c\x64"), (480, b"\x80\x3c\x00"),
                                     (3600 * 960, b"\xb0\x07\x64")]))
        self.write("text.mid", b"not a MIDI file")
        self.write("old.wav", b"an earlier render")
        self.write("ticks.txt", b"earlier ticks\n")
        config = os.path.join(BIN, "..", "share", "melodeck", "patches", "timidity.cfg")
        self.write("timidity.cfg", ("source %s\n" % os.path.realpath(config)).encode())
        self.write("title.cfg", b"\x1b]0;owned\x07 x\nsource timidity.cfg\n")
        os.link(self.path("s.kar"), self.path("hard.kar"))
        os.symlink("s.kar", self.path("link.kar"))
        os.mkfifo(self.path("fifo"))

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def snapshot(self):
        kept = {}
        for name in os.listdir(self.dir):
            full = self.path(name)
            mode = os.lstat(full).st_mode
            if stat.S_ISREG(mode):
                with open(full, "rb") as f:
                    kept[name] = f.read()
            else:
                kept[name] = stat.S_IFMT(mode)
        return kept

    def run_tool(self, command, stdout=subprocess.DEVNULL):
        shell = "cd '%s' && %s" % (self.dir, command)
        return subprocess.run(["sh", "-c", shell], stdout=stdout, stderr=subprocess.PIPE,
                              timeout=60)

    def test_failed_or_refused_runs_keep_every_file(self):
        render = os.path.join(BIN, "melodeck-render") + " --config timidity.cfg"
        lyrics = os.path.join(BIN, "melodeck-lyrics")
        gif = os.path.join(BIN, "melodeck-gif")
        cases = [
            # (command, status, what is said)
            (render + " s.kar s.kar", 1, "cannot write s.kar: it is one of the input files"),
            (render + " s.kar hard.kar", 1, "hard.kar: it is one of the input files"),
            (render + " s.kar link.kar", 1, "link.kar: it is one of the input files"),
            (render + " s.kar timidity.cfg", 1, "it is one of the input files"),
            (render + " --tick-log s.kar s.kar out.wav", 1, "it is one of the input files"),
            (render + " --tick-log old.wav s.kar old.wav", 1, "cannot be one file"),
            (render + " text.mid old.wav", 1, "cannot play text.mid: not a MIDI file"),
            (render + " missing.mid old.wav", 1,
             "cannot open song missing.mid: No such file or directory"),
            (render + " fifo old.wav", 1, "cannot open song fifo: not a regular file"),
            (render + " s.kar fifo", 1, "cannot write fifo: no program reads from it"),
            (render + " --tick-log fifo s.kar old.wav", 1, "no program reads from it"),
            (render + " s.kar /dev/full", 1, "cannot write /dev/full: No space left on device"),
            # A disk that fills part way (the file size limit stands in for it).
            ("trap '' XFSZ; ulimit -f 64; " + render + " s.kar old.wav", 1,
             "cannot write old.wav: File too large"),
            (lyrics + " fifo", 1, "cannot open fifo: not a regular file"),
            (lyrics + " s.kar > /dev/full", 1, "No space left on device"),
            (gif + " fifo", 1, "cannot read fifo: not a regular file"),
            (gif + " s.kar", 1, "cannot read s.kar: not a GIF picture"),
        ]
        for command, status, said in cases:
            with self.subTest(command=command):
                before = self.snapshot()
                run = self.run_tool(command)
                error = run.stderr.decode(errors="replace")
                self.assertEqual(run.returncode, status, error)
                self.assertIn(said, error)
                self.assertEqual(len(error.strip().splitlines()), 1, error)
                self.assertEqual(self.snapshot(), before, "a file changed or was left behind")

    def test_a_render_to_a_pipe_streams_a_wav_of_unknown_length(self):
        render = os.path.join(BIN, "melodeck-render") + " --config timidity.cfg"
        run = self.run_tool(render + " s.kar - | cat", stdout=subprocess.PIPE)
        self.assertEqual(run.returncode, 0, run.stderr)
        wav = run.stdout
        self.assertEqual(wav[:4], b"RIFF")
        self.assertEqual(struct.unpack("<I", wav[4:8])[0], 0xFFFFFFFF)
        self.assertEqual(struct.unpack("<I", wav[40:44])[0], 0xFFFFFFFF)
        self.assertGreater(len(wav), 44 + 22050 * 2 * 30)  # the whole song came through
        self.assertEqual((len(wav) - 44) % BUFFER_BYTES, 0)

    def test_a_render_replaces_its_output_and_says_when_it_shortened_silence(self):
        render = os.path.join(BIN, "melodeck-render") + " --config timidity.cfg"
        run = self.run_tool(render + " --tick-log ticks.txt stray.mid old.wav")
        error = run.stderr.decode(errors="replace")
        self.assertEqual(run.returncode, 0, error)
        self.assertIn("a stretch of 1:00:00 without events shortened to 60 s", error)
        self.assertRegex(error, r"\(\d+(\.\d+)?x real time\)")
        with open(self.path("old.wav"), "rb") as f:
            data = struct.unpack("<I", f.read(44)[40:44])[0]
            self.assertEqual(os.path.getsize(self.path("old.wav")), 44 + data)
        self.assertLess(data, 22050 * 2 * 70)  # about a minute, not an hour
        with open(self.path("ticks.txt")) as f:
            self.assertEqual(len(f.read().splitlines()), data // BUFFER_BYTES)
        self.assertEqual(sorted(os.listdir(self.dir)),
                         sorted(["fifo", "hard.kar", "link.kar", "old.wav", "s.kar",
                                 "stray.mid", "text.mid", "ticks.txt", "timidity.cfg",
                                 "title.cfg"]))

    def test_configuration_lines_are_shown_with_control_bytes_escaped(self):
        render = os.path.join(BIN, "melodeck-render") + " --config title.cfg"
        run = self.run_tool(render + " s.kar out.wav")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn(b"\x1b", run.stderr)
        self.assertNotIn(b"\x07", run.stderr)
        self.assertIn(b"\\x1b]0;owned\\x07", run.stderr)


if __name__ == "__main__":
    BIN, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
