#!/usr/bin/env python3
"""Draws resources/program_images/typing.gif, the small picture beside "... is typing a message" in
the other-network chat window's header: three dots lighting up one after another, 20 x 12
pixels, looping. White is see-through (the page shows it with transparent-color white)."""

import os
import struct

WIDTH, HEIGHT = 20, 12
# Palette: white (ground), light grey (resting dot), dark blue (lit dot), unused.
PALETTE = [(0xFF, 0xFF, 0xFF), (0xC8, 0xCC, 0xD6), (0x00, 0x00, 0xA0), (0x00, 0x00, 0x00)]
DOT_CENTRES = [(4, 6), (10, 6), (16, 6)]
RADIUS = 2
FRAME_DELAY = 25  # hundredths of a second


def frame(lit):
    pixels = []
    for y in range(HEIGHT):
        for x in range(WIDTH):
            colour = 0
            for index, (cx, cy) in enumerate(DOT_CENTRES):
                if (x - cx) ** 2 + (y - cy) ** 2 <= RADIUS ** 2 + 1:
                    colour = 2 if index == lit else 1
            pixels.append(colour)
    return pixels


def lzw(pixels, min_size):
    """The GIF variant of LZW: variable-width codes, least significant bit first."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    table = {(i,): i for i in range(clear)}
    width, next_code = min_size + 1, end + 1
    out, bits, count = bytearray(), 0, 0

    def put(code):
        nonlocal bits, count
        bits |= code << count
        count += width
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8

    put(clear)
    run = ()
    for pixel in pixels:
        longer = run + (pixel,)
        if longer in table:
            run = longer
            continue
        put(table[run])
        if next_code < 4096:
            table[longer] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            put(clear)
            table = {(i,): i for i in range(clear)}
            width, next_code = min_size + 1, end + 1
        run = (pixel,)
    put(table[run])
    put(end)
    if count:
        out.append(bits & 0xFF)
    return bytes(out)


def blocks(data):
    out = bytearray()
    for start in range(0, len(data), 255):
        piece = data[start:start + 255]
        out.append(len(piece))
        out += piece
    out.append(0)
    return bytes(out)


def gif():
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", WIDTH, HEIGHT, 0xF1, 0, 0)  # global table of 4 colours
    for red, green, blue in PALETTE:
        out += bytes((red, green, blue))
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for lit in range(len(DOT_CENTRES)):
        out += b"\x21\xF9\x04" + struct.pack("<BHBB", 0x05, FRAME_DELAY, 0, 0)
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, WIDTH, HEIGHT, 0)
        out.append(2)
        out += blocks(lzw(frame(lit), 2))
    out.append(0x3B)
    return bytes(out)


def main():
    path = os.path.join(os.path.dirname(__file__), "..", "resources", "program_images",
                        "typing.gif")
    with open(path, "wb") as file:
        file.write(gif())


if __name__ == "__main__":
    main()
