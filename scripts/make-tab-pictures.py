#!/usr/bin/env python3
"""Draws the network tabs' pictures, resources/program_images/IM/<letter><state>.png: one per tab
letter (Q the own network, M MSN, Y Yahoo, A AOL, G Google Talk) and state (S chosen or U not,
then A signed in or I not). A signed-out network's tab is grey; the chosen tab is white with a bar
on its right edge."""

import os
import struct
import zlib

WIDTH, HEIGHT = 40, 44
TABS = {"Q": (0x3A, 0x5F, 0xA8), "M": (0x1E, 0x88, 0xE5), "Y": (0x7B, 0x1F, 0xA2),
        "A": (0xE0, 0x8E, 0x0B), "G": (0x2E, 0x7D, 0x32)}
GREY = (0x9A, 0xA3, 0xB5)
WHITE = (0xFF, 0xFF, 0xFF)
BAND = (0xDF, 0xE6, 0xF8)
BAR = (0x3A, 0x5F, 0xA8)
# Five by seven letters, one text per row.
LETTERS = {
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
}
SCALE = 3


def inside_rounded(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def picture(letter, selected, signed_in):
    fill = TABS[letter] if signed_in else GREY
    pixels = [[WHITE if selected else BAND for _ in range(WIDTH)] for _ in range(HEIGHT)]
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if inside_rounded(x, y, 5, 6, 33, 37, 7):
                pixels[y][x] = fill
    left = (39 - 5 * SCALE) // 2
    top = (44 - 7 * SCALE) // 2
    for row, bits in enumerate(LETTERS[letter]):
        for column, bit in enumerate(bits):
            if bit == "1":
                for dy in range(SCALE):
                    for dx in range(SCALE):
                        pixels[top + row * SCALE + dy][left + column * SCALE + dx] = WHITE
    if selected:
        for y in range(HEIGHT):
            for x in range(37, 40):
                pixels[y][x] = BAR
    return pixels


def png(pixels):
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    folder = os.path.join(os.path.dirname(__file__), "..", "resources", "program_images", "IM")
    for letter in TABS:
        for state in ("SA", "SI", "UA", "UI"):
            with open(os.path.join(folder, letter + state + ".png"), "wb") as out:
                out.write(png(picture(letter, state[0] == "S", state[1] == "A")))


if __name__ == "__main__":
    main()
