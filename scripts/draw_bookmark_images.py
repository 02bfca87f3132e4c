#!/usr/bin/env python3
"""Draws the two small pictures of the bookmark page, cup.gif and pot.gif,
and writes them as C++ byte arrays (src/bookmark/images.cc).

Standard library only: the drawing, the GIF89a container and the LZW coder
are all here. Usage:
    draw_bookmark_images.py                 print images.cc on stdout
    draw_bookmark_images.py --write FILE    write images.cc to FILE
    draw_bookmark_images.py --gif DIR       also write cup.gif and pot.gif
Every run decodes what it encoded and stops if a picture does not come back.
"""

import argparse
import math
import os
import sys

from gif_lzw import lzw_decode, lzw_encode

WIDTH = 32
HEIGHT = 32

# Index 0 is the transparent background; the page colour shows through.
PALETTE = [
    (255, 255, 255),  # 0 background (transparent)
    (72, 40, 24),     # 1 outline
    (250, 246, 236),  # 2 china
    (128, 72, 32),    # 3 coffee
    (56, 96, 192),    # 4 blue band, saucer
    (176, 176, 184),  # 5 steam
    (184, 64, 40),    # 6 teapot glaze
    (240, 196, 112),  # 7 shine, knob
]
BACKGROUND, OUTLINE, CHINA, COFFEE, BLUE, STEAM, GLAZE, SHINE = range(8)


class Canvas:
    def __init__(self):
        self.px = [[BACKGROUND] * WIDTH for _ in range(HEIGHT)]

    def set(self, x, y, colour):
        if 0 <= x < WIDTH and 0 <= y < HEIGHT:
            self.px[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, colour)

    def ellipse(self, cx, cy, rx, ry, colour, inner=0.0):
        """Fills the ellipse; with `inner` > 0 only a ring of that
        relative thickness."""
        for y in range(HEIGHT):
            for x in range(WIDTH):
                d = ((x + 0.5 - cx) / rx) ** 2 + ((y + 0.5 - cy) / ry) ** 2
                if d <= 1.0 and d >= inner:
                    self.set(x, y, colour)

    def outline(self):
        """Every drawn pixel that touches the background becomes outline."""
        edge = []
        for y in range(HEIGHT):
            for x in range(WIDTH):
                if self.px[y][x] == BACKGROUND:
                    continue
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                    nx, ny = x + dx, y + dy
                    if not (0 <= nx < WIDTH and 0 <= ny < HEIGHT) or \
                            self.px[ny][nx] == BACKGROUND:
                        edge.append((x, y))
                        break
        for x, y in edge:
            self.px[y][x] = OUTLINE

    def steam(self, x0, y0, y1, phase):
        for y in range(y0, y1 + 1):
            self.set(x0 + round(1.2 * math.sin(y * 0.9 + phase)), y, STEAM)


def draw_cup():
    c = Canvas()
    c.ellipse(15.5, 27.5, 15, 3.5, BLUE)                  # saucer
    c.ellipse(26.5, 16.5, 5, 5.5, CHINA, inner=0.3)       # handle
    for y in range(10, 27):                               # body, narrowing
        t = (y - 10) / 16
        half = 10.5 - 3 * t * t
        c.rect(round(15.5 - half), y, round(15.5 + half) - 1, y, CHINA)
    c.rect(6, 16, 25, 18, BLUE)                           # band
    c.ellipse(15.5, 10.5, 10.5, 2.2, COFFEE)              # coffee at the rim
    c.outline()
    c.rect(8, 20, 8, 23, SHINE)                           # shine
    c.steam(11, 1, 7, 0.0)
    c.steam(16, 0, 7, 1.5)
    c.steam(21, 1, 7, 3.0)
    return c.px


