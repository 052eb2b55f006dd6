"""The skin sheet (resource 107, 298x128, magenta background):

  (0, 20i, 10, 20i+20), i = 0..3  ball frames: squashed on the ground, rising,
                                  at the top, falling (0 is also the lyric ball)
  (10, 24, 50, 38)                pause label shown while the panel is open
  (58, 0, 298, 64)                control panel; taps map onto four 60-pixel
                                  columns: previous song, next song, end, resume
"""

import numpy as np
from PIL import Image, ImageDraw, ImageFont

from .canvas import DEJAVU, Canvas, sphere
from .gif_file import MAGENTA, KEY_565, ArtworkError, rgb565

WIDTH, HEIGHT = 298, 128
BALL_FRAMES = [(0, 20 * i, 10, 20 * i + 20) for i in range(4)]
PAUSE_LABEL = (10, 24, 50, 38)
PANEL = (58, 0, 298, 64)
BUTTON_WIDTH = 60

BALL = (255, 118, 28)
BALL_RIM = (60, 16, 8)
DARK = (14, 16, 28)
ICON = (246, 246, 252)
CAPTION = (210, 216, 236)


def _ball_frame(cx, cy, rx, ry):
    c = Canvas(10, 20, scale=8)
    sphere(c, cx, cy, rx, ry, BALL, BALL_RIM)
    return c.keyed()


def ball_frames():
    # Centre and radii in pixels; the ground is the frame's bottom row.
    return [
        _ball_frame(5.0, 16.5, 4.9, 3.5),   # squashed on the ground
        _ball_frame(5.0, 11.0, 3.9, 4.4),   # rising, a little stretched
        _ball_frame(5.0, 5.0, 4.2, 4.2),    # at the top
        _ball_frame(5.0, 11.5, 3.9, 4.4),   # falling
    ]


def crisp_text(rgb, text, cx, top, size, colour, shadow=None, name="DejaVuSans-Bold.ttf"):
    """Text in FreeType's 1-bit rendering, centred on column cx, its ink starting
    at row `top`; with a one-pixel shadow down-right when a colour is given."""
    font = ImageFont.truetype(DEJAVU + name, size, layout_engine=ImageFont.Layout.BASIC)
    left, t, right, bottom = font.getbbox(text)
    mask = Image.new("1", (right - left + 2, bottom - t + 2), 0)
    draw = ImageDraw.Draw(mask)
    draw.fontmode = "1"
    draw.text((-left, -t), text, font=font, fill=1)
    ink = np.asarray(mask, dtype=bool)
    x0 = int(round(cx - (right - left) / 2))
    h, w = ink.shape
    if shadow is not None:
        region = rgb[top + 1: top + 1 + h, x0 + 1: x0 + 1 + w]
        region[ink[: region.shape[0], : region.shape[1]]] = shadow
    region = rgb[top: top + h, x0: x0 + w]
    region[ink[: region.shape[0], : region.shape[1]]] = colour


def pause_label():
    c = Canvas(40, 14, scale=4)
    c.draw.rounded_rectangle(c.box(0, 0, 40, 14), radius=12, fill=(200, 40, 40, 255))
    c.draw.rounded_rectangle(c.box(1, 1, 39, 13), radius=8, fill=(150, 20, 28, 255))
    rgb = c.keyed()
    crisp_text(rgb, "PAUSE", 20, 3, 9, (255, 255, 255), shadow=(60, 0, 8))
    return rgb


def _gradient_face(c, box, radius, top, bottom):
    """A rounded rectangle (final pixels) filled top to bottom from one colour to another."""
    x0, y0, x1, y1 = box
    s = c.scale
    mask = Image.new("L", c.image.size, 0)
    ImageDraw.Draw(mask).rounded_rectangle(c.box(x0, y0, x1, y1), radius=radius * s, fill=255)
    _, ys = c.coordinates()
    t = np.clip((ys - y0) / max(1, y1 - y0), 0, 1)[..., None]
    colour = np.array(top) / 255.0 * (1 - t) + np.array(bottom) / 255.0 * t
    rgba = np.concatenate([colour, (np.asarray(mask) / 255.0)[..., None]], axis=-1)
    c.paste_array(rgba)


def _icon_polygon(c, points, fill, ox, oy):
    s = c.scale
    xy = [((ox + x) * s, (oy + y) * s) for x, y in points]
    c.draw.polygon(xy, fill=fill + (255,), outline=DARK + (255,), width=s)


