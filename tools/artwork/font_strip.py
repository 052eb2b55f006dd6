"""Font strips: a row of glyphs under a marker row, as the player's fonts read them.

Layout of a strip `rows` pixels high:
  row 0       marker row: a marker colour above every column of a glyph, magenta
              in the one-column gaps between glyphs (and after the last glyph);
  row 1       magenta throughout (the player takes the separator colour from (0, 1));
  rows 2..    the glyphs; everything that is not ink is exactly magenta.
A glyph's marked columns include its own spacing, because the player advances
the pen by exactly the marked width.
"""

from dataclasses import dataclass

import numpy as np
from PIL import Image, ImageDraw, ImageFont

from .gif_file import MAGENTA, KEY_565, ArtworkError, rgb565

MARKER = (0, 0, 0)
ORDER_96 = bytes(range(0x20, 0x7F)) + b"_"
HIGH_BYTES = bytes(range(0x80, 0x100))

# Bytes that have a character in the code page but should not be drawn as it.
NO_BREAK_SPACE = "\u00a0"
SOFT_HYPHEN = "\u00ad"


@dataclass(frozen=True)
class StripStyle:
    font_path: str
    size: int          # pixel size handed to FreeType
    rows: int          # strip height, marker rows included
    baseline: int      # baseline row, counted from the first glyph row (row 2)
    space_width: int   # marked width of the space and no-break space
    blank_width: int   # marked width of bytes with no character in the code page
    spacing: int       # blank columns after each glyph's ink
    edge: str          # "ring": outline on all eight sides; "cross": outline left, right,
                       # above and below only (keeps counters open when the glyph is
                       # drawn tinted, which turns the outline into the tint colour
                       # too); "shadow": one pixel down-right
    fill: tuple
    edge_colour: tuple
    threshold: float   # coverage from which a pixel belongs to the glyph body
    levels: int        # shades between edge and fill for partly covered pixels
    monochrome: bool = False  # FreeType's 1-bit rendering, hinted for crisp small text


@dataclass
class Glyph:
    char: str          # "" for a blank glyph
    pixels: np.ndarray  # (drawn rows, width, 3), magenta where transparent


def _dilate(mask, neighbours):
    out = mask.copy()
    h, w = mask.shape
    for dy, dx in neighbours:
        shifted = np.zeros_like(mask)
        ys, yd = (slice(0, h - dy), slice(dy, h)) if dy >= 0 else (slice(-dy, h), slice(0, h + dy))
        xs, xd = (slice(0, w - dx), slice(dx, w)) if dx >= 0 else (slice(-dx, w), slice(0, w + dx))
        shifted[yd, xd] = mask[ys, xs]
        out |= shifted
    return out


RING = [(dy, dx) for dy in (-1, 0, 1) for dx in (-1, 0, 1) if (dy, dx) != (0, 0)]
CROSS = [(-1, 0), (1, 0), (0, -1), (0, 1)]
SHADOW = [(1, 1)]
NEIGHBOURS = {"ring": RING, "cross": CROSS, "shadow": SHADOW}


class GlyphPainter:
    def __init__(self, style):
        self.style = style
        self.font = ImageFont.truetype(style.font_path, style.size,
                                       layout_engine=ImageFont.Layout.BASIC)
        self.drawn = style.rows - 2

    def coverage(self, char):
        """Coverage 0..1 of `char` on a canvas of the drawn rows, with a margin
        left and right; raises when ink would fall outside the drawn rows."""
        s = self.style
        margin = s.size
        width = s.size * 3 + 2 * margin
        canvas = Image.new("L", (width, self.drawn + 2 * margin), 0)
        draw = ImageDraw.Draw(canvas)
        if s.monochrome:
            draw.fontmode = "1"
        draw.text((margin, margin + s.baseline), char, font=self.font,
                                    fill=255, anchor="ls")
        a = np.asarray(canvas, dtype=np.float64) / 255.0
        top = 0 if s.edge == "shadow" else 1  # room for the outline or shadow
        inside = a[margin + top: margin + self.drawn - 1]
        if a.sum() - inside.sum() > 1e-9:
            raise ArtworkError(f"glyph {char!r} at size {s.size} does not fit {self.drawn} rows")
        return a[margin: margin + self.drawn]

    def glyph(self, char):
        s = self.style
        cov = self.coverage(char)
        body = cov >= s.threshold
        if not body.any():
            raise ArtworkError(f"glyph {char!r} has no ink")
        ink = _dilate(body, NEIGHBOURS[s.edge])
        if s.edge != "shadow":
            shade = np.where(body, np.clip(cov, 0.0, 1.0), 0.0)
        else:
            shade = np.where(body, 1.0, 0.0)
        shade = np.round(shade * (s.levels - 1)) / (s.levels - 1)
        fill = np.array(s.fill, dtype=np.float64)
        edge = np.array(s.edge_colour, dtype=np.float64)
        colour = edge + (fill - edge) * shade[..., None]
        cols = np.nonzero(ink.any(axis=0))[0]
        x0, x1 = cols[0], cols[-1] + 1
        out = np.empty((self.drawn, x1 - x0 + s.spacing, 3), dtype=np.uint8)
        out[:] = MAGENTA
        region = out[:, : x1 - x0]
        sel = ink[:, x0:x1]
        region[sel] = np.round(colour[:, x0:x1][sel]).astype(np.uint8)
        return Glyph(char, out)

    def blank(self, width):
        out = np.empty((self.drawn, width, 3), dtype=np.uint8)
        out[:] = MAGENTA
        return Glyph("", out)


