#!/usr/bin/env python3
"""Draws the pictures of the sample cache (examples/sample-cache/) and writes
them as the cached files that its index names: GIF89a through an LZW coder
of our own and PNG through zlib, standard library only. It also writes the
sample's one object that is no picture and no page, a small Flash movie
(binary, NUL bytes in its header), built by hand.

Usage:
    draw_sample_images.py            write into examples/sample-cache/
    draw_sample_images.py --out DIR  write into DIR
Every picture is decoded again after encoding; the run stops if one does
not come back pixel for pixel.
"""

import argparse
import math
import os
import struct
import sys
import zlib

from gif_lzw import lzw_decode, lzw_encode

# ---------------------------------------------------------------- drawing


class Canvas:
    """A grid of palette indices, 0 being the background."""

    def __init__(self, width, height, fill=0):
        self.width = width
        self.height = height
        self.px = [[fill] * width for _ in range(height)]

    def set(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, colour)

    def ellipse(self, cx, cy, rx, ry, colour, inner=0.0, angle=0.0):
        """Fills the ellipse (turned by `angle` radians); with `inner` > 0
        only a ring of that relative thickness."""
        ca, sa = math.cos(angle), math.sin(angle)
        for y in range(self.height):
            for x in range(self.width):
                dx, dy = x + 0.5 - cx, y + 0.5 - cy
                u, v = dx * ca + dy * sa, -dx * sa + dy * ca
                d = (u / rx) ** 2 + (v / ry) ** 2
                if inner <= d <= 1.0:
                    self.set(x, y, colour)

    def line(self, x0, y0, x1, y1, colour):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            t = i / steps
            self.set(round(x0 + (x1 - x0) * t), round(y0 + (y1 - y0) * t),
                     colour)

    def outline(self, colour, background=0):
        """Every drawn pixel that touches the background takes `colour`."""
        edge = []
        for y in range(self.height):
            for x in range(self.width):
                if self.px[y][x] == background:
                    continue
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                    nx, ny = x + dx, y + dy
                    if not (0 <= nx < self.width and 0 <= ny < self.height) \
                            or self.px[ny][nx] == background:
                        edge.append((x, y))
                        break
        for x, y in edge:
            self.px[y][x] = colour

    def pixels(self):
        return [p for row in self.px for p in row]


# A 3x5 font for the few capitals the logo needs.
FONT = {
    "C": ["111", "100", "100", "100", "111"],
    "O": ["111", "101", "101", "101", "111"],
    "F": ["111", "100", "110", "100", "100"],
    "E": ["111", "100", "110", "100", "111"],
}


