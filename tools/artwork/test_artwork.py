"""Tests of the artwork generator and of the checks it applies to its output.

    /usr/bin/python3 -m unittest discover -s tools/artwork -p 'test_*.py'
"""

import io
import os
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from artwork import background, pictures, skin_sheet  # noqa: E402
from artwork.font_strip import ORDER_96, characters, check_strip, walk_markers  # noqa: E402
from artwork.gif_file import MAGENTA, ArtworkError, check_gif, gif_bytes, to_indexed  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GREEN = (0, 255, 0)
INK = (255, 255, 255)


def strip(row0, row1_first=MAGENTA, rows=4):
    """A tiny strip whose marker row is given as a string: 'x' ink colour, '.' magenta, 'g' green."""
    colours = {"x": INK, ".": MAGENTA, "g": GREEN}
    a = np.empty((rows, len(row0), 3), dtype=np.uint8)
    a[:] = MAGENTA
    a[0] = [colours[c] for c in row0]
    a[1, 0] = row1_first
    return a


class GeneratedFilesTest(unittest.TestCase):
    def test_committed_files_match_a_fresh_run(self):
        # Catches output that changes from run to run and committed files that
        # were edited by hand or not regenerated after a change to the script.
        with tempfile.TemporaryDirectory() as out:
            written = pictures.make_all(out)
            for path, _ in written:
                rel = os.path.relpath(path, out)
                with open(path, "rb") as fresh, open(os.path.join(REPO, rel), "rb") as committed:
                    self.assertTrue(fresh.read() == committed.read(), f"{rel} differs from a fresh run")

    def test_committed_strips_read_as_the_player_reads_them(self):
        cases = [(120, ORDER_96, 96, 3, True), (102, ORDER_96, 96, 6, False),
                 (114, bytes(range(0x80, 0x100)), 128, None, False),
                 (113, bytes(range(0x80, 0x100)), 128, None, False)]
        for number, order, count, space, label in cases:
            with self.subTest(number=number):
                with Image.open(os.path.join(REPO, "resources", "gif", f"{number}.gif")) as gif:
                    rgb = np.asarray(gif.convert("RGB"))
                table = check_strip(rgb, order, str(number), space, label_font=label)
                self.assertEqual(len(set(order)), len(table))
                if order == ORDER_96:
                    _, spans = walk_markers(rgb, order)
                    self.assertEqual(spans[95], table[ord("_")], "underscore must come from the 96th glyph")
                    self.assertNotEqual(spans[63], table[ord("_")])


class MarkerWalkTest(unittest.TestCase):
    def test_walk_cases(self):
        cases = [
            # row 0, (0,1) colour, order, expected spans
            ("xx.xxx.", MAGENTA, b"ab", [(0, 2), (3, 3)]),
            ("xx.xxx", MAGENTA, b"ab", [(0, 2)]),             # last glyph open at the edge
            (".x.x.x.", MAGENTA, b"ab", [(1, 1), (3, 1)]),    # glyphs past the order are ignored
            ("x.gx.g", GREEN, b"ab", [(0, 2), (3, 2)]),       # green separator: magenta is a glyph column
        ]
        for row0, sep, order, expected in cases:
            with self.subTest(row0=row0):
                _, spans = walk_markers(strip(row0, sep), order)
                self.assertEqual(expected, spans)

    def test_later_occurrence_of_a_byte_wins(self):
        table, _ = walk_markers(strip("x.xx.xxx."), b"_a_")
        self.assertEqual((5, 3), table[ord("_")])

    def test_check_strip_failures(self):
        good = strip("x.xxx.")
        check_strip(good, b" a", "good", 1)
        near_magenta = good.copy()
        near_magenta[2, 2] = (250, 2, 253)
        in_gap = good.copy()
        in_gap[3, 1] = INK
        cases = [
            (strip("x.xxx"), "1 glyphs read"),
            (strip("xx.xxx."), "space is 2 wide"),
            (near_magenta, "colour key"),
            (in_gap, "separator column"),
        ]
        for rgb, message in cases:
            with self.subTest(message=message):
                with self.assertRaisesRegex(ArtworkError, message):
                    check_strip(rgb, b" a", "bad", 1)


