"""Writing the built-in pictures as GIF files, and checking the bytes we wrote.

Every built-in picture must be a single non-interlaced image that covers the
logical screen from (0, 0), with a 256-entry global colour table and an LZW
minimum code size of 8 (the GIF89a format, sections 18 to 22). Pillow's
writer chooses those by itself, so `write_gif` re-reads the file byte by byte
and raises when any of them is not what the program expects.
"""

import io

import numpy as np
from PIL import Image

MAGENTA = (255, 0, 255)
KEY_565 = 0xF81F


class ArtworkError(Exception):
    """A generated picture breaks one of the rules the player relies on."""


def rgb565(rgb):
    """The 16-bit pixel the player stores for an (r, g, b) colour or an array of them."""
    a = np.asarray(rgb, dtype=np.uint32)
    return ((a[..., 0] >> 3) << 11) | ((a[..., 1] >> 2) << 5) | (a[..., 2] >> 3)


def to_indexed(rgb, name):
    """An RGB array (H, W, 3) as a palette image whose entry 0 is magenta.

    The colours are taken exactly; more than 256 distinct colours is an error
    (reduce them first). Colours that would turn into the colour key after the
    player's RGB565 conversion without being magenta are refused, because they
    would show as holes.
    """
    rgb = np.ascontiguousarray(rgb, dtype=np.uint8)
    flat = rgb.reshape(-1, 3)
    packed = (flat[:, 0].astype(np.uint32) << 16) | (flat[:, 1].astype(np.uint32) << 8) | flat[:, 2]
    colours, inverse = np.unique(packed, return_inverse=True)
    magenta = (255 << 16) | 255
    order = [magenta] + [int(c) for c in colours if c != magenta]
    if len(order) > 256:
        raise ArtworkError(f"{name}: {len(order)} colours, at most 256 fit a GIF palette")
    for c in order[1:]:
        triple = (c >> 16, (c >> 8) & 255, c & 255)
        if int(rgb565(triple)) == KEY_565:
            raise ArtworkError(f"{name}: colour {triple} turns into the colour key 0xF81F")
    position = {c: i for i, c in enumerate(order)}
    lookup = np.array([position[int(c)] for c in colours], dtype=np.uint8)
    indices = lookup[inverse].reshape(rgb.shape[:2])
    palette = []
    for c in order:
        palette += [c >> 16, (c >> 8) & 255, c & 255]
    palette += [0, 0, 0] * (256 - len(order))
    image = Image.fromarray(indices, mode="P")
    image.putpalette(palette)
    return image


def gif_bytes(image, name):
    """The GIF encoding of a 256-colour palette image, checked by `check_gif`."""
    if image.mode != "P":
        raise ArtworkError(f"{name}: expected a palette image, got mode {image.mode}")
    out = io.BytesIO()
    image.save(out, format="GIF", optimize=False, interlace=False)
    data = out.getvalue()
    check_gif(data, name)
    reread = Image.open(io.BytesIO(data)).convert("RGB")
    if not np.array_equal(np.asarray(reread), np.asarray(image.convert("RGB"))):
        raise ArtworkError(f"{name}: pixels read back differ from the pixels drawn")
    return data


def write_gif(image, path, name):
    data = gif_bytes(image, name)
    with open(path, "wb") as f:
        f.write(data)
    return data


def _u16(data, at):
    return data[at] | (data[at + 1] << 8)


def check_gif(data, name):
    """Raise ArtworkError unless `data` has exactly the structure described above."""

    def fail(why):
        raise ArtworkError(f"{name}: {why}")

    if len(data) < 13 or data[:6] not in (b"GIF87a", b"GIF89a"):
        fail("not a GIF87a/GIF89a file")
    width, height = _u16(data, 6), _u16(data, 8)
    packed = data[10]
    if width == 0 or height == 0:
        fail("empty logical screen")
    if not packed & 0x80 or packed & 0x07 != 7:
        fail(f"global colour table must have 256 entries (flags 0x{packed:02X})")
    if len(data) < 13 + 768:
        fail("colour table runs past the end")
    at = 13 + 768
    images = 0
    while True:
        if at >= len(data):
            fail("no trailer")
        block = data[at]
        if block == 0x3B:
            at += 1
            break
        if block == 0x21:
            at += 2
            while True:
                if at >= len(data):
                    fail("extension runs past the end")
                size = data[at]
                at += 1 + size
                if size == 0:
                    break
            continue
        if block != 0x2C:
            fail(f"unexpected block 0x{block:02X} at byte {at}")
        if at + 11 > len(data):
            fail("image descriptor runs past the end")
        left, top = _u16(data, at + 1), _u16(data, at + 3)
        w, h, flags = _u16(data, at + 5), _u16(data, at + 7), data[at + 9]
        if (left, top, w, h) != (0, 0, width, height):
            fail(f"image ({left},{top},{w}x{h}) does not cover the {width}x{height} screen")
        if flags & 0x80:
            fail("image has a local colour table")
        if flags & 0x40:
            fail("image is interlaced")
        if data[at + 10] != 8:
            fail(f"LZW minimum code size is {data[at + 10]}, expected 8")
        images += 1
        at += 11
        while True:
            if at >= len(data):
                fail("image data runs past the end")
            size = data[at]
            at += 1 + size
            if size == 0:
                break
    if images != 1:
        fail(f"{images} images, expected exactly one")
    if at != len(data):
        fail("bytes after the trailer")
    return width, height


def reduce_colours(rgb, count=255, dither=False):
    """The picture with its non-magenta pixels reduced to at most `count` colours
    (median cut, deterministic); magenta pixels stay exactly magenta."""
    rgb = np.array(rgb, dtype=np.uint8)
    opaque = ~(rgb == MAGENTA).all(axis=-1)
    if opaque.sum() == 0:
        return rgb
    if dither:
        # Dithering needs the picture's shape; magenta stays a fixed palette entry.
        image = Image.fromarray(rgb, "RGB")
        reduced = image.quantize(colors=count, method=Image.Quantize.MEDIANCUT,
                                 dither=Image.Dither.FLOYDSTEINBERG)
        out = np.asarray(reduced.convert("RGB")).copy()
    else:
        pixels = rgb[opaque][None, :, :]
        reduced = Image.fromarray(np.ascontiguousarray(pixels), "RGB").quantize(
            colors=count, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
        out = rgb.copy()
        out[opaque] = np.asarray(reduced.convert("RGB"))[0]
    out[~opaque] = MAGENTA
    return out
