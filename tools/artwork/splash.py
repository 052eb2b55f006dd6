"""The splash picture (resource 121): a compact disc on black, 240x240, shown
centred while a song loads. Drawn from rings and an angle-dependent rainbow
sheen, supersampled, then reduced to a 255-colour palette."""

import colorsys

import numpy as np
from PIL import Image

SIZE = 240
SUPERSAMPLE = 3

# Radii in pixels of the final picture.
OUTER = 112.0
RIM = 109.5
DATA_INNER = 44.0
MIRROR_INNER = 34.0
STACKING = 25.0
HOLE = 13.5


def _rainbow(hue):
    flat = hue.reshape(-1)
    out = np.array([colorsys.hsv_to_rgb(h, 0.8, 1.0) for h in np.round(flat, 3)])
    return out.reshape(hue.shape + (3,))


def draw():
    n = SIZE * SUPERSAMPLE
    ys, xs = np.mgrid[0:n, 0:n]
    x = (xs + 0.5) / SUPERSAMPLE - SIZE / 2
    y = (ys + 0.5) / SUPERSAMPLE - SIZE / 2
    r = np.hypot(x, y)
    theta = np.arctan2(y, x)

    rgb = np.zeros((n, n, 3))
    silver = np.array([0.62, 0.64, 0.70])

    # Data area: silver with fine grooves and two opposite rainbow fans.
    grooves = 1.0 + 0.05 * np.sin(r * 2 * np.pi / 1.6)
    fan = np.clip(np.cos(2 * (theta - 0.7)), 0, 1) ** 2.5
    glow = np.clip(np.cos(2 * (theta + 0.9)), 0, 1) ** 6
    hue = np.mod((theta / (2 * np.pi)) * 2 + (r - DATA_INNER) / 110.0, 1.0)
    rainbow = _rainbow(hue)
    data = silver * grooves[..., None]
    data = data * (1 - 0.7 * fan[..., None]) + rainbow * (0.7 * fan[..., None])
    data = data + 0.35 * glow[..., None]
    shade = 0.85 + 0.15 * np.cos(theta - 2.3)
    data = data * shade[..., None]
    area = (r >= DATA_INNER) & (r < RIM)
    rgb[area] = data[area]

    # Outer rim: a bright thin edge.
    rim = (r >= RIM) & (r < OUTER)
    rgb[rim] = np.array([0.85, 0.86, 0.90])

    # Mirror band between the clear hub and the data.
    band = (r >= MIRROR_INNER) & (r < DATA_INNER)
    t = (r - MIRROR_INNER) / (DATA_INNER - MIRROR_INNER)
    mirror = np.array([0.80, 0.82, 0.88]) * (0.9 + 0.1 * np.cos(theta * 2 + 1.0))[..., None]
    mirror = mirror * (0.92 + 0.08 * t)[..., None]
    rgb[band] = mirror[band]

    # Clear plastic hub with its stacking ring, and the hole.
    hub = (r >= HOLE) & (r < MIRROR_INNER)
    plastic = np.array([0.20, 0.22, 0.26]) + 0.08 * np.clip(np.cos(theta - 0.7), 0, 1)[..., None]
    rgb[hub] = plastic[hub]
    ring = np.abs(r - STACKING) < 1.0
    rgb[ring & hub] = np.array([0.42, 0.44, 0.50])
    edge = np.abs(r - HOLE - 0.5) < 0.75
    rgb[edge] = np.array([0.50, 0.52, 0.58])

    rgb = np.clip(rgb, 0, 1)
    small = rgb.reshape(SIZE, SUPERSAMPLE, SIZE, SUPERSAMPLE, 3).mean(axis=(1, 3))
    small = np.round(small * 255).astype(np.uint8)
    black = (small == 0).all(axis=-1)
    reduced = Image.fromarray(small, "RGB").quantize(
        colors=254, method=Image.Quantize.FASTOCTREE, dither=Image.Dither.FLOYDSTEINBERG)
    out = np.asarray(reduced.convert("RGB")).copy()
    out[black] = 0  # the background stays exactly black
    return out