def text(canvas, x, y, word, colour, scale=2):
    for letter in word:
        for row, bits in enumerate(FONT[letter]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    canvas.rect(x + col * scale, y + row * scale,
                                x + col * scale + scale - 1,
                                y + row * scale + scale - 1, colour)
        x += 4 * scale


def draw_logo():
    """An 88x31 banner: a bean and the word COFFEE."""
    palette = [(92, 52, 28), (240, 214, 160), (56, 30, 16), (200, 150, 80)]
    c = Canvas(88, 31)
    c.rect(0, 0, 87, 0, 3)
    c.rect(0, 30, 87, 30, 3)
    c.rect(0, 0, 0, 30, 3)
    c.rect(87, 0, 87, 30, 3)
    c.ellipse(15.5, 15.5, 10, 7, 1, angle=0.6)
    c.ellipse(15.5, 15.5, 10, 7, 2, inner=0.7, angle=0.6)
    for i in range(-6, 7):
        c.set(round(15.5 + i * 0.82), round(15.5 + i * 0.56 +
                                            1.5 * math.sin(i / 2)), 2)
    text(c, 32, 10, "COFFEE", 1)
    return c, palette, None


def draw_beans():
    """A pale 24x24 tile for a page background, two small beans on it."""
    palette = [(244, 232, 208), (214, 190, 150), (190, 160, 116)]
    c = Canvas(24, 24)
    for cx, cy, a in ((6.5, 6.5, 0.7), (18.5, 17.5, -0.7)):
        c.ellipse(cx, cy, 4.5, 3, 1, angle=a)
        c.line(round(cx - 2.5 * math.cos(a)), round(cy - 2.5 * math.sin(a)),
               round(cx + 2.5 * math.cos(a)), round(cy + 2.5 * math.sin(a)),
               2)
    return c, palette, None


def draw_tile():
    """A 16x16 tile of small squares for the typed page's background: its
    URL has no extension, the index's content type says image/gif."""
    palette = [(236, 226, 244), (206, 190, 226)]
    c = Canvas(16, 16)
    c.rect(2, 2, 5, 5, 1)
    c.rect(10, 10, 13, 13, 1)
    return c, palette, None


def draw_leaf():
    """A 32x32 tea leaf on a transparent ground."""
    palette = [(255, 255, 255), (34, 90, 30), (90, 160, 60), (150, 200, 100)]
    c = Canvas(32, 32)
    c.ellipse(16, 15, 13, 6.5, 2, angle=-0.75)
    c.outline(1)
    c.line(6, 25, 25, 6, 1)
    for i in range(3):
        c.line(11 + 4 * i, 20 - 4 * i, 9 + 4 * i, 13 - 4 * i, 3)
    c.line(3, 28, 6, 25, 1)
    return c, palette, 0


def draw_kettle():
    """A 32x32 kettle with a puff of steam, on a transparent ground."""
    palette = [(255, 255, 255), (40, 40, 48), (150, 160, 176),
               (210, 216, 228), (200, 200, 200)]
    c = Canvas(32, 32)
    c.ellipse(16, 22, 11, 8, 2)
    c.rect(5, 22, 27, 29, 2)
    c.line(5, 20, 1, 13, 2)
    c.line(6, 21, 2, 14, 2)
    c.ellipse(16, 11.5, 8, 4, 1, inner=0.55)
    c.rect(13, 12, 18, 14, 1)
    c.outline(1)
    c.ellipse(12, 21, 2, 4, 3)
    for y in range(1, 10):
        c.set(3 + round(1.3 * math.sin(y * 0.9)), y, 4)
    return c, palette, 0


def draw_cup():
    """A 40x40 cup and saucer, drawn for a PNG with a transparent ground."""
    palette = [(0, 0, 0, 0), (60, 34, 20, 255), (250, 246, 236, 255),
               (110, 62, 30, 255), (60, 110, 180, 255), (255, 255, 255, 160)]
    c = Canvas(40, 40)
    c.ellipse(20, 34, 18, 4.5, 4)
    c.ellipse(33, 21, 6, 6.5, 2, inner=0.35)
    for y in range(12, 34):
        t = (y - 12) / 21
        half = 13 - 4 * t * t
        c.rect(round(20 - half), y, round(20 + half) - 1, y, 2)
    c.rect(7, 20, 32, 22, 4)
    c.ellipse(20, 12.5, 13, 2.6, 3)
    c.outline(1)
    c.rect(10, 24, 10, 28, 5)
    return c, palette, None


def draw_pot():
    """A 40x32 teapot for a palette PNG."""
    palette = [(255, 250, 240), (70, 40, 20), (180, 70, 40), (240, 196, 112)]
    c = Canvas(40, 32)
    for i in range(10):
        c.ellipse(9.5 - i * 0.8, 21 - i * 1.0, 2.2, 2.2, 2)
    c.ellipse(32, 19, 5, 6, 2, inner=0.35)
    c.ellipse(20, 21, 12, 8, 2)
    c.rect(14, 27, 26, 29, 2)
    c.ellipse(20, 13.5, 7, 3.5, 2)
    c.ellipse(20, 9, 2.5, 2.5, 3)
    c.outline(1)
    c.ellipse(15, 19, 2, 3, 3)
    return c, palette, None


def draw_jammap():
    """A 120x40 picture for a client-side image map: three jars side by
    side, one per area (coffee, tea, and the frames of Jam Central)."""
    palette = [(255, 244, 240), (60, 30, 20), (110, 62, 30), (60, 140, 60),
               (190, 40, 50), (240, 214, 160)]
    c = Canvas(120, 40)
    for i, colour in enumerate((2, 3, 4)):
        x0 = 40 * i
        c.rect(x0 + 10, 12, x0 + 29, 35, colour)
        c.rect(x0 + 8, 6, x0 + 31, 11, 5)
        c.rect(x0 + 13, 18, x0 + 26, 26, 5)
        c.rect(x0, 0, x0, 39, 1)
    c.outline(1, background=0)
    c.rect(119, 0, 119, 39, 1)
    return c, palette, None


def draw_crema():
    """A 64x16 band from dark coffee to pale crema, as a truecolour PNG."""
    rows = []
    for y in range(16):
        row = []
        for x in range(64):
            t = x / 63
            wave = 0.08 * math.sin(x / 3 + y / 2)
            t = min(1.0, max(0.0, t + wave))
            row.append((round(70 + 160 * t), round(40 + 150 * t),
                        round(20 + 110 * t)))
        rows.append(row)
    return rows


# ---------------------------------------------------------------- GIF


def encode_gif(canvas, palette, transparent):
    bits = max(2, (len(palette) - 1).bit_length())
    size = 1 << bits
    colours = list(palette) + [(0, 0, 0)] * (size - len(palette))
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", canvas.width, canvas.height,
                       0x80 | ((bits - 1) << 4) | (bits - 1), 0, 0)
    for r, g, b in colours:
        out += bytes((r, g, b))
    if transparent is not None:
        out += bytes((0x21, 0xF9, 4, 1, 0, 0, transparent, 0))
    out += struct.pack("<BHHHHB", 0x2C, 0, 0, canvas.width, canvas.height, 0)
    out.append(bits)
    data = lzw_encode(canvas.pixels(), bits)
    for i in range(0, len(data), 255):
        block = data[i:i + 255]
        out.append(len(block))
        out += block
    out += b"\x00\x3B"
    return bytes(out)


