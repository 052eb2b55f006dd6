"""The program icon: a microphone with a musical note on a rounded tile.
Drawn in a 128-unit design space at any size; 48x48 for resource 101 (hard
edges over magenta) and 128x128 with an alpha channel for the desktop entry."""

import numpy as np
from PIL import Image, ImageDraw

from .canvas import Canvas
from .gif_file import reduce_colours


def _paint(c, size):
    u = size / 128.0 * c.scale  # canvas units per design unit
    d = c.draw

    def p(*values):
        return [v * u for v in values]

    # Tile: a vertical gradient from violet to deep blue.
    mask = Image.new("L", c.image.size, 0)
    ImageDraw.Draw(mask).rounded_rectangle(p(4, 4, 124, 124), radius=24 * u, fill=255)
    _, ys = c.coordinates()
    t = np.clip(ys / size, 0, 1)[..., None]
    top, bottom = np.array([0.47, 0.28, 0.78]), np.array([0.10, 0.12, 0.38])
    tile = top * (1 - t) + bottom * t
    c.paste_array(np.concatenate([tile, (np.asarray(mask) / 255.0)[..., None]], axis=-1))
    d.rounded_rectangle(p(4, 4, 124, 124), radius=24 * u, outline=(20, 14, 50, 255), width=max(1, round(2 * u)))

    # Microphone: stand arc, handle, head with grille.
    dark = (24, 24, 36, 255)
    d.arc(p(30, 36, 82, 92), start=20, end=160, fill=(210, 214, 230, 255), width=round(5 * u))
    d.rectangle(p(53, 90, 59, 106), fill=(210, 214, 230, 255))
    d.rounded_rectangle(p(38, 104, 74, 112), radius=3 * u, fill=(210, 214, 230, 255))
    d.rounded_rectangle(p(44, 20, 68, 74), radius=12 * u, fill=(236, 238, 246, 255), outline=dark, width=round(3 * u))
    for gy in range(28, 50, 6):
        d.line(p(49, gy, 63, gy), fill=(120, 124, 150, 255), width=round(2.5 * u))
    d.rectangle(p(45, 54, 67, 58), fill=(120, 124, 150, 255))

    # Eighth note, upper right, in gold.
    gold = (255, 206, 64, 255)
    d.ellipse(p(78, 62, 98, 76), fill=gold, outline=dark, width=round(2.5 * u))
    d.rectangle(p(94, 22, 99, 69), fill=gold, outline=dark, width=round(2 * u))
    d.polygon(p(97, 22, 116, 36, 116, 46, 97, 34), fill=gold, outline=dark, width=round(2 * u))


def draw_png(size=128):
    c = Canvas(size, size, scale=4)
    _paint(c, size)
    return c.image.reduce(4)


def draw_gif(size=48):
    c = Canvas(size, size, scale=8)
    _paint(c, size)
    return reduce_colours(c.keyed())