class CodePageTest(unittest.TestCase):
    def test_high_bytes(self):
        high = bytes(range(0x80, 0x100))
        western = dict(zip(high, characters(high, "cp1252")))
        cyrillic = dict(zip(high, characters(high, "cp1251")))
        for b in (0x81, 0x8D, 0x8F, 0x90, 0x9D):
            self.assertIsNone(western[b])
        self.assertIsNone(cyrillic[0x98])
        self.assertEqual(("€", "é", " ", "-"), (western[0x80], western[0xE9], western[0xA0], western[0xAD]))
        self.assertEqual(("Ж", "я", "ё"), (cyrillic[0xC6], cyrillic[0xFF], cyrillic[0xB8]))


class GifCheckTest(unittest.TestCase):
    def setUp(self):
        rgb = np.zeros((3, 5, 3), dtype=np.uint8)
        rgb[1, 2] = MAGENTA
        self.good = gif_bytes(to_indexed(rgb, "tiny"), "tiny")

    def patched(self, at, value):
        data = bytearray(self.good)
        data[at] = value
        return bytes(data)

    def test_rejects(self):
        descriptor = 13 + 768
        self.assertEqual(0x2C, self.good[descriptor])
        small_palette = io.BytesIO()
        p = Image.new("P", (5, 3))
        p.putpalette([0, 0, 0, 255, 255, 255])
        p.save(small_palette, format="GIF")
        two_images = self.good[:-1] + self.good[descriptor:]
        cases = [
            (b"GIF88a" + self.good[6:], "not a GIF"),
            (self.good[:400], "colour table runs past the end"),
            (small_palette.getvalue(), "256 entries"),
            (self.patched(descriptor + 9, 0x40), "interlaced"),
            (self.patched(descriptor + 9, 0x80), "local colour table"),
            (self.patched(descriptor + 10, 7), "code size is 7"),
            (self.patched(descriptor + 1, 1), "does not cover"),
            (two_images, "2 images"),
            (self.good[:-1], "runs past the end|no trailer"),
        ]
        for data, message in cases:
            with self.subTest(message=message):
                with self.assertRaisesRegex(ArtworkError, message):
                    check_gif(data, "case")

    def test_refuses_colours_that_become_the_key(self):
        rgb = np.zeros((1, 2, 3), dtype=np.uint8)
        rgb[0, 1] = (250, 2, 253)
        with self.assertRaisesRegex(ArtworkError, "colour key"):
            to_indexed(rgb, "near magenta")


class BackgroundTest(unittest.TestCase):
    def test_committed_background_keeps_every_text_colour_readable(self):
        with Image.open(os.path.join(REPO, "resources", "background.gif")) as gif:
            rgb = np.asarray(gif.convert("RGB")).copy()
        lowest = background.check(rgb)
        self.assertGreaterEqual(min(lowest.values()), background.MIN_CONTRAST)
        self.assertFalse(((rgb == MAGENTA).all(axis=-1)).any(), "no pixel may be transparent")

    def test_a_pixel_too_dark_or_too_light_is_refused(self):
        with Image.open(os.path.join(REPO, "resources", "background.gif")) as gif:
            rgb = np.asarray(gif.convert("RGB")).copy()
        for colour, what in (((20, 20, 60), "blue"), ((250, 250, 210), "yellow")):
            with self.subTest(what=what):
                spoiled = rgb.copy()
                spoiled[7, 11] = colour
                with self.assertRaisesRegex(ArtworkError, f"{what} text .* at \\(x 11, y 7\\)"):
                    background.check(spoiled)


class SkinSheetTest(unittest.TestCase):
    def test_drawing_outside_the_cut_rectangles_is_refused(self):
        sheet = skin_sheet.draw()
        skin_sheet.check(sheet)
        sheet[100, 200] = (0, 0, 0)
        with self.assertRaisesRegex(ArtworkError, "outside the rectangles"):
            skin_sheet.check(sheet)


if __name__ == "__main__":
    unittest.main()
