"""The catalogue of built-in pictures: what each one is, how it is drawn and checked."""

import os

import numpy as np

from . import background, preview, skin_sheet, splash, icon
from .canvas import DEJAVU
from .font_strip import HIGH_BYTES, ORDER_96, StripStyle, build_strip, check_strip, walk_markers
from .gif_file import KEY_565, ArtworkError, reduce_colours, to_indexed, write_gif

WHITE = (255, 255, 255)
INK_EDGE = (16, 16, 40)

LABEL = StripStyle(font_path=DEJAVU + "DejaVuSans-Bold.ttf", size=10, rows=13, baseline=8,
                   space_width=3, blank_width=3, spacing=1, edge="shadow",
                   fill=(255, 255, 240), edge_colour=(24, 16, 8), threshold=0.5, levels=2, monochrome=True)
LYRIC = StripStyle(font_path=DEJAVU + "DejaVuSans-Bold.ttf", size=13, rows=19, baseline=13,
                   space_width=6, blank_width=3, spacing=2, edge="cross",
                   fill=WHITE, edge_colour=INK_EDGE, threshold=0.5, levels=5)

# id, what, style, byte order, code page used to name the bytes
STRIPS = [
    (120, "label font", LABEL, ORDER_96, "ascii"),
    (102, "lyric font", LYRIC, ORDER_96, "ascii"),
    (114, "character set 0 (Windows-1252)", LYRIC, HIGH_BYTES, "cp1252"),
    (113, "character set 1 (Windows-1251)", LYRIC, HIGH_BYTES, "cp1251"),
]


def _gif_path(root, number):
    return os.path.join(root, "resources", "gif", f"{number}.gif")


def make_all(root, preview_dir=None):
    for font in sorted({style.font_path for _, _, style, _, _ in STRIPS}):
        if not os.path.exists(font):
            raise ArtworkError(f"font {font} is missing (Debian package fonts-dejavu-core)")
    os.makedirs(os.path.join(root, "resources", "gif"), exist_ok=True)
    os.makedirs(os.path.join(root, "resources", "icon"), exist_ok=True)
    written = []
    strips = {}
    for number, what, style, order, code_page in STRIPS:
        rgb, _ = build_strip(style, order, code_page)
        name = f"{number}.gif ({what})"
        table = check_strip(rgb, order, name, style.space_width, label_font=(number == 120))
        path = _gif_path(root, number)
        write_gif(to_indexed(rgb, name), path, name)
        strips[number] = (rgb, table, order)
        written.append((path, f"{what}, {rgb.shape[1]}x{rgb.shape[0]}, {len(order)} glyphs"))

    sheet = reduce_colours(skin_sheet.draw())
    skin_sheet.check(sheet)
    path = _gif_path(root, 107)
    write_gif(to_indexed(sheet, "107.gif (skin sheet)"), path, "107.gif (skin sheet)")
    written.append((path, f"skin sheet, {sheet.shape[1]}x{sheet.shape[0]}"))

    disc = splash.draw()
    path = _gif_path(root, 121)
    write_gif(to_indexed(disc, "121.gif (splash)"), path, "121.gif (splash)")
    written.append((path, f"splash, {disc.shape[1]}x{disc.shape[0]}"))

    small = icon.draw_gif()
    path = _gif_path(root, 101)
    write_gif(to_indexed(small, "101.gif (icon)"), path, "101.gif (icon)")
    written.append((path, f"icon, {small.shape[1]}x{small.shape[0]}"))

    big = icon.draw_png()
    path = os.path.join(root, "resources", "icon", "melodeck.png")
    big.save(path, optimize=False)
    written.append((path, f"icon, {big.size[0]}x{big.size[1]}"))

    lake = background.draw()
    contrasts = background.check(lake)
    path = os.path.join(root, "resources", "background.gif")
    write_gif(to_indexed(lake, "background.gif"), path, "background.gif")
    lowest = ", ".join(f"{what} {value:.2f}" for what, value in contrasts.items())
    written.append((path, f"default background, {lake.shape[1]}x{lake.shape[0]}, "
                          f"lowest text contrast {lowest}"))

    if preview_dir:
        write_previews(preview_dir, strips, sheet, disc, small, big)
        write_background_preview(preview_dir, strips, sheet, lake)
    return written