def characters(order, code_page):
    """The character drawn for each byte of `order`, or None for a blank glyph of
    the blank width, or " " for a space-wide blank."""
    result = []
    for b in order:
        try:
            ch = bytes([b]).decode(code_page)
        except UnicodeDecodeError:
            result.append(None)
            continue
        if ch == NO_BREAK_SPACE:
            ch = " "
        elif ch == SOFT_HYPHEN:
            ch = "-"  # lyrics use it to split words into syllables: keep it visible
        elif not ch.isprintable() and ch != " ":
            ch = None
        result.append(ch)
    return result


def build_strip(style, order, code_page):
    """The strip (rows, width, 3) for the bytes of `order` and the list of glyphs."""
    painter = GlyphPainter(style)
    glyphs = []
    for ch in characters(order, code_page):
        if ch is None:
            glyphs.append(painter.blank(style.blank_width))
        elif ch == " ":
            glyphs.append(painter.blank(style.space_width))
        else:
            glyphs.append(painter.glyph(ch))
    width = sum(g.pixels.shape[1] + 1 for g in glyphs)
    strip = np.empty((style.rows, width, 3), dtype=np.uint8)
    strip[:] = MAGENTA
    x = 0
    for g in glyphs:
        w = g.pixels.shape[1]
        strip[0, x: x + w] = MARKER
        strip[2:, x: x + w] = g.pixels
        x += w + 1
    return strip, glyphs


def walk_markers(strip_rgb, order, separator=None):
    """Glyph table {byte: (start, width)} read from row 0 the way the player reads
    it: separator from (0, 1) unless given as an RGB565 value; a glyph starts on a
    non-separator pixel and ends on a separator pixel; one left open at the right
    edge counts for nothing; glyphs beyond the end of `order` are ignored.
    Later bytes in `order` overwrite earlier ones. Also returns the (start, width)
    of every glyph read, in strip order."""
    row = rgb565(strip_rgb[0])
    sep = int(rgb565(strip_rgb[1, 0])) if separator is None else separator
    table = {}
    spans = []
    start = None
    for x, p in enumerate(row):
        if len(spans) == len(order):
            break
        if start is None and p != sep:
            start = x
        elif start is not None and p == sep:
            table[order[len(spans)]] = (start, x - start)
            spans.append((start, x - start))
            start = None
    return table, spans


def check_strip(strip_rgb, order, name, space_width, label_font=False):
    """Raise unless the strip reads as len(order) glyphs with the given space width,
    its row 1 is magenta and no ink pixel turns into the colour key."""
    if label_font:
        table, spans = walk_markers(strip_rgb, order, separator=KEY_565)
    else:
        table, spans = walk_markers(strip_rgb, order)
    if len(spans) != len(order):
        raise ArtworkError(f"{name}: {len(spans)} glyphs read, expected {len(order)}")
    if 0x20 in order and table[0x20][1] != space_width:
        raise ArtworkError(f"{name}: space is {table[0x20][1]} wide, expected {space_width}")
    if not (strip_rgb[1] == MAGENTA).all():
        raise ArtworkError(f"{name}: row 1 is not all magenta")
    body = strip_rgb[2:]
    is_magenta = (body == MAGENTA).all(axis=-1)
    if ((rgb565(body) == KEY_565) & ~is_magenta).any():
        raise ArtworkError(f"{name}: an ink pixel turns into the colour key")
    marked = np.zeros(strip_rgb.shape[1], dtype=bool)
    for start, width in spans:
        marked[start: start + width] = True
    if not is_magenta[:, ~marked].all():
        raise ArtworkError(f"{name}: ink in a separator column would never be drawn")
    return table
