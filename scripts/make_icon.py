#!/usr/bin/env python3
"""Makes the Windows icon file (.ico) of Fennowick.exe from the desktop icons
(assets/icon_*.png): one image each of 16, 24, 32, 48, 64 and 256 pixels, each
shrunk by area averaging from the smallest PNG at least as large. The 256
image is stored as PNG, the others as 32-bit bitmaps with an alpha channel,
which every Windows since XP reads. Standard library only; the same input
gives the same bytes.

Usage: scripts/make_icon.py <output.ico> <icon_N.png> ...
"""
import struct
import sys
import zlib
from pathlib import Path

SIZES = (16, 24, 32, 48, 64, 256)


def read_png(data):
    """An 8-bit RGB or RGBA PNG, not interlaced, as (width, height, rows of
    RGBA bytes)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    at, header, compressed = 8, None, bytearray()
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
        at += 12 + length
    if header is None:
        raise ValueError("a PNG file without its header")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError("only 8-bit RGB or RGBA PNG files without interlacing are read")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(bytes(compressed))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + guess) & 0xFF
        previous = line
        if channels == 3:
            line = bytearray(b for x in range(width) for b in (*line[3 * x:3 * x + 3], 255))
        rows.append(line)
    return width, height, rows


def shrink(image, size):
    """Area-averaged to size×size, colours weighted by their alpha."""
    width, height, rows = image
    out = []
    for y in range(size):
        top, bottom = y * height / size, (y + 1) * height / size
        line = bytearray()
        for x in range(size):
            left, right = x * width / size, (x + 1) * width / size
            total = [0.0, 0.0, 0.0, 0.0]
            area = 0.0
            for sy in range(int(top), min(height, int(-(-bottom // 1)))):
                wy = min(bottom, sy + 1) - max(top, sy)
                for sx in range(int(left), min(width, int(-(-right // 1)))):
                    w = wy * (min(right, sx + 1) - max(left, sx))
                    r, g, b, a = rows[sy][4 * sx:4 * sx + 4]
                    total[0] += r * a * w
                    total[1] += g * a * w
                    total[2] += b * a * w
                    total[3] += a * w
                    area += w
            alpha = total[3] / area
            if total[3] > 0:
                line.extend(round(total[c] / total[3]) for c in range(3))
            else:
                line.extend((0, 0, 0))
            line.append(round(alpha))
        out.append(line)
    return size, size, out


def png_bytes(image):
    width, height, rows = image

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bitmap_bytes(image):
    """A BITMAPINFOHEADER of twice the height (colour and mask), BGRA rows
    from the bottom, then the 1-bit AND mask, all clear: the alpha decides."""
    width, height, rows = image
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for x in range(width):
            r, g, b, a = row[4 * x:4 * x + 4]
            pixels.extend((b, g, r, a))
    mask_stride = ((width + 31) // 32) * 4
    return header + bytes(pixels) + bytes(mask_stride * height)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    sources = sorted((read_png(Path(name).read_bytes()) for name in sys.argv[2:]),
                     key=lambda image: image[0])
    entries = []
    for size in SIZES:
        source = next((image for image in sources if image[0] >= size), sources[-1])
        image = source if source[0] == size and source[1] == size else shrink(source, size)
        entries.append((size, png_bytes(image) if size >= 256 else bitmap_bytes(image)))
    directory = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    body = b""
    for size, data in entries:
        # 0 stands for 256 in the one-byte width and height.
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data),
                                 offset + len(body))
        body += data
    Path(sys.argv[1]).write_bytes(directory + body)


if __name__ == "__main__":
    main()
