#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets: small generated files for
every target, the project's own songs, pictures and configuration, the
reproducers of past findings, and the shared test corpus of files from other
projects when it is there.

usage: make_seeds.py SOURCE_DIR SHARED_CORPUS_DIR OUT_DIR

OUT_DIR/<target>/ is emptied and filled. Nothing here is committed."""

import math
import os
import shutil
import struct
import sys


# ---------------------------------------------------------------- GIF


def lzw_codes(indices, code_size):
    """LZW codes for the pixel indices: a clear code before every pixel keeps
    the table from growing, so every code has code_size + 1 bits."""
    clear = 1 << code_size
    codes = []
    for index in indices:
        codes += [clear, index]
    codes.append(clear + 1)
    return codes


def pack_codes(codes, width):
    out = bytearray()
    acc = 0
    bits = 0
    for code in codes:
        acc |= code << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data, size=255):
    out = bytearray()
    for i in range(0, len(data), size):
        chunk = data[i:i + size]
        out += bytes([len(chunk)]) + chunk
    return bytes(out + b"\x00")


def gif(width, height, colours=4, version=b"GIF89a", local=False, interlace=False,
        transparent=None, extensions=b"", left=0, top=0, screen=None, trailer=True):
    code_size = max(2, (colours - 1).bit_length())
    table_bits = max(1, (colours - 1).bit_length())
    table = b"".join(bytes((i * 53 % 256, i * 101 % 256, i * 197 % 256))
                     for i in range(1 << table_bits))
    sw, sh = screen or (width + left, height + top)
    out = bytearray(version + struct.pack("<HH", sw, sh))
    if local:
        out += bytes([0x00, 0, 0])
    else:
        out += bytes([0x80 | (table_bits - 1), 0, 0]) + table
    if transparent is not None:
        out += b"\x21\xF9\x04\x01\x0A\x00" + bytes([transparent]) + b"\x00"
    out += extensions
    flags = (0x80 | (table_bits - 1) if local else 0) | (0x40 if interlace else 0)
    out += b"\x2C" + struct.pack("<HHHH", left, top, width, height) + bytes([flags])
    if local:
        out += table
    pixels = [(x + y) % colours for y in range(height) for x in range(width)]
    out += bytes([code_size]) + sub_blocks(pack_codes(lzw_codes(pixels, code_size), code_size + 1))
    if trailer:
        out += b"\x3B"
    return bytes(out)


def gif_seeds():
    comment = b"\x21\xFE\x05hello\x00"
    netscape = b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    plain_text = b"\x21\x01\x0C" + bytes(12) + b"\x02hi\x00"
    return {
        "1x1.gif": gif(1, 1, colours=2),
        "4x3-87a.gif": gif(4, 3, version=b"GIF87a"),
        "8x8-local-interlaced.gif": gif(8, 8, local=True, interlace=True),
        "5x5-transparent.gif": gif(5, 5, transparent=1, extensions=comment + netscape),
        "6x4-256-colours.gif": gif(6, 4, colours=256),
        "3x2-offset.gif": gif(3, 2, left=4, top=2, screen=(10, 10), extensions=plain_text),
        "2x2-no-trailer.gif": gif(2, 2, trailer=False),
        "17x3-wide.gif": gif(17, 3, colours=16),
    }


# ---------------------------------------------------------------- MIDI


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def chunk(tag, body):
    return tag + struct.pack(">I", len(body)) + body


def meta(delta, kind, data):
    return vlq(delta) + bytes([0xFF, kind]) + vlq(len(data)) + data


def smf(tracks, fmt=1, division=96):
    return chunk(b"MThd", struct.pack(">HHH", fmt, len(tracks), division)) + b"".join(
        chunk(b"MTrk", t) for t in tracks)


END = meta(0, 0x2F, b"")


def karaoke_track():
    body = meta(0, 0x01, b"@KMIDI KARAOKE FILE") + meta(0, 0x01, b"@TA Song")
    for i, word in enumerate([b"\\Twin", b"kle ", b"twin", b"kle", b"/lit", b"tle ", b"star\r"]):
        body += meta(48 if i else 0, 0x01, word)
    return body + END


def melody_track(channel=0, program=0, notes=(60, 62, 64, 65)):
    body = vlq(0) + bytes([0xC0 | channel, program])
    body += vlq(0) + bytes([0xB0 | channel, 7, 100])
    for key in notes:
        body += vlq(0) + bytes([0x90 | channel, key, 90])
        body += vlq(48) + bytes([key, 0])  # running status, velocity 0
    body += vlq(0) + bytes([0xE0 | channel, 0, 0x50])
    return body + END


def tempo_track():
    return (meta(0, 0x03, b"Tempo") + meta(0, 0x51, b"\x07\xA1\x20") +
            meta(96, 0x51, b"\x03\xD0\x90") + meta(0, 0x58, b"\x04\x02\x18\x08") + END)


def midi_seeds():
    song = smf([tempo_track(), karaoke_track(), melody_track()])
    lyrics = smf([meta(0, 0x03, b"Words") + b"".join(
        meta(24, 0x05, w) for w in [b"Fr\xe8", b"re ", b"Jac", b"ques/"]) + END,
        melody_track(9, 0, (35, 38, 42))])
    format0 = smf([tempo_track()[:-len(END)] + melody_track(1, 25)], fmt=0)
    format2 = smf([melody_track(), melody_track(2, 40)], fmt=2)
    smpte = smf([melody_track()], fmt=0, division=0xE728)
    sysex = smf([vlq(0) + b"\xF0\x05\x7E\x7F\x09\x01\xF7" + vlq(0) + b"\xF7\x02\x01\x02" +
                 vlq(0) + b"\xF2\x01\x02" + melody_track()])
    info = smf([meta(0, 0x03, b"Title line") + meta(0, 0x06, b"Marker") +
                meta(0, 0x01, b"@TSecond title") + meta(0, 0x01, b"@TThird") + END,
                meta(0, 0x03, b"Track two") + END])
    riff_body = b"RMID" + chunk(b"data", song)
    riff = b"RIFF" + struct.pack("<I", len(riff_body)) + riff_body
    rmid_with_junk = b"RIFF" + struct.pack("<I", 0) + b"RMID" + b"LIST" + struct.pack(
        "<I", 3) + b"abc\x00" + b"data" + struct.pack("<I", len(song)) + song
    return {
        "karaoke.kar": song,
        "lyrics-drums.mid": lyrics,
        "format0.mid": format0,
        "format2.mid": format2,
        "smpte.mid": smpte,
        "sysex-common.mid": sysex,
        "info.mid": info,
        "riff.rmi": riff,
        "riff-list.rmi": rmid_with_junk,
        "cut.mid": song[:len(song) * 2 // 3],
        "bare-track.mid": chunk(b"MTrk", karaoke_track()),
    }


# ---------------------------------------------------------------- GUS patches


def patch(samples, magic=b"GF1PATCH110"):
    out = bytearray(magic + b"\x00" + b"ID#000002\x00" + b"fuzz seed".ljust(60, b"\x00"))
    out += bytes([1, 14, 0]) + struct.pack("<HHI", len(samples), 127, 0)
    out = out.ljust(129, b"\x00")
    out += struct.pack("<H", 0) + b"seed".ljust(16, b"\x00") + struct.pack("<I", 0) + b"\x01"
    out = out.ljust(129 + 63, b"\x00")
    out += b"\x00\x00" + struct.pack("<I", 0) + bytes([len(samples)])
    out = out.ljust(129 + 63 + 47, b"\x00")
    for s in samples:
        data = s["data"]
        header = bytearray(b"wave\x00\x00\x00")
        header += bytes([s.get("fractions", 0)])
        header += struct.pack("<III", len(data), s.get("loop_start", 0), s.get("loop_end", 0))
        header += struct.pack("<H", s.get("rate", 44100))
        header += struct.pack("<III", s.get("low", 0), s.get("high", 12543854),
                              s.get("root", 440000))
        header += struct.pack("<h", 0) + bytes([s.get("balance", 7)])
        header += bytes(s.get("rates", [63, 30, 20, 10, 5, 63]))
        header += bytes(s.get("offsets", [255, 240, 200, 100, 0, 0]))
        header += bytes([0, 0, 0, 2, 5, 10])
        header += bytes([s.get("modes", 0x01)])
        header += struct.pack("<HH", s.get("scale_frequency", 60), s.get("scale_factor", 1024))
        out += header.ljust(96, b"\x00") + data
    return bytes(out)


def sine16(frames, period, unsigned=False):
    out = bytearray()
    for i in range(frames):
        v = int(round(12000 * math.sin(2 * math.pi * i / period)))
        out += struct.pack("<H", (v + 32768) & 0xFFFF) if unsigned else struct.pack("<h", v)
    return bytes(out)


def sine8(frames, period, unsigned=False):
    values = [int(round(100 * math.sin(2 * math.pi * i / period))) for i in range(frames)]
    return bytes((v + 128) & 0xFF if unsigned else v & 0xFF for v in values)


def patch_seeds():
    looped = {"data": sine16(200, 50), "loop_start": 100, "loop_end": 300, "modes": 0x65}
    return {
        "plain16.pat": patch([{"data": sine16(64, 16)}]),
        "looped16.pat": patch([looped]),
        "unsigned8-pingpong.pat": patch([{"data": sine8(120, 30, True), "loop_start": 20,
                                          "loop_end": 90, "modes": 0x0E}]),
        "reverse-fraction.pat": patch([{"data": sine16(90, 30), "loop_start": 20,
                                        "loop_end": 150, "fractions": 0x84, "modes": 0x15}],
                                      magic=b"GF1PATCH100"),
        "three-samples.pat": patch([
            {"data": sine8(80, 20), "low": 0, "high": 300000, "root": 261626, "modes": 0x04,
             "loop_start": 0, "loop_end": 60, "rate": 22050},
            {"data": sine16(80, 20), "low": 300000, "high": 600000, "modes": 0x01},
            {"data": sine16(40, 10, True), "low": 600000, "high": 12543854, "modes": 0x03,
             "scale_factor": 0, "scale_frequency": 72},
        ]),
    }


# ---------------------------------------------------------------- timidity.cfg


def cfg_seeds():
    return {
        "basic.cfg": b"dir /usr/share/midi/freepats\nbank 0\n0 piano amp=120\n"
                     b"1 \"bright piano\" pan=-50 keep=loop\ndrumset 0\n35 kick note=36 strip=tail\n"
                     b"default piano\n",
        "sources.cfg": b"# comment\nsource freepats.cfg\nsource second.cfg timidity.cfg\n"
                       b"source chain45.cfg\n\x00bank 1\n5 voice keep=env strip=env\n"
                       b"source second.cfg\n",
        "dialect.cfg": b"#extension comm 0 x\nsoundfont x.sf2\nprogbase 1\n"
                       b"bank 0\n0 %font x.sf2 0 0\n2 p amp=900 note=200 pan=right foo=1 bar\n"
                       b"drumset 128\nbank -1\n",
        "crlf.cfg": b"bank 0\r\n0 piano\r\n\r\ndrumset 0\r\n35 kick\r\n",
    }


# ---------------------------------------------------------------- registry


def registry_seeds():
    header = b"WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\1000\n\n#arch=win32\n"
    return {
        "settings.reg": header + b"[Software\\\\Brindle\\\\Melodeck] 1765600000\n#time=1dc5e9f\n"
                        b"\"tune\"=\"-5\"\n\"DisplayMode\"=\"2\"\n"
                        b"\"ConfigFile\"=\"/home/ann/.local/share/melodeck/patches/timidity.cfg\"\n"
                        b"\"background\"=\"/home/ann/Pictures/Fr\\xe8re.gif\"\n",
        "types.reg": header + b"[Software\\\\Test] 1\n@=\"default\"\n\"Count\"=dword:0000000a\n"
                     b"\"Blob\"=hex:01,02,03,\\\n  04,05\n\"Path\"=str(2):\"%HOME%\\\\x\"\n"
                     b"\"Multi\"=hex(7):41,00,00,00,42,00,00,00,00,00\n"
                     b"\"Esc\"=\"a\\tb\\n\\\"q\\\"\\e\\0\\x20ac1\"\n\n[Software\\\\Test\\\\Sub] 2\n",
        "empty.reg": b"",
        "header-only.reg": header,
    }


# ---------------------------------------------------------------- window messages


def wire(kind, target, message, wparam=0, lparam=0, copy_kind=0, payload=b""):
    return (struct.pack("<IHHQII", 0x4D57444D, 1, kind, target, message, 0) +
            struct.pack("<QqQII", wparam, lparam, copy_kind, len(payload), 0) + payload)


def utf16(text, terminate=True):
    return text.encode("utf-16-le") + (b"\x00\x00" if terminate else b"")


def wire_seeds():
    window = (4242 << 32) | 1
    path = utf16("/home/ann/Songs/Fr\u00e8re Jacques.kar")
    return {
        "post-next.bin": wire(1, window, 0x0111, 40016, window + 1),
        "post-previous.bin": wire(1, window, 0x0111, 40017, window + 1),
        "send-path.bin": wire(2, window, 0x004A, window + 1, 0, 1, path),
        "send-no-song.bin": wire(2, window, 0x004A, window + 1, 0, 0),
        "send-info.bin": wire(2, window, 0x004A, 0, 0, 1, utf16("Title\nArtist\n")),
        "reply.bin": wire(3, window, 0, 0, 1),
        "close.bin": wire(1, window, 0x0010),
        "user.bin": wire(2, window, 0x0400 + 7, 1, -1),
    }


def copy_data_seeds():
    """The first byte is the kind (0..3, 4: another kind), the rest the payload."""
    def with_singer(path, singer):
        return b"\x03" + len(path).to_bytes(4, "little") + path + singer.encode("utf-8")
    return {
        "path.bin": b"\x01" + utf16("/home/ann/Songs/twinkle.kar"),
        "unterminated.bin": b"\x01" + utf16("/tmp/a.kar", terminate=False),
        "odd.bin": b"\x01" + utf16("/tmp/b.kar", terminate=False) + b"x",
        "accents-emoji.bin": b"\x01" + utf16("/m/Fr\u00e8re \U0001F3A4.kar"),
        "surrogate.bin": b"\x01/\x00\x00\xD8a\x00\x00\x00",
        "after-terminator.bin": b"\x01" + utf16("/a.kar") + utf16("/b.kar"),
        "empty.bin": b"\x01",
        "no-song.bin": b"\x00",
        "other-kind.bin": b"\x04" + utf16("/a.kar"),
        "raw-latin1.bin": b"\x02/m/Fr\xe8re.kar",
        "raw-nul.bin": b"\x02/m/a\x00b.kar",
        "singer.bin": with_singer(b"/m/a.kar", "Ana"),
        "singer-latin1-path.bin": with_singer(b"/m/Fr\xe8re.kar", "Zo\u00eb"),
        "singer-long-length.bin": b"\x03\xff\xff\xff\xff/a.kar" + b"Ana",
        "singer-missing.bin": with_singer(b"/m/a.kar", ""),
    }


# ---------------------------------------------------------------- the corpora


def copy_tree(folder, extensions, into):
    if not os.path.isdir(folder):
        return
    for root, _, files in sorted(os.walk(folder)):
        for name in sorted(files):
            if name.lower().endswith(extensions):
                source = os.path.join(root, name)
                relative = os.path.relpath(source, folder).replace(os.sep, "-")
                shutil.copyfile(source, os.path.join(into, relative))


def write(into, seeds):
    for name, data in seeds.items():
        with open(os.path.join(into, name), "wb") as f:
            f.write(data)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, shared, out = sys.argv[1:]
    midi_ext = (".mid", ".kar", ".rmi", ".midi")
    plan = {
        "gif_decoder": ([gif_seeds()], [(source + "/resources/gif", (".gif",)),
                                         (shared + "/gif", (".gif",)),
                                         (shared + "/gif-bad", (".gif",))]),
        "lyric_timeline": ([midi_seeds()], [(source + "/resources/songs", midi_ext),
                                             (shared + "/midi", midi_ext)]),
        "song_info": ([midi_seeds()], [(source + "/resources/songs", midi_ext),
                                        (shared + "/midi", midi_ext)]),
        "midi_file": ([midi_seeds()], [(source + "/resources/songs", midi_ext),
                                        (shared + "/midi", midi_ext)]),
        "gus_patch": ([patch_seeds()], [(shared + "/patches", (".pat",))]),
        "timidity_config": ([cfg_seeds()], [(source + "/resources/patches", (".cfg",)),
                                             (shared + "/patches/cfg", (".cfg",))]),
        "registry_file": ([registry_seeds()], []),
        "window_wire": ([wire_seeds()], []),
        "copy_data_path": ([copy_data_seeds()], []),
    }
    for target, (generated, folders) in plan.items():
        into = os.path.join(out, target)
        shutil.rmtree(into, ignore_errors=True)
        os.makedirs(into)
        for seeds in generated:
            write(into, seeds)
        for folder, extensions in folders:
            copy_tree(folder, extensions, into)
        # The committed reproducers of past findings are seeds as well.
        copy_tree(os.path.join(source, "tests/data/fuzz", target), ("",), into)
        print(f"seeds: {target}: {len(os.listdir(into))} files")


if __name__ == "__main__":
    main()
