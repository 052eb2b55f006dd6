"""PNG previews of the built-in pictures, drawn the way the player draws them
(RGB565 colours, colour key, tint and blend rules), for looking at by eye."""

import numpy as np
from PIL import Image

from .gif_file import KEY_565, rgb565

GREY = (128, 128, 128)
BANNER_COLOUR = (0xAA, 0x5A, 0x3C)  # the player's 0x003C5AAA as (r, g, b)
YELLOW = (255, 255, 0)
BLUE = (0, 0, 255)


def to_565(rgb):
    return rgb565(rgb).astype(np.uint32)


def from_565(p):
    p = np.asarray(p, dtype=np.uint32)
    r, g, b = (p >> 11) & 31, (p >> 5) & 63, p & 31
    return np.stack([(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)], axis=-1).astype(np.uint8)


def blend(d, s, alpha):
    """The player's blend of pixels d toward colour s (both RGB565), alpha 0..255."""
    k = alpha // 4
    d = np.asarray(d, dtype=np.int64)
    s = np.asarray(s, dtype=np.int64)
    out = np.zeros_like(d)
    for shift, mask in ((11, 31), (5, 63), (0, 31)):
        dc, sc = (d >> shift) & mask, (s >> shift) & mask
        out |= (dc + ((sc - dc) * k) // 64) << shift
    return out


class Screen:
    """A 16-bit target with the blits the previews need."""

    def __init__(self, width, height, background=None):
        if background is None:
            self.px = np.zeros((height, width), dtype=np.int64)
        else:
            self.px = to_565(background).astype(np.int64)

    def blit(self, src565, x, y, tint=None):
        h, w = src565.shape
        th, tw = self.px.shape
        if x < 0 or y < 0 or x + w > tw or y + h > th:
            return  # the player refuses blits that do not fit
        target = self.px[y: y + h, x: x + w]
        keep = src565 != KEY_565
        pixels = src565 if tint is None else blend(src565, int(to_565(tint)), 255)
        target[keep] = pixels[keep]

    def fill_blend(self, x0, y0, x1, y1, colour, alpha):
        region = self.px[y0:y1, x0:x1]
        region[:] = blend(region, int(to_565(colour)), alpha)

    def hline(self, x0, x1, y):
        self.px[y, x0: x1 + 1] = 0

    def vline(self, x, y0, y1):
        self.px[y0: y1 + 1, x] = 0

    def rgb(self):
        return from_565(self.px)


def draw_lyric(screen, font565, table, x, y, text, tint=None):
    for b in text:
        if b in table:
            start, width = table[b]
            screen.blit(font565[2:, start: start + width], x, y, tint)
            x += width
    return x


def draw_label(screen, font565, table, x, y, text):
    for b in text:
        if b in table:
            start, width = table[b]
            screen.blit(font565[2:, start: start + width], x, y)
            x += width
    return x


def text_width(table, text):
    return sum(table[b][1] for b in text if b in table)


def draw_banner(screen, font565, table, y, text):
    w = text_width(table, text)
    screen.hline(0, 33 + w, y - 2)
    screen.vline(33 + w, y - 2, y + 12)
    screen.hline(0, 33 + w, y + 12)
    screen.fill_blend(0, y - 1, 33 + w, y + 12, BANNER_COLOUR, 192)
    draw_label(screen, font565, table, 30, y, text)


def charset_sheet(strip_rgb, spans, per_row=16, scale=2):
    """Every glyph of the strip on grey, `per_row` to a row, one cell apart."""
    drawn = strip_rgb[2:]
    cell_w = max(w for _, w in spans) + 4
    cell_h = drawn.shape[0] + 4
    rows = (len(spans) + per_row - 1) // per_row
    sheet = np.empty((rows * cell_h, per_row * cell_w, 3), dtype=np.uint8)
    sheet[:] = GREY
    key = (to_565(drawn) == KEY_565)
    for i, (start, width) in enumerate(spans):
        cy, cx = (i // per_row) * cell_h + 2, (i % per_row) * cell_w + 2
        sheet[cy - 1: cy + drawn.shape[0] + 1, cx - 1: cx + width + 1] = (110, 110, 110)
        glyph = drawn[:, start: start + width]
        target = sheet[cy: cy + drawn.shape[0], cx: cx + width]
        target[~key[:, start: start + width]] = glyph[~key[:, start: start + width]]
    return enlarge(sheet, scale)


def enlarge(rgb, scale):
    return np.repeat(np.repeat(rgb, scale, axis=0), scale, axis=1)


def save_png(rgb, path):
    Image.fromarray(np.ascontiguousarray(rgb, dtype=np.uint8), "RGB").save(path, optimize=False)
