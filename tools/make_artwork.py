#!/usr/bin/python3
"""Draws Melodeck's built-in pictures and writes them as GIF files.

    /usr/bin/python3 tools/make_artwork.py [--out DIR] [--preview DIR]

Writes, under DIR (the repository root by default):
  resources/gif/120.gif   label font strip (status banners), 13 rows, 96 glyphs
  resources/gif/102.gif   lyric font strip, 19 rows, 96 glyphs
  resources/gif/114.gif   lyric character set 0: Windows-1252 bytes 0x80..0xFF
  resources/gif/113.gif   lyric character set 1: Windows-1251 bytes 0x80..0xFF
  resources/gif/107.gif   skin sheet: ball frames, pause label, control panel
  resources/gif/121.gif   splash picture, a compact disc on black
  resources/gif/101.gif   program icon, 48x48
  resources/icon/melodeck.png   program icon, 128x128, for the desktop entry
  resources/background.gif      the default background picture, 320x320, installed
                                into the data folder (not built into the program)
Every file is checked after it is written (GIF structure, glyph markers read the
way the player reads them, skin rectangles); any failed check stops the script
with a message and exit status 1. The output is the same, byte for byte, on
every run with the same Pillow and FreeType.
With --preview, PNG previews of everything are written to the given folder.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from artwork import pictures  # noqa: E402
from artwork.gif_file import ArtworkError  # noqa: E402


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Draw Melodeck's built-in pictures.")
    parser.add_argument("--out", default=os.path.dirname(here),
                        help="root folder to write resources/ under (default: the repository)")
    parser.add_argument("--preview", metavar="DIR", help="also write PNG previews to DIR")
    args = parser.parse_args(argv)
    try:
        written = pictures.make_all(args.out, args.preview)
    except ArtworkError as e:
        print(f"make_artwork: {e}", file=sys.stderr)
        return 1
    except OSError as e:  # an unwritable output folder
        print(f"make_artwork: {e.filename}: {e.strerror}", file=sys.stderr)
        return 1
    for path, summary in written:
        print(f"{os.path.relpath(path, args.out)}: {summary}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
