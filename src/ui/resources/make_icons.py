#!/usr/bin/env python3
"""Draws the program's icons as PNG files beside this script (the copy glyph also as BMP).

The touchpad icon is drawn at several sizes from the same shapes, supersampled for smooth
edges; the copy glyph is pixel art on magenta, which the window shows as transparent.
The BMP is the same glyph for the Windows resource script, which takes no PNG bitmaps.
Run it again after changing a shape; the PNG and BMP files are kept in the repository.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(path, width, height, rows):
    """rows: list of rows, each a list of (r, g, b, a)."""
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def write_bmp(path, width, height, rows):
    """rows: list of rows, each a list of (r, g, b, a); stored as 24 bits, bottom row first."""
    stride = (width * 3 + 3) // 4 * 4
    pixels = b""
    for row in reversed(rows):
        line = b"".join(bytes((b, g, r)) for (r, g, b, _a) in row)
        pixels += line + b"\x00" * (stride - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    offset = 14 + len(header)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + header + pixels)


def inside_round_rect(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


# Shapes in a 64 x 64 design space, later ones painted over earlier ones.
BODY = (38, 50, 72, 255)
PAD = (96, 165, 250, 255)
BUTTON = (203, 213, 225, 255)
FINGER = (255, 255, 255, 255)
TRAIL = (191, 219, 254, 255)


def touchpad_colour(x, y):
    colour = (0, 0, 0, 0)
    if inside_round_rect(x, y, 4, 6, 60, 58, 9):
        colour = BODY
    if inside_round_rect(x, y, 9, 11, 55, 41, 5):
        colour = PAD
    # A finger's trail across the pad and the finger itself.
    if 20 <= x <= 38 and abs((y - 33) + (x - 20) * 0.55) <= 1.6:
        colour = TRAIL
    if (x - 40) ** 2 + (y - 23) ** 2 <= 5.5 ** 2:
        colour = FINGER
    if inside_round_rect(x, y, 9, 45, 30.5, 53, 3) or inside_round_rect(x, y, 33.5, 45, 55, 53, 3):
        colour = BUTTON
    return colour


def draw_touchpad(size, samples=6):
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * 64.0 / size
                    y = (py + (sy + 0.5) / samples) * 64.0 / size
                    r, g, b, a = touchpad_colour(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if alpha == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(round(acc[i] / acc[3])) for i in range(3)) +
                           (int(round(alpha)),))
        rows.append(row)
    return rows


# The copy glyph: "#" outline, "." page, "-" text line, " " magenta background.
COPY = [
    "                ",
    " #########      ",
    " #.......#      ",
    " #.-----.#      ",
    " #.......#      ",
    " #.---######### ",
    " #....#.......# ",
    " #.---#.-----.# ",
    " #....#.......# ",
    " #.---#.-----.# ",
    " #....#.......# ",
    " ######.-----.# ",
    "      #.......# ",
    "      #.----..# ",
    "      #########",
    "                ",
]
COPY_COLOURS = {
    " ": (255, 0, 255, 255),
    "#": (0, 0, 0, 255),
    ".": (255, 255, 255, 255),
    "-": (64, 96, 160, 255),
}


def main():
    for size in (16, 24, 32, 48, 64, 128):
        write_png(os.path.join(HERE, "velquor-%d.png" % size), size, size, draw_touchpad(size))
    rows = [[COPY_COLOURS[ch] for ch in line.ljust(16)] for line in COPY]
    write_png(os.path.join(HERE, "copy-16.png"), 16, 16, rows)
    write_bmp(os.path.join(HERE, "copy-16.bmp"), 16, 16, rows)


if __name__ == "__main__":
    main()