def draw_pot():
    c = Canvas()
    for i in range(9):                                    # spout
        c.ellipse(7.5 - i * 0.75, 21.5 - i * 1.05, 2.0, 2.0, GLAZE)
    c.ellipse(26.5, 20.5, 4.5, 5.5, GLAZE, inner=0.35)    # handle
    c.ellipse(15.5, 21.5, 10.5, 7.5, GLAZE)               # body
    c.rect(10, 27, 21, 29, GLAZE)                         # foot
    c.ellipse(15.5, 14.5, 6.5, 3.5, GLAZE)                # lid
    c.ellipse(15.5, 10, 2.6, 2.6, SHINE)                  # knob
    c.outline()
    c.rect(10, 15, 21, 15, OUTLINE)                       # seam of the lid
    c.ellipse(11, 20, 1.8, 2.8, SHINE)                    # shine
    return c.px


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def encode_gif(rows):
    depth = max(1, (len(PALETTE) - 1).bit_length())
    min_code_size = max(2, depth)
    gif = bytearray(b"GIF89a")
    gif += WIDTH.to_bytes(2, "little") + HEIGHT.to_bytes(2, "little")
    gif.append(0x80 | (depth - 1) << 4 | (depth - 1))  # global colour table
    gif += bytes([BACKGROUND, 0])
    for r, g, b in PALETTE + [(0, 0, 0)] * ((1 << depth) - len(PALETTE)):
        gif += bytes([r, g, b])
    # Graphic control extension: index 0 is transparent.
    gif += bytes([0x21, 0xF9, 4, 0x01, 0, 0, BACKGROUND, 0])
    gif += bytes([0x2C, 0, 0, 0, 0]) + WIDTH.to_bytes(2, "little") + \
        HEIGHT.to_bytes(2, "little") + bytes([0])
    pixels = [p for row in rows for p in row]
    gif.append(min_code_size)
    gif += sub_blocks(lzw_encode(pixels, min_code_size))
    gif.append(0x3B)
    return bytes(gif), pixels, min_code_size


def check_gif(gif, pixels, min_code_size):
    """Reads the image data back out of the file and decodes it."""
    pos = 13 + 3 * (1 << ((gif[10] & 7) + 1)) + 8 + 10
    if gif[pos] != min_code_size:
        raise ValueError("minimum code size misplaced")
    pos += 1
    data = bytearray()
    while gif[pos]:
        data += gif[pos + 1:pos + 1 + gif[pos]]
        pos += 1 + gif[pos]
    if gif[pos + 1:] != b"\x3b":
        raise ValueError("trailer misplaced")
    if lzw_decode(bytes(data), min_code_size) != pixels:
        raise ValueError("the picture does not decode to what was drawn")


def cpp_array(name, data):
    lines = ["constexpr unsigned char %s[] = {" % name]
    for i in range(0, len(data), 12):
        lines.append("    " + " ".join("0x%02x," % b for b in data[i:i + 12]))
    lines.append("};")
    return "\n".join(lines) + "\n"


def images_cc(cup, pot):
    return (
        "// cup.gif and pot.gif, the pictures of the bookmark page, as bytes.\n"
        "// Made by scripts/draw_bookmark_images.py; regenerate, do not edit.\n"
        "#include \"bookmark/images.h\"\n"
        "\n"
        "namespace veska::bookmark {\n"
        "namespace {\n"
        "\n"
        "// %d bytes.\n" % len(cup) + cpp_array("kCupGif", cup) +
        "\n"
        "// %d bytes.\n" % len(pot) + cpp_array("kPotGif", pot) +
        "\n"
        "}  // namespace\n"
        "\n"
        "const std::array<BookmarkImage, 2> bookmark_images = {{\n"
        "    {\"cup.gif\", kCupGif},\n"
        "    {\"pot.gif\", kPotGif},\n"
        "}};\n"
        "\n"
        "}  // namespace veska::bookmark\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--write", metavar="FILE", help="write images.cc")
    parser.add_argument("--gif", metavar="DIR", help="write the two GIFs")
    args = parser.parse_args()
    images = {}
    for name, rows in (("cup.gif", draw_cup()), ("pot.gif", draw_pot())):
        gif, pixels, min_code_size = encode_gif(rows)
        check_gif(gif, pixels, min_code_size)
        images[name] = gif
    if args.gif:
        for name, gif in images.items():
            with open(os.path.join(args.gif, name), "wb") as f:
                f.write(gif)
    text = images_cc(images["cup.gif"], images["pot.gif"])
    if args.write:
        with open(args.write, "w", encoding="ascii", newline="\n") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
