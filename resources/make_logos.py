#!/usr/bin/env python3
"""Draws the two logo bitmaps placed in the end bands of the strip chart and the ortho images.

Both are 8-bit uncompressed BMPs whose palette index is the grey level (0 black, 255 white):
  NewTarvoLogoJetGray.bmp             600 x 374 (the taller logo: exactly 374 rows)
  CindralTransparentLogoGrayDark.bmp  522 x 300 (white background, dark grey drawing)
Together they are 1122 pixels wide, well under the 1728-pixel picture line.

Only the Python standard library is used; shapes are drawn at four times the size and averaged
down so that edges get intermediate grey levels. The output is deterministic.

    python3 resources/make_logos.py [output directory, default: this script's directory]
"""

import math
import os
import struct
import sys

SUPER = 4  # supersampling factor per axis

# 5 x 7 block letters, one string of five characters per row, '#' = ink.
FONT = {
    "A": [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "B": ["#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "],
    "C": [" ####", "#    ", "#    ", "#    ", "#    ", "#    ", " ####"],
    "D": ["#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "],
    "E": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    "F": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "],
    "G": [" ####", "#    ", "#    ", "#  ##", "#   #", "#   #", " ####"],
    "I": ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "#####"],
    "L": ["#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"],
    "M": ["#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"],
    "N": ["#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"],
    "O": [" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "P": ["#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "],
    "R": ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    "S": [" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "],
    "T": ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "],
    "U": ["#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "V": ["#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "],
    "W": ["#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"],
    " ": ["     "] * 7,
}


class Canvas:
    """A grey canvas drawn at SUPER times the final size."""

    def __init__(self, width, height, background=255):
        self.width = width
        self.height = height
        self.sw = width * SUPER
        self.sh = height * SUPER
        self.rows = [bytearray([background]) * self.sw for _ in range(self.sh)]

    def span(self, y, x0, x1, value):
        x0 = max(0, x0)
        x1 = min(self.sw, x1)
        if 0 <= y < self.sh and x0 < x1:
            self.rows[y][x0:x1] = bytes([value]) * (x1 - x0)

    def polygon(self, points, value):
        """Fills a polygon given in final-pixel coordinates (even-odd rule)."""
        pts = [(x * SUPER, y * SUPER) for x, y in points]
        ys = [p[1] for p in pts]
        for y in range(max(0, int(min(ys))), min(self.sh, int(max(ys)) + 1)):
            yc = y + 0.5
            xs = []
            for (xa, ya), (xb, yb) in zip(pts, pts[1:] + pts[:1]):
                if (ya <= yc < yb) or (yb <= yc < ya):
                    xs.append(xa + (yc - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                self.span(y, int(round(xs[i])), int(round(xs[i + 1])), value)

    def ellipse(self, cx, cy, rx, ry, value, steps=96):
        self.polygon(
            [(cx + rx * math.cos(2 * math.pi * k / steps), cy + ry * math.sin(2 * math.pi * k / steps))
             for k in range(steps)], value)

    def rect(self, x0, y0, x1, y1, value):
        self.polygon([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], value)

    def frame(self, x0, y0, x1, y1, thickness, value):
        self.rect(x0, y0, x1, y0 + thickness, value)
        self.rect(x0, y1 - thickness, x1, y1, value)
        self.rect(x0, y0, x0 + thickness, y1, value)
        self.rect(x1 - thickness, y0, x1, y1, value)

    def text(self, cx, top, string, cell, value, spacing=1.0):
        """Block letters of cell x cell pixel squares, centred on cx."""
        advance = 6 * cell + spacing
        left = cx - (len(string) * advance - cell - spacing) / 2
        for i, ch in enumerate(string):
            glyph = FONT[ch]
            for r, line in enumerate(glyph):
                for c, mark in enumerate(line):
                    if mark == "#":
                        x = left + i * advance + c * cell
                        self.rect(x, top + r * cell, x + cell, top + (r + 1) * cell, value)

    def grey_rows(self):
        """Final-size rows, top to bottom, each pixel the mean of its SUPER x SUPER block."""
        out = []
        area = SUPER * SUPER
        for y in range(self.height):
            block = self.rows[y * SUPER:(y + 1) * SUPER]
            sums = [0] * self.width
            for row in block:
                for x in range(self.width):
                    sums[x] += sum(row[x * SUPER:(x + 1) * SUPER])
            out.append(bytes((s + area // 2) // area for s in sums))
        return out


def write_bmp(path, width, rows):
    """8-bit uncompressed BMP, grey palette (index = level), rows stored bottom-up."""
    stride = (width + 3) // 4 * 4
    palette = b"".join(bytes((i, i, i, 0)) for i in range(256))
    offset = 14 + 40 + len(palette)
    size = offset + stride * len(rows)
    header = b"BM" + struct.pack("<IHHI", size, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, len(rows), 1, 8, 0, stride * len(rows),
                       2835, 2835, 256, 0)
    pad = bytes(stride - width)
    with open(path, "wb") as f:
        f.write(header + info + palette)
        for row in reversed(rows):
            f.write(row + pad)


def jet(cx, cy, length):
    """Top view of a swept-wing jet, nose to the right, centred on (cx, cy)."""
    half = [(1.00, 0.00), (0.93, 0.035), (0.80, 0.05), (0.60, 0.055), (0.36, 0.46),
            (0.27, 0.46), (0.40, 0.06), (0.14, 0.06), (0.04, 0.22), (-0.02, 0.22),
            (0.02, 0.04), (0.00, 0.03)]
    upper = [(x, -y) for x, y in half]
    lower = [(x, y) for x, y in reversed(half)]
    return [(cx + (x - 0.5) * length, cy + y * length) for x, y in upper + lower]


def tarvo_logo():
    c = Canvas(600, 374)
    c.frame(6, 6, 594, 368, 8, 70)
    # a band of scan lines behind the aircraft, darker towards the middle
    for i in range(9):
        level = 200 - 12 * (4 - abs(i - 4))
        c.rect(40, 40 + 14 * i, 560, 48 + 14 * i, level)
    c.polygon(jet(300, 100, 190), 25)
    c.text(300, 205, "NEW TARVO", 8, 30, spacing=8)
    c.text(300, 290, "AIRBORNE INFRARED", 4, 60, spacing=4)
    c.rect(40, 330, 560, 334, 70)
    return c


def flame(cx, base, height, width):
    """A flame outline: pointed at the top, widest low down, standing on (cx, base)."""
    points = []
    steps = 60
    for k in range(steps + 1):  # right edge from tip to base
        t = k / steps
        half = 0.5 * width * math.sin(math.pi * (t ** 2.4)) ** 0.5
        wobble = 0.08 * width * math.sin(5.0 * t + 0.6) * (1 - t)
        points.append((cx + half + wobble, base - height * (1 - t)))
    for k in range(steps, -1, -1):  # left edge back up to the tip
        t = k / steps
        half = 0.5 * width * math.sin(math.pi * (t ** 2.4)) ** 0.5
        wobble = 0.08 * width * math.sin(5.0 * t + 0.6) * (1 - t)
        points.append((cx - half + wobble, base - height * (1 - t)))
    return points


def cindral_logo():
    c = Canvas(522, 300)
    c.ellipse(261, 96, 86, 86, 55)
    c.ellipse(261, 96, 78, 78, 255)
    c.polygon(flame(261, 168, 150, 110), 40)
    c.polygon(flame(264, 168, 95, 62), 120)
    c.polygon(flame(266, 168, 50, 30), 200)
    c.text(261, 196, "CINDRAL", 9, 45, spacing=6)
    c.text(261, 266, "WILDFIRE MAPPING", 3, 80, spacing=3)
    return c


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, make in (("NewTarvoLogoJetGray.bmp", tarvo_logo),
                       ("CindralTransparentLogoGrayDark.bmp", cindral_logo)):
        canvas = make()
        write_bmp(os.path.join(out_dir, name), canvas.width, canvas.grey_rows())


if __name__ == "__main__":
    main()
