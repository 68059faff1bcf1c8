#!/usr/bin/env python3
"""Writes the program icon as PNG files for a Linux desktop's icon theme.

usage: icon_pngs.py ICO OUTDIR SIZE...

Reads the largest picture of ICO (a 16- or 256-colour, or 24- or 32-bit, bitmap icon;
PNG-compressed pictures are not taken) and writes OUTDIR/SIZExSIZE.png for each SIZE,
scaled by the nearest pixel, so that the pixel art of the small icon stays sharp. The
bytes depend on the icon and the sizes alone: no time stamps, no text chunks.
"""
import os
import struct
import sys
import zlib


def pictures(data):
    """(width, height, offset, size) of every picture in the icon's directory."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1 or count == 0:
        raise ValueError("not an icon file")
    found = []
    for i in range(count):
        w, h, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        if offset + size > len(data):
            raise ValueError("a picture runs past the end of the file")
        found.append((w or 256, h or 256, offset, size))
    return found


def decode(data, offset):
    """The picture at offset as rows of (r, g, b, a), top row first."""
    if data[offset:offset + 8] == b"\x89PNG\r\n\x1a\n":
        raise ValueError("PNG pictures in the icon are not taken")
    header, width, height2, _, bits = struct.unpack_from("<IiiHH", data, offset)
    compression, _, _, _, used = struct.unpack_from("<IIIII", data, offset + 16)
    if compression != 0 or bits not in (4, 8, 24, 32):
        raise ValueError(f"unsupported picture: {bits} bits, compression {compression}")
    height = height2 // 2  # the colour bitmap, then the transparency mask
    at = offset + header
    palette = []
    if bits <= 8:
        for i in range(used or 1 << bits):
            b, g, r, _ = data[at + 4 * i:at + 4 * i + 4]
            palette.append((r, g, b))
        at += 4 * len(palette)
    stride = (width * bits + 31) // 32 * 4
    mask_at = at + stride * height
    mask_stride = (width + 31) // 32 * 4
    rows = []
    for y in range(height - 1, -1, -1):  # bitmaps are stored bottom row first
        row = data[at + y * stride:at + (y + 1) * stride]
        mask = data[mask_at + y * mask_stride:mask_at + (y + 1) * mask_stride]
        pixels = []
        for x in range(width):
            if bits == 4:
                r, g, b = palette[row[x // 2] >> 4 if x % 2 == 0 else row[x // 2] & 15]
            elif bits == 8:
                r, g, b = palette[row[x]]
            else:
                b, g, r = row[x * bits // 8:x * bits // 8 + 3]
            if bits == 32:
                a = row[x * 4 + 3]
            else:
                a = 0 if mask[x // 8] >> (7 - x % 8) & 1 else 255
            pixels.append((r, g, b, a))
        rows.append(pixels)
    return rows


def scaled(rows, size):
    height, width = len(rows), len(rows[0])
    return [[rows[y * height // size][x * width // size] for x in range(size)]
            for y in range(size)]


def png(rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__.strip().splitlines()[2])
    with open(argv[1], "rb") as f:
        data = f.read()
    width, _, offset, _ = max(pictures(data))
    rows = decode(data, offset)
    os.makedirs(argv[2], exist_ok=True)
    for size in map(int, argv[3:]):
        with open(os.path.join(argv[2], f"{size}x{size}.png"), "wb") as f:
            f.write(png(scaled(rows, size)))


if __name__ == "__main__":
    main(sys.argv)