def _icon_rect(c, x0, y0, x1, y1, fill, ox, oy):
    s = c.scale
    c.draw.rectangle([(ox + x0) * s, (oy + y0) * s, (ox + x1) * s, (oy + y1) * s],
                     fill=fill + (255,), outline=DARK + (255,), width=s)


def control_panel():
    c = Canvas(240, 64, scale=4)
    c.draw.rounded_rectangle(c.box(0, 0, 240, 64), radius=8 * 4, fill=(110, 120, 150, 255))
    c.draw.rounded_rectangle(c.box(1, 1, 239, 63), radius=7 * 4, fill=(30, 33, 48, 255))
    faces = [((70, 78, 110), (34, 38, 58)), ((70, 78, 110), (34, 38, 58)),
             ((150, 52, 48), (80, 22, 24)), ((52, 130, 70), (22, 70, 34))]
    for i, (top, bottom) in enumerate(faces):
        x = i * BUTTON_WIDTH
        _gradient_face(c, (x + 4, 5, x + 56, 59), 6, (190, 196, 220), (90, 96, 120))
        _gradient_face(c, (x + 5, 6, x + 55, 58), 5, top, bottom)
    # Icons, drawn about a centre 22 pixels down each button.
    cy = 24
    # previous song: bar and two triangles pointing left
    ox = 0 * BUTTON_WIDTH + 30
    _icon_rect(c, -15, -8, -11, 8, ICON, ox, cy)
    _icon_polygon(c, [(-11, 0), (1, -8), (1, 8)], ICON, ox, cy)
    _icon_polygon(c, [(1, 0), (13, -8), (13, 8)], ICON, ox, cy)
    # next song: two triangles pointing right and a bar
    ox = 1 * BUTTON_WIDTH + 30
    _icon_polygon(c, [(-13, -8), (-1, 0), (-13, 8)], ICON, ox, cy)
    _icon_polygon(c, [(-1, -8), (11, 0), (-1, 8)], ICON, ox, cy)
    _icon_rect(c, 11, -8, 15, 8, ICON, ox, cy)
    # end: a stop square
    ox = 2 * BUTTON_WIDTH + 30
    _icon_rect(c, -8, -8, 8, 8, ICON, ox, cy)
    # resume: a play triangle
    ox = 3 * BUTTON_WIDTH + 30
    _icon_polygon(c, [(-7, -10), (10, 0), (-7, 10)], ICON, ox, cy)
    rgb = c.keyed()
    for i, caption in enumerate(["PREV", "NEXT", "END", "PLAY"]):
        crisp_text(rgb, caption, i * BUTTON_WIDTH + 30, 43, 10, CAPTION, shadow=DARK)
    return rgb


def draw():
    sheet = np.empty((HEIGHT, WIDTH, 3), dtype=np.uint8)
    sheet[:] = MAGENTA
    for (x0, y0, x1, y1), frame in zip(BALL_FRAMES, ball_frames()):
        sheet[y0:y1, x0:x1] = frame
    x0, y0, x1, y1 = PAUSE_LABEL
    sheet[y0:y1, x0:x1] = pause_label()
    x0, y0, x1, y1 = PANEL
    sheet[y0:y1, x0:x1] = control_panel()
    return sheet


def check(sheet):
    """Raise unless the sheet has the size and the drawn rectangles the player cuts."""
    if sheet.shape != (HEIGHT, WIDTH, 3):
        raise ArtworkError(f"107.gif (skin sheet): {sheet.shape[1]}x{sheet.shape[0]}, expected {WIDTH}x{HEIGHT}")
    key = rgb565(sheet) == KEY_565
    if (key & ~(sheet == MAGENTA).all(axis=-1)).any():
        raise ArtworkError("107.gif (skin sheet): a drawn pixel turns into the colour key")
    used = np.zeros(key.shape, dtype=bool)
    for what, rects in (("ball frame", BALL_FRAMES), ("pause label", [PAUSE_LABEL]), ("panel", [PANEL])):
        for x0, y0, x1, y1 in rects:
            used[y0:y1, x0:x1] = True
            if key[y0:y1, x0:x1].all():
                raise ArtworkError(f"107.gif (skin sheet): {what} at ({x0},{y0}) is empty")
    if not key[~used].all():
        raise ArtworkError("107.gif (skin sheet): drawing outside the rectangles the player cuts")
    panel = ~key[PANEL[1]:PANEL[3], PANEL[0]:PANEL[2]]
    for i in range(4):
        column = panel[:, i * BUTTON_WIDTH: (i + 1) * BUTTON_WIDTH]
        if column.mean() < 0.9:
            raise ArtworkError(f"107.gif (skin sheet): button {i} covers only {column.mean():.0%} of its column")