def write_previews(folder, strips, sheet, disc, small, big):
    os.makedirs(folder, exist_ok=True)
    for number, (rgb, table, order) in strips.items():
        _, spans = _spans(rgb, order, number)
        preview.save_png(preview.charset_sheet(rgb, spans), os.path.join(folder, f"{number}-glyphs.png"))

    label, label_table, _ = strips[120]
    lyric, lyric_table, _ = strips[102]
    set0, set0_table, _ = strips[114]
    set1, set1_table, _ = strips[113]
    lyric565 = preview.to_565(lyric)
    label565 = preview.to_565(label)

    backgrounds = _backgrounds(disc)
    screens = []
    for bg in backgrounds:
        s = preview.Screen(240, 320, bg)
        if bg is None:
            s.blit(preview.to_565(disc), 0, 40)  # the loading screen: splash on black
        preview.draw_banner(s, label565, label_table, 10, b"Please wait: Loading File")
        preview.draw_banner(s, label565, label_table, 30, b"- \\Twinkle_twinkle.kar")
        preview.draw_banner(s, label565, label_table, 100, b"Please wait: Freeing memory")
        y = 130
        lines = [
            [(b"Twin", -1), (b"kle, ", -1), (b"twin", 1), (b"kle, ", 0), (b"lit", 0), (b"tle star", 0)],
            [(b"How I won", 0), (b"der what you are!", 0)],
            [(b"The quick brown fox_", 0)],
            [(b"jumps over the lazy dog.", -1)],
            [(b"0123456789 ?!@#$%&*()[]{}", 0)],
        ]
        for line in lines:
            x = 2
            for text, highlight in line:
                tint = {-1: preview.BLUE, 1: preview.YELLOW, 0: None}[highlight]
                x = preview.draw_lyric(s, lyric565, lyric_table, x, y, text, tint)
            y += lyric.shape[0]
        for strip, table, sample in ((set0, set0_table, "Ça déjà où Übermaß €5 ñandú".encode("cp1252")),
                                     (set1, set1_table, "Москва, ёлка, Їжак — «Да»".encode("cp1251"))):
            x = 2
            for b in sample:
                if b in lyric_table:
                    x = preview.draw_lyric(s, lyric565, lyric_table, x, y, bytes([b]))
                else:
                    start, width = table[b]
                    s.blit(preview.to_565(strip)[2:lyric.shape[0], start: start + width], x, y)
                    x += width
            y += lyric.shape[0]
        ball = preview.to_565(sheet[0:20, 0:10])
        s.blit(ball, 60, 112)
        screens.append(s.rgb())
    preview.save_png(preview.enlarge(np.concatenate(screens, axis=1), 2),
                     os.path.join(folder, "screen-text.png"))

    s = preview.Screen(240, 320, backgrounds[1])
    s.blit(preview.to_565(sheet[0:64, 58:298]), 0, 256)
    s.blit(preview.to_565(sheet[24:38, 10:50]), 100, 153)
    for i in range(12):
        frame = (i % 4) * 20
        s.blit(preview.to_565(sheet[frame: frame + 20, 0:10]), 10 + i * 18, 230)
    preview.save_png(preview.enlarge(s.rgb(), 2), os.path.join(folder, "screen-panel.png"))
    shown = sheet.copy()
    shown[(preview.to_565(sheet) == KEY_565)] = preview.GREY
    preview.save_png(preview.enlarge(shown, 3), os.path.join(folder, "107-skin-x3.png"))
    preview.save_png(disc, os.path.join(folder, "121-splash.png"))
    icon_view = small.copy()
    icon_view[(preview.to_565(small) == KEY_565)] = preview.GREY
    preview.save_png(preview.enlarge(icon_view, 4), os.path.join(folder, "101-icon-x4.png"))
    big.save(os.path.join(folder, "icon-128.png"), optimize=False)


def write_background_preview(folder, strips, sheet, lake):
    """The default background at the three screen sizes, scaled as the player
    scales it (nearest neighbour), under lyrics in their three looks, the ball,
    the strip and a banner."""
    lyric, lyric_table, _ = strips[102]
    label, label_table, _ = strips[120]
    lyric565 = preview.to_565(lyric)
    label565 = preview.to_565(label)
    lines = [
        [(b"Twinkle, twin", -1), (b"kle, ", 1), (b"little star,", 0)],
        [(b"How I wonder what you are!", 0)],
        [(b"Up above the world so high,", 0)],
    ]
    shots = []
    for width, height in ((240, 320), (320, 240), (428, 240)):
        ys = np.arange(height) * lake.shape[0] // height
        xs = np.arange(width) * lake.shape[1] // width
        s = preview.Screen(width, height, lake[ys][:, xs])
        preview.draw_banner(s, label565, label_table, 4, b"Please wait: Loading File")
        y = 40
        for line in lines:
            x = 0
            for text, highlight in line:
                tint = {-1: preview.BLUE, 1: preview.YELLOW, 0: None}[highlight]
                x = preview.draw_lyric(s, lyric565, lyric_table, x, y, text, tint)
            y += lyric.shape[0] + 6
        s.blit(preview.to_565(sheet[0:20, 0:10]), 120, 20)
        for i in range(8):
            frame = (i % 4) * 20
            s.blit(preview.to_565(sheet[frame: frame + 20, 0:10]), 20 + i * 24, height - 20)
        shots.append(s.rgb())
    tallest = max(shot.shape[0] for shot in shots)
    row = np.full((tallest, sum(shot.shape[1] for shot in shots) + 8 * (len(shots) - 1), 3),
                  preview.GREY, dtype=np.uint8)
    x = 0
    for shot in shots:
        row[: shot.shape[0], x: x + shot.shape[1]] = shot
        x += shot.shape[1] + 8
    preview.save_png(preview.enlarge(row, 2), os.path.join(folder, "background-text.png"))


def _spans(rgb, order, number):
    return walk_markers(rgb, order, separator=KEY_565 if number == 120 else None)


def _backgrounds(disc):
    """Black with the splash, a bright sky gradient, white, and a busy pattern."""
    h, w = 320, 240
    y = np.linspace(0, 1, h)[:, None, None]
    sky = (np.array([40, 110, 220]) * (1 - y) + np.array([250, 220, 160]) * y) * np.ones((1, w, 1))
    white = np.full((h, w, 3), 250.0)
    xx, yy = np.meshgrid(np.arange(w), np.arange(h))
    busy = np.stack([(xx * 3) % 256, (yy * 5) % 256, ((xx + yy) * 2) % 256], axis=-1).astype(np.float64)
    return [None, sky.astype(np.uint8), white.astype(np.uint8), busy.astype(np.uint8)]