def decode_gif(data):
    """Reads back what encode_gif writes: (width, height, pixels)."""
    if data[:6] != b"GIF89a":
        raise ValueError("not a GIF89a")
    width, height, flags = struct.unpack("<HHB", data[6:11])
    pos = 13 + 3 * (2 << (flags & 7))
    while data[pos] == 0x21:
        pos += 2
        while data[pos]:
            pos += data[pos] + 1
        pos += 1
    if data[pos] != 0x2C:
        raise ValueError("no image descriptor")
    pos += 10
    min_code_size = data[pos]
    pos += 1
    lzw = bytearray()
    while data[pos]:
        lzw += data[pos + 1:pos + 1 + data[pos]]
        pos += data[pos] + 1
    if data[pos + 1:] != b"\x3B":
        raise ValueError("no trailer")
    return width, height, lzw_decode(bytes(lzw), min_code_size)


# ---------------------------------------------------------------- PNG


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(
        ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def encode_png(width, height, rows, colour_type, palette=None):
    """rows: bytes per row without the filter byte. Colour type 3 takes a
    palette of RGB or RGBA tuples (the alphas go into tRNS)."""
    out = bytearray(b"\x89PNG\r\n\x1a\n")
    out += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8,
                                          colour_type, 0, 0, 0))
    if colour_type == 3:
        out += png_chunk(b"PLTE", b"".join(bytes(c[:3]) for c in palette))
        alphas = bytes(c[3] if len(c) == 4 else 255 for c in palette)
        if alphas.rstrip(b"\xff"):
            out += png_chunk(b"tRNS", alphas.rstrip(b"\xff"))
    raw = b"".join(b"\x00" + row for row in rows)
    out += png_chunk(b"IDAT", zlib.compress(raw, 9))
    out += png_chunk(b"IEND", b"")
    return bytes(out)


