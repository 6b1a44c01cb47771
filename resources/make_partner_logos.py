#!/usr/bin/env python3
"""Draws the four partner logos that float over the corners of every VRML world.

Each is an RGB PNG of 256 x 128 pixels: a coloured badge with an emblem and the partner's name
in block letters. The VRML writer reads only their sizes; viewers show them as box textures.
  Varn_Logo.png    Tolmer_Logo.png    Quesk_Logo.png    Brisa_Logo.png

Drawing reuses the supersampled grey canvas of make_logos.py; the grey levels are then mapped
between a light and a dark colour per logo. Only the Python standard library is used and the
output is deterministic.

    python3 resources/make_partner_logos.py [output directory, default: this script's directory]
"""

import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_logos import FONT, Canvas  # noqa: E402

FONT = dict(FONT)
FONT["K"] = ["#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"]
FONT["Q"] = [" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"]

import make_logos  # noqa: E402

make_logos.FONT = FONT  # Canvas.text looks the letters up there

WIDTH, HEIGHT = 256, 128


def write_png(path, width, rows_rgb):
    """8-bit RGB PNG, no interlace, filter type 0 on every row."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows_rgb)
    header = struct.pack(">IIBBBBB", width, len(rows_rgb), 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def colourise(grey_rows, light, dark):
    """Grey 255 becomes `light`, grey 0 becomes `dark`, levels between are blended."""
    out = []
    for row in grey_rows:
        pixels = bytearray()
        for g in row:
            t = g / 255.0
            pixels += bytes(int(round(dark[i] + (light[i] - dark[i]) * t)) for i in range(3))
        out.append(bytes(pixels))
    return out


def badge(c):
    c.rect(0, 0, WIDTH, HEIGHT, 235)
    c.frame(3, 3, WIDTH - 3, HEIGHT - 3, 5, 40)


def varn():
    c = Canvas(WIDTH, HEIGHT)
    badge(c)
    # three ridges under a sun
    c.ellipse(64, 44, 18, 18, 90)
    c.polygon([(18, 92), (50, 52), (74, 80), (96, 60), (128, 92)], 30)
    c.text(178, 64 - 17, "VARN", 5, 20, spacing=3)
    return c


def tolmer():
    c = Canvas(WIDTH, HEIGHT)
    badge(c)
    # a tower with a lookout
    c.rect(44, 30, 84, 40, 30)
    c.polygon([(50, 40), (78, 40), (90, 104), (38, 104)], 60)
    c.rect(58, 54, 70, 104, 235)
    c.text(176, 64 - 10, "TOLMER", 3, 20, spacing=3)
    return c


def quesk():
    c = Canvas(WIDTH, HEIGHT)
    badge(c)
    # a drop of water
    c.ellipse(64, 76, 26, 26, 50)
    c.polygon([(64, 22), (88, 66), (40, 66)], 50)
    c.ellipse(56, 72, 7, 9, 200)
    c.text(178, 64 - 14, "QUESK", 4, 20, spacing=3)
    return c


def brisa():
    c = Canvas(WIDTH, HEIGHT)
    badge(c)
    # wind lines
    for i, (length, y) in enumerate(((56, 40), (72, 60), (48, 80))):
        c.rect(16 + 6 * i, y, 16 + 6 * i + length, y + 7, 40)
        c.ellipse(16 + 6 * i + length, y + 3.5, 7, 7, 40)
    c.text(180, 64 - 14, "BRISA", 4, 20, spacing=3)
    return c


LOGOS = (
    ("Varn_Logo.png", varn, (250, 236, 214), (150, 40, 10)),
    ("Tolmer_Logo.png", tolmer, (226, 240, 226), (20, 90, 40)),
    ("Quesk_Logo.png", quesk, (222, 236, 250), (10, 60, 140)),
    ("Brisa_Logo.png", brisa, (244, 232, 248), (90, 30, 120)),
)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, make, light, dark in LOGOS:
        canvas = make()
        write_png(os.path.join(out_dir, name), WIDTH, colourise(canvas.grey_rows(), light, dark))


if __name__ == "__main__":
    main()
