"""Drawing at several times the final size and reducing, for smooth shapes whose
outer edge is still hard: the player's colour key allows no partly transparent
pixels, so a pixel is either opaque (at least half covered) or exactly magenta."""

import numpy as np
from PIL import Image, ImageDraw, ImageFont

from .gif_file import MAGENTA

DEJAVU = "/usr/share/fonts/truetype/dejavu/"


class Canvas:
    def __init__(self, width, height, scale=4):
        self.width, self.height, self.scale = width, height, scale
        self.image = Image.new("RGBA", (width * scale, height * scale), (0, 0, 0, 0))
        self.draw = ImageDraw.Draw(self.image)

    def box(self, x0, y0, x1, y1):
        """A rectangle in final pixels (x1, y1 exclusive) in canvas units."""
        s = self.scale
        return [x0 * s, y0 * s, x1 * s - 1, y1 * s - 1]

    def font(self, name, size):
        return ImageFont.truetype(DEJAVU + name, size * self.scale,
                                  layout_engine=ImageFont.Layout.BASIC)

    def paste_array(self, rgba):
        """Composite a float RGBA array (canvas size, values 0..1) over the canvas."""
        layer = Image.fromarray(np.round(np.clip(rgba, 0, 1) * 255).astype(np.uint8), "RGBA")
        self.image.alpha_composite(layer)

    def coordinates(self):
        """Pixel-centre coordinates of the canvas, in final pixels."""
        s = self.scale
        ys, xs = np.mgrid[0: self.height * s, 0: self.width * s]
        return (xs + 0.5) / s, (ys + 0.5) / s

    def reduce(self):
        """(rgb uint8, opaque mask) at the final size."""
        s = self.scale
        a = np.asarray(self.image, dtype=np.float64) / 255.0
        a = a.reshape(self.height, s, self.width, s, 4)
        alpha = a[..., 3].mean(axis=(1, 3))
        premul = (a[..., :3] * a[..., 3:4]).mean(axis=(1, 3))
        rgb = premul / np.maximum(alpha, 1e-9)[..., None]
        return np.round(np.clip(rgb, 0, 1) * 255).astype(np.uint8), alpha >= 0.5

    def keyed(self):
        """The reduced picture with every transparent pixel exactly magenta."""
        rgb, opaque = self.reduce()
        rgb[~opaque] = MAGENTA
        return rgb


def sphere(canvas, cx, cy, rx, ry, colour, outline, light=(-0.45, -0.55)):
    """A shaded ball (ellipse centred at cx, cy with radii rx, ry, in final pixels)
    with a one-pixel dark rim and a highlight towards `light`."""
    xs, ys = canvas.coordinates()
    u, v = (xs - cx) / rx, (ys - cy) / ry
    d = np.sqrt(u * u + v * v)
    inside = d <= 1.0
    z = np.sqrt(np.clip(1 - d * d, 0, 1))
    lx, ly = light
    lz = np.sqrt(max(0.0, 1 - lx * lx - ly * ly))
    lambert = np.clip(u * lx + v * ly + z * lz, 0, 1)
    specular = np.clip(u * lx + v * ly + z * lz, 0, 1) ** 10
    base = np.array(colour, dtype=np.float64) / 255.0
    rgb = base * (0.45 + 0.7 * lambert[..., None]) + 0.9 * specular[..., None]
    rim = d >= 1.0 - 1.0 / min(rx, ry)
    rgb[rim] = np.array(outline, dtype=np.float64) / 255.0
    rgba = np.zeros(xs.shape + (4,))
    rgba[..., :3] = np.clip(rgb, 0, 1)
    rgba[..., 3] = inside
    canvas.paste_array(rgba)
