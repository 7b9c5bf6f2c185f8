#!/usr/bin/env python3
"""Draws the phone's home-screen icons into web/: the shapes of packaging/velquor.svg on a
full square of its frame colour, small enough to stay inside the circle that Android keeps of a
maskable icon (80 % of the side), so that no launcher cuts into the touchpad.

Only the standard library, and no time stamp or text chunk in the files: running it again gives
the same bytes. Usage: scripts/make-web-icons.py [OUTPUT_FOLDER]
"""

import math
import struct
import sys
import zlib
from pathlib import Path

FRAME = (0x26, 0x32, 0x48)
SCREEN = (0x60, 0xA5, 0xFA)
TRAIL = (0xBF, 0xDB, 0xFE)
FINGER = (0xFF, 0xFF, 0xFF)
BUTTON = (0xCB, 0xD5, 0xE1)

# The SVG's 64-unit square, content scaled about its middle so that its corners stay inside
# the maskable circle of radius 0.4 of the side.
CONTENT_SCALE = 0.8
SUBSAMPLES = 4

SIZES = {
    "icon-192.png": 192,
    "icon-512.png": 512,
    "apple-touch-icon.png": 180,
}


def rounded_rect(x, y, w, h, r):
    def inside(px, py):
        if px < x or px > x + w or py < y or py > y + h:
            return False
        cx = min(max(px, x + r), x + w - r)
        cy = min(max(py, y + r), y + h - r)
        return (px - cx) ** 2 + (py - cy) ** 2 <= r * r

    return inside


def circle(cx, cy, r):
    return lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def segment(x1, y1, x2, y2, width):
    dx, dy = x2 - x1, y2 - y1
    length2 = dx * dx + dy * dy
    half = width / 2

    def inside(px, py):
        t = ((px - x1) * dx + (py - y1) * dy) / length2
        if t < 0 or t > 1:
            return False
        qx, qy = x1 + t * dx, y1 + t * dy
        return (px - qx) ** 2 + (py - qy) ** 2 <= half * half

    return inside


# Painted in order, later over earlier, in the SVG's units.
SHAPES = [
    (rounded_rect(9, 11, 46, 30, 5), SCREEN),
    (segment(20, 33, 38, 23.1, 2.8), TRAIL),
    (circle(40, 23, 5.5), FINGER),
    (rounded_rect(9, 45, 21.5, 8, 3), BUTTON),
    (rounded_rect(33.5, 45, 21.5, 8, 3), BUTTON),
]


def colour_at(u, v):
    colour = FRAME
    for inside, fill in SHAPES:
        if inside(u, v):
            colour = fill
    return colour


def render(size):
    rows = []
    unit = 64 / size
    for y in range(size):
        row = bytearray([0])  # filter type: none
        for x in range(size):
            total = [0, 0, 0]
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    u = (x + (sx + 0.5) / SUBSAMPLES) * unit
                    v = (y + (sy + 0.5) / SUBSAMPLES) * unit
                    # Back to the SVG's units, before the content was scaled down.
                    colour = colour_at(32 + (u - 32) / CONTENT_SCALE, 32 + (v - 32) / CONTENT_SCALE)
                    for i in range(3):
                        total[i] += colour[i]
            row += bytes(round(c / SUBSAMPLES**2) for c in total)
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def png(size):
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)  # 8-bit RGB, no interlace
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(render(size), 9)) + chunk(b"IEND", b""))


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "web"
    assert math.hypot(23, 21) * CONTENT_SCALE <= 0.4 * 64, "content leaves the maskable circle"
    for name, size in SIZES.items():
        (folder / name).write_bytes(png(size))
        print(f"{folder / name}: {size}x{size}")


if __name__ == "__main__":
    main()
