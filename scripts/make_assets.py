#!/usr/bin/env python3
"""Makes the launcher's data files: the splash loading.png and the sound cues
start.wav, save.wav and new.wav; and the desktop icons icon_48.png,
icon_128.png and icon_256.png, the splash's soul inside its rim. Standard
library only; the output is the same on every run.

Usage: scripts/make_assets.py [output folder]   (default: assets/)
"""
import math
import struct
import sys
import zlib
from pathlib import Path

WIDTH, HEIGHT = 800, 400
BLOCK = 8  # pixel-art cell; a multiple of 4 so the splash shrinks cleanly

FONT = {  # 5x7 cells, one string per row
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"],
    "I": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    "C": [".####", "#....", "#....", "#....", "#....", "#....", ".####"],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "G": [".####", "#....", "#....", "#.###", "#...#", "#...#", ".###."],
    ".": [".....", ".....", ".....", ".....", ".....", ".....", "..#.."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}

HEART = [
    ".##...##.",
    "####.####",
    "#########",
    "#########",
    ".#######.",
    "..#####..",
    "...###...",
    "....#....",
]


ICON_SIZES = (48, 128, 256)


def png_bytes(pixels, width, height):
    """Pixels are (r, g, b) or, for an image with transparency, (r, g, b, a)."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    for y in range(height):
        raw.append(0)  # no filter
        for x in range(width):
            raw.extend(pixels[y * width + x])
    colour_type = 6 if len(pixels[0]) == 4 else 2  # 8-bit RGBA or RGB
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def splash():
    black, white, red, grey = (0, 0, 0), (255, 255, 255), (255, 0, 0), (96, 96, 96)
    pixels = [black] * (WIDTH * HEIGHT)

    def cell(cx, cy, colour, size=BLOCK):
        for y in range(cy, min(cy + size, HEIGHT)):
            for x in range(cx, min(cx + size, WIDTH)):
                pixels[y * WIDTH + x] = colour

    def text(message, left, top, colour, size=BLOCK):
        for index, letter in enumerate(message):
            for row, line in enumerate(FONT[letter]):
                for column, mark in enumerate(line):
                    if mark == "#":
                        cell(left + (index * 6 + column) * size, top + row * size, colour, size)

    # A white rim, two cells in from the edge.
    for x in range(2 * BLOCK, WIDTH - 2 * BLOCK, BLOCK):
        cell(x, 2 * BLOCK, white)
        cell(x, HEIGHT - 3 * BLOCK, white)
    for y in range(2 * BLOCK, HEIGHT - 2 * BLOCK, BLOCK):
        cell(2 * BLOCK, y, white)
        cell(WIDTH - 3 * BLOCK, y, white)

    # The red soul, large, above the name.
    heart_cell = 2 * BLOCK
    heart_left = (WIDTH - len(HEART[0]) * heart_cell) // 2 // 4 * 4
    for row, line in enumerate(HEART):
        for column, mark in enumerate(line):
            if mark == "#":
                cell(heart_left + column * heart_cell, 56 + row * heart_cell, red, heart_cell)

    name = "FENNOWICK"
    name_width = (len(name) * 6 - 1) * BLOCK
    text(name, (WIDTH - name_width) // 2 // 4 * 4, 224, white)
    small = "LOADING..."
    small_width = (len(small) * 6 - 1) * 4
    text(small, (WIDTH - small_width) // 2 // 4 * 4, 312, grey, 4)
    return png_bytes(pixels, WIDTH, HEIGHT)


def icon(size):
    """The splash's soul on black inside a white rim, drawn on a grid of whole
    cells so that every size stays crisp; what the grid leaves over is a
    transparent margin."""
    clear, black, white, red = (0, 0, 0, 0), (0, 0, 0, 255), (255, 255, 255, 255), (255, 0, 0, 255)
    grid = len(HEART[0]) + 4  # rim, gap, soul, gap, rim
    size_cell = size // grid
    margin = (size - grid * size_cell) // 2
    pixels = [clear] * (size * size)

    def cell(column, row, colour, offset=0):
        top = margin + row * size_cell + offset
        left = margin + column * size_cell
        for y in range(top, top + size_cell):
            for x in range(left, left + size_cell):
                pixels[y * size + x] = colour

    for row in range(grid):
        for column in range(grid):
            edge = row in (0, grid - 1) or column in (0, grid - 1)
            cell(column, row, white if edge else black)
    # The soul has one row less than it is wide: half a cell down centres it.
    for row, line in enumerate(HEART):
        for column, mark in enumerate(line):
            if mark == "#":
                cell(2 + column, 2 + row, red, size_cell // 2)
    return png_bytes(pixels, size, size)


RATE = 44100


def wav_bytes(samples):
    data = b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples)
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16) +
            b"data" + struct.pack("<I", len(data)) + data)


def tone(frequency, seconds, volume=0.5, decay=6.0, square=False):
    out = []
    for i in range(int(seconds * RATE)):
        t = i / RATE
        phase = math.sin(2 * math.pi * frequency * t)
        wave = (1.0 if phase >= 0 else -1.0) * 0.5 if square else phase
        attack = min(1.0, t / 0.005)
        out.append(volume * wave * attack * math.exp(-decay * t))
    return out


def mix(*parts):
    """Each part is (start seconds, samples); overlapping parts add up."""
    length = max(int(start * RATE) + len(samples) for start, samples in parts)
    out = [0.0] * length
    for start, samples in parts:
        offset = int(start * RATE)
        for i, sample in enumerate(samples):
            out[offset + i] += sample
    return out


def start_cue():
    # A rising C major arpeggio.
    return mix((0.00, tone(523.25, 0.35, 0.35)), (0.09, tone(659.25, 0.35, 0.35)),
               (0.18, tone(783.99, 0.45, 0.35)))


def save_cue():
    # Two bright bell strikes, the second a fifth higher.
    return mix((0.00, tone(880.0, 0.30, 0.45, 9.0)), (0.12, tone(1318.5, 0.40, 0.40, 7.0)))


def new_cue():
    # One short square-wave blip.
    return tone(1046.5, 0.15, 0.35, 14.0, square=True)


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "assets"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "loading.png").write_bytes(splash())
    (folder / "start.wav").write_bytes(wav_bytes(start_cue()))
    (folder / "save.wav").write_bytes(wav_bytes(save_cue()))
    (folder / "new.wav").write_bytes(wav_bytes(new_cue()))
    for size in ICON_SIZES:
        (folder / f"icon_{size}.png").write_bytes(icon(size))
    print(f"assets written to {folder}")


if __name__ == "__main__":
    main()
