"""The default background picture (resources/background.gif, 320x320): a calm
evening lake in muted teal and sage, with soft out-of-focus lights and a few
gentle ripples. The player scales it to the screen (240x320, 320x240 or
428x240), so nothing in it depends on its proportions.

Lyrics are drawn over it in three looks: solid blue (sung), solid yellow (being
sung) and the font's white with a dark edge (to come). Solid blue is very dark
and solid yellow very light, so the picture keeps every pixel in a narrow band
of middle luminance where both stand out, and `check` refuses a picture in
which any pixel comes closer than MIN_CONTRAST to either of them (contrast
ratio of relative luminance, as WCAG 2 defines it)."""

import colorsys

import numpy as np
from PIL import Image

from .gif_file import ArtworkError

SIZE = 320
SEED = 20240611

# Relative luminance of every pixel stays within this band.
LUMINANCE_LOW = 0.235
LUMINANCE_HIGH = 0.345
MIN_CONTRAST = 2.3

TEXT_COLOURS = {"blue": (0, 0, 255), "yellow": (255, 255, 0), "white": (255, 255, 255)}


def _linear(c):
    c = np.asarray(c, dtype=np.float64) / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def _srgb(linear):
    linear = np.clip(linear, 0.0, 1.0)
    c = np.where(linear <= 0.0031308, linear * 12.92, 1.055 * linear ** (1 / 2.4) - 0.055)
    return c * 255.0


def luminance(rgb):
    lin = _linear(rgb)
    return lin[..., 0] * 0.2126 + lin[..., 1] * 0.7152 + lin[..., 2] * 0.0722


def contrast(l1, l2):
    hi, lo = np.maximum(l1, l2), np.minimum(l1, l2)
    return (hi + 0.05) / (lo + 0.05)


def _hue_field(x, y):
    """Hue (0..1) and saturation: a teal evening sky, a warm sage horizon just
    above the middle, the lake teal again below."""
    sky = np.clip((0.46 - y) / 0.46, 0, 1)
    lake = np.clip((y - 0.52) / 0.48, 0, 1)
    hue = 84 + 112 * sky ** 0.8 + 88 * lake ** 0.7 + 6 * np.sin(2 * np.pi * (x * 0.9 + y * 0.4))
    saturation = 0.28 + 0.16 * sky + 0.12 * lake + 0.03 * np.cos(2 * np.pi * x)
    return hue / 360.0, saturation


def _lights(x, y, rng):
    """Soft round lights, brighter towards the top, as if out of focus."""
    glow = np.zeros_like(x)
    for _ in range(26):
        cx, cy = rng.uniform(-0.05, 1.05), rng.uniform(-0.05, 0.75)
        radius = rng.uniform(0.025, 0.09)
        strength = rng.uniform(0.35, 1.0) * (1.0 - 0.6 * cy)
        d = np.hypot(x - cx, y - cy) / radius
        # A flat disc with a soft rim, like a blurred point of light.
        glow += strength * np.clip(1.25 - d, 0, 1) ** 1.5
    return np.clip(glow, 0, 1.6)


def _ripples(x, y):
    """Gentle horizontal ripples on the lower half."""
    water = np.clip((y - 0.45) / 0.55, 0, 1)
    wave = np.sin(2 * np.pi * (y * 11 + 0.35 * np.sin(2 * np.pi * x * 1.7 + y * 5)))
    return water * wave


def draw():
    rng = np.random.default_rng(SEED)
    ys, xs = np.mgrid[0:SIZE, 0:SIZE]
    x = (xs + 0.5) / SIZE
    y = (ys + 0.5) / SIZE

    hue, saturation = _hue_field(x, y)
    # A darker top and bottom, a lighter horizon, lights and ripples, all
    # within the luminance band.
    middle = (LUMINANCE_LOW + LUMINANCE_HIGH) / 2
    span = (LUMINANCE_HIGH - LUMINANCE_LOW) / 2
    level = -0.9 * np.cos(np.pi * y) ** 2 + 0.7 * np.exp(-((y - 0.49) / 0.09) ** 2) - 0.1
    level += 1.1 * _lights(x, y, rng) + 0.35 * _ripples(x, y)
    target = middle + span * np.tanh(1.3 * level)

    # The colour of each pixel at full value, scaled in linear light to the
    # pixel's luminance.
    flat = np.stack([hue.ravel(), saturation.ravel()], axis=1)
    full = np.array([colorsys.hsv_to_rgb(h, s, 1.0) for h, s in np.round(flat, 3)])
    full = full.reshape(SIZE, SIZE, 3) * 255.0
    lin = _linear(full)
    lum = lin[..., 0] * 0.2126 + lin[..., 1] * 0.7152 + lin[..., 2] * 0.0722
    rgb = _srgb(lin * (target / lum)[..., None])
    rgb = np.round(rgb).astype(np.uint8)

    reduced = Image.fromarray(rgb, "RGB").quantize(
        colors=255, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.FLOYDSTEINBERG)
    return np.asarray(reduced.convert("RGB")).copy()


def check(rgb, name="background.gif"):
    """Raise ArtworkError unless every pixel keeps the lyrics readable."""
    lum = luminance(rgb)
    for what, colour in TEXT_COLOURS.items():
        worst = float(contrast(lum, luminance(np.array(colour))).min())
        if worst < MIN_CONTRAST:
            at = np.unravel_index(np.argmin(contrast(lum, luminance(np.array(colour)))), lum.shape)
            raise ArtworkError(f"{name}: {what} text has a contrast of only {worst:.2f} at "
                               f"(x {at[1]}, y {at[0]}); at least {MIN_CONTRAST} is needed")
    return {what: float(contrast(lum, luminance(np.array(c))).min()) for what, c in TEXT_COLOURS.items()}