def decode_png(data):
    """Reads back what encode_png writes: (width, height, rows)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos = 8
    idat = bytearray()
    width = height = colour_type = None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if crc != zlib.crc32(kind + body) & 0xFFFFFFFF:
            raise ValueError("bad CRC in %r" % kind)
        if kind == b"IHDR":
            width, height, _, colour_type = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    per_pixel = {3: 1, 2: 3, 6: 4}[colour_type]
    raw = zlib.decompress(bytes(idat))
    stride = 1 + width * per_pixel
    rows = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        if line[0] != 0:
            raise ValueError("unexpected filter")
        rows.append(line[1:])
    return width, height, rows


# ---------------------------------------------------------------- output

# Cached file name -> how it is drawn. The names are the ones the sample's
# cache index gives in its fourth field.
GIFS = {
    "M0000004.GIF": draw_logo,
    "M0000005.GIF": draw_beans,
    "M0000013.GIF": draw_leaf,
    "M0000021.GIF": draw_kettle,
    "M0000028.GIF": draw_jammap,
    "M0000032.GIF": draw_tile,
}
PALETTE_PNGS = {
    "M0000006.PNG": draw_cup,
    "M0000014.PNG": draw_pot,
}
TRUECOLOUR_PNGS = {
    "M0000007.PNG": draw_crema,
}


def make_movie():
    """An uncompressed SWF of one 120x40 frame that only sets its background
    colour: a binary object whose header holds NUL bytes."""
    nbits = 13
    bits = format(nbits, "05b") + "".join(
        format(v, "0%db" % nbits) for v in (0, 120 * 20, 0, 40 * 20))
    bits += "0" * (-len(bits) % 8)
    rect = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    body = rect + struct.pack("<HH", 12 << 8, 1)  # 12 frames a second, 1 frame
    body += struct.pack("<H", (9 << 6) | 3) + bytes((190, 40, 50))
    body += struct.pack("<H", 1 << 6)  # ShowFrame
    body += struct.pack("<H", 0)  # End
    return b"FWS" + bytes((4,)) + struct.pack("<I", 8 + len(body)) + body


def make_director_movie():
    """The head of a Shockwave (Director) movie: a RIFX file of the
    little-endian kind, "XFIR", whose form is "MV93"; no player is needed,
    only the bytes and the type."""
    body = b"MV93" + b"imap" + struct.pack("<I", 8) + bytes(8)
    return b"XFIR" + struct.pack("<I", len(body)) + body


# Cached file name -> how it is made, for the objects that are no picture.
OTHERS = {
    "M0000027.SWF": make_movie,
    "M0000034.DIR": make_director_movie,
}


def build():
    """Returns {file name: bytes}, each picture checked by decoding it
    again."""
    files = {name: make() for name, make in OTHERS.items()}
    for name, draw in GIFS.items():
        canvas, palette, transparent = draw()
        data = encode_gif(canvas, palette, transparent)
        if decode_gif(data) != (canvas.width, canvas.height,
                                canvas.pixels()):
            sys.exit("draw_sample_images: %s does not decode back" % name)
        files[name] = data
    for name, draw in PALETTE_PNGS.items():
        canvas, palette, _ = draw()
        rows = [bytes(row) for row in canvas.px]
        data = encode_png(canvas.width, canvas.height, rows, 3, palette)
        if decode_png(data) != (canvas.width, canvas.height, rows):
            sys.exit("draw_sample_images: %s does not decode back" % name)
        files[name] = data
    for name, draw in TRUECOLOUR_PNGS.items():
        pixels = draw()
        rows = [bytes(v for p in row for v in p) for row in pixels]
        data = encode_png(len(pixels[0]), len(pixels), rows, 2)
        if decode_png(data) != (len(pixels[0]), len(pixels), rows):
            sys.exit("draw_sample_images: %s does not decode back" % name)
        files[name] = data
    return files


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(
        here, "..", "examples", "sample-cache"))
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for name, data in sorted(build().items()):
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)
        print("%-14s %5d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
