#!/usr/bin/env python3
"""Draws the emoticon pictures as 24-bit BMP strips, magenta (255, 0, 255) where a picture is
see-through:

  resources/emoticons/emoticons.bmp   52 pictures of 19 x 19, in the order of the emoticon table
  resources/emoticons/sounds.bmp      20 pictures of 28 x 36, in the order of the sound ids
  resources/program_images/IM/Y.bmp, M.bmp, A.bmp, G.bmp
                                      19 x 19 pictures of the other networks' emoticons, each at
                                      position id - 12000

Run from the repository root: python3 scripts/make-emoticons.py
"""
import math
import re
import struct

CLEAR = (255, 0, 255)
INK = (60, 40, 0)
YELLOW = (255, 214, 40)
WHITE = (255, 255, 255)
RED = (220, 30, 30)
BLUE = (40, 90, 220)
PINK = (255, 150, 170)
GREEN = (150, 210, 80)
BROWN = (150, 95, 40)
GREY = (150, 150, 150)
BLACK = (20, 20, 20)


class Canvas:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [[CLEAR] * width for _ in range(height)]

    def set(self, x, y, color):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = color

    def disc(self, cx, cy, r, color, outline=None):
        for y in range(self.height):
            for x in range(self.width):
                d = math.hypot(x - cx, y - cy)
                if d <= r:
                    self.pixels[y][x] = outline if outline and d > r - 1 else color

    def rect(self, x0, y0, x1, y1, color):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, color)

    def line(self, x0, y0, x1, y1, color):
        steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for i in range(steps + 1):
            t = i / steps
            self.set(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, color)

    def arc(self, cx, cy, rx, ry, start, end, color):
        for i in range(60):
            a = math.radians(start + (end - start) * i / 59)
            self.set(cx + rx * math.cos(a), cy + ry * math.sin(a), color)

    def heart(self, cx, cy, s, color):
        for y in range(self.height):
            for x in range(self.width):
                u = (x - cx) / s
                v = -(y - cy) / s
                if (u * u + v * v - 1) ** 3 - u * u * v ** 3 <= 0:
                    self.pixels[y][x] = color

    def paste(self, other, left, top):
        for y in range(other.height):
            for x in range(other.width):
                if other.pixels[y][x] != CLEAR:
                    self.pixels[top + y][left + x] = other.pixels[y][x]


def write_bmp(path, canvas):
    row = (canvas.width * 3 + 3) // 4 * 4
    data = bytearray()
    for y in range(canvas.height - 1, -1, -1):
        line = bytearray()
        for r, g, b in canvas.pixels[y]:
            line += bytes((b, g, r))
        data += line + bytes(row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 24, 0, len(data), 2835,
                       2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + data)


# Faces: a coloured disc with eyes, mouth and extras, each a name below.
def eyes(c, kind):
    if kind == "dots":
        c.rect(6, 6, 7, 8, INK)
        c.rect(11, 6, 12, 8, INK)
    elif kind == "wide":
        for x in (6.5, 11.5):
            c.disc(x, 7, 2, WHITE, INK)
            c.set(x, 7, INK)
    elif kind == "closed":
        c.arc(6.5, 8, 1.5, 1.5, 180, 360, INK)
        c.arc(11.5, 8, 1.5, 1.5, 180, 360, INK)
    elif kind == "wink":
        c.rect(6, 6, 7, 8, INK)
        c.line(10, 7, 13, 7, INK)
    elif kind == "x":
        for x in (5, 10):
            c.line(x, 5, x + 3, 8, INK)
            c.line(x, 8, x + 3, 5, INK)
    elif kind == "hearts":
        c.heart(6.5, 7, 2.2, RED)
        c.heart(11.5, 7, 2.2, RED)
    elif kind == "glasses":
        c.rect(4, 6, 8, 8, BLACK)
        c.rect(10, 6, 14, 8, BLACK)
        c.line(8, 6, 10, 6, BLACK)
    elif kind == "nerd":
        for x in (6.5, 11.5):
            c.arc(x, 7, 2.2, 2.2, 0, 360, BLACK)
            c.set(x, 7, INK)
        c.line(8.7, 7, 9.3, 7, BLACK)
    elif kind == "up":
        for x in (6.5, 11.5):
            c.disc(x, 7, 2, WHITE, INK)
            c.set(x, 5.8, INK)
    elif kind == "side":
        for x in (6.5, 11.5):
            c.disc(x, 7, 2, WHITE, INK)
            c.set(x + 1, 7, INK)
    elif kind == "half":
        c.line(5, 7, 8, 7, INK)
        c.line(10, 7, 13, 7, INK)
        c.rect(6, 8, 7, 8, INK)
        c.rect(11, 8, 12, 8, INK)
    elif kind == "lines":
        c.line(5, 8, 8, 8, INK)
        c.line(10, 8, 13, 8, INK)
    elif kind == "cross":
        c.rect(7, 6, 8, 8, INK)
        c.rect(10, 6, 11, 8, INK)
    elif kind == "uneven":
        c.rect(6, 6, 7, 8, INK)
        c.rect(11, 7, 12, 8, INK)


def mouth(c, kind):
    if kind == "smile":
        c.arc(9, 10, 4, 3, 20, 160, INK)
    elif kind == "grin":
        c.rect(5, 11, 13, 11, INK)
        c.arc(9, 11, 4, 3, 0, 180, INK)
        for x in range(6, 13):
            for y in range(12, 14):
                c.set(x, y, WHITE if y == 12 else RED)
    elif kind == "laugh":
        c.disc(9, 12, 3, RED, INK)
        c.rect(7, 10, 11, 10, WHITE)
    elif kind == "frown":
        c.arc(9, 15, 4, 3, 200, 340, INK)
    elif kind == "open":
        c.disc(9, 13, 2, BLACK, INK)
    elif kind == "small":
        c.disc(9, 13, 1, BLACK)
    elif kind == "flat":
        c.line(6, 13, 12, 13, INK)
    elif kind == "tongue":
        c.arc(9, 10, 4, 3, 20, 160, INK)
        c.rect(8, 13, 10, 15, RED)
    elif kind == "teeth":
        c.rect(5, 11, 13, 14, INK)
        c.rect(6, 12, 12, 13, WHITE)
        for x in (8, 10):
            c.set(x, 12, INK)
            c.set(x, 13, INK)
    elif kind == "wavy":
        for x in range(5, 14):
            c.set(x, 13 + (1 if x % 4 in (1, 2) else 0), INK)
    elif kind == "smirk":
        c.line(6, 13, 11, 13, INK)
        c.line(11, 13, 13, 11, INK)
    elif kind == "kiss":
        c.heart(9, 13, 2.5, RED)
    elif kind == "zip":
        c.line(6, 13, 12, 13, INK)
        for x in (7, 9, 11):
            c.line(x, 12, x, 14, INK)
    elif kind == "buck":
        c.arc(9, 10, 4, 3, 20, 160, INK)
        c.rect(8, 13, 10, 14, WHITE)


def extra(c, kind):
    if kind == "angry":
        c.line(4, 4, 8, 6, INK)
        c.line(14, 4, 10, 6, INK)
    elif kind == "worried":
        c.line(4, 6, 8, 4, INK)
        c.line(14, 6, 10, 4, INK)
    elif kind == "brow":
        c.arc(11.5, 5, 2, 1.5, 200, 340, INK)
    elif kind == "brows":
        c.arc(6.5, 4.5, 2, 1.2, 200, 340, INK)
        c.arc(11.5, 4.5, 2, 1.2, 200, 340, INK)
    elif kind == "tears":
        c.rect(5, 9, 5, 12, BLUE)
        c.rect(13, 9, 13, 12, BLUE)
    elif kind == "cheeks":
        c.rect(3, 10, 5, 11, PINK)
        c.rect(13, 10, 15, 11, PINK)
    elif kind == "horns":
        for x0, x1 in ((3, 5), (15, 13)):
            c.line(x0, 0, x1, 4, RED)
            c.line(x0, 0, x0 + (1 if x0 < x1 else -1), 4, RED)
    elif kind == "hat":
        for y in range(0, 5):
            c.line(9 - y, y, 9 + y, y, BLUE)
        c.set(9, 0, RED)
    elif kind == "nose":
        c.disc(9, 10, 1.6, RED)
    elif kind == "hair":
        for x in (3, 5, 13, 15):
            c.disc(x, 3, 1.5, (0, 170, 0))
    elif kind == "question":
        c.arc(15.5, 2.5, 2, 2, 180, 450, BLUE)
        c.set(15.5, 6.5, BLUE)
    elif kind == "zz":
        c.line(13, 1, 16, 1, BLUE)
        c.line(16, 1, 13, 4, BLUE)
        c.line(13, 4, 16, 4, BLUE)
    elif kind == "sweat":
        c.rect(15, 4, 15, 6, BLUE)
    elif kind == "puff":
        c.disc(15, 12, 1.2, (200, 230, 255))
    elif kind == "finger":
        c.rect(9, 10, 10, 16, (240, 190, 140))


def face(color=YELLOW, eye="dots", mouth_kind="smile", extras=()):
    c = Canvas(19, 19)
    c.disc(9, 9.5, 8.5, color, INK)
    eyes(c, eye)
    mouth(c, mouth_kind)
    for e in extras:
        extra(c, e)
    return c


# Objects.
def broken_heart():
    c = Canvas(19, 19)
    c.heart(9, 9, 7.5, RED)
    c.line(9, 3, 7, 7, CLEAR)
    c.line(7, 7, 11, 11, CLEAR)
    c.line(11, 11, 9, 17, CLEAR)
    return c


def heart(color=RED):
    c = Canvas(19, 19)
    c.heart(9, 9, 7.5, color)
    return c


def love():
    c = Canvas(19, 19)
    c.heart(7, 8, 5, RED)
    c.heart(12, 11, 4.5, PINK)
    c.line(1, 16, 17, 3, BROWN)
    return c


def clock():
    c = Canvas(19, 19)
    c.disc(9, 9, 8.5, WHITE, INK)
    c.line(9, 9, 9, 3, INK)
    c.line(9, 9, 13, 11, INK)
    for a in range(0, 360, 90):
        c.set(9 + 7 * math.cos(math.radians(a)), 9 + 7 * math.sin(math.radians(a)), INK)
    return c


def coffee():
    c = Canvas(19, 19)
    c.rect(3, 7, 12, 16, WHITE)
    c.rect(4, 8, 11, 9, BROWN)
    c.arc(13, 11, 2.5, 2.5, 270, 450, INK)
    for x in (5, 8, 11):
        c.line(x, 5, x - 1, 2, GREY)
    c.line(3, 7, 3, 16, INK)
    c.line(12, 7, 12, 16, INK)
    c.line(3, 16, 12, 16, INK)
    return c


def email():
    c = Canvas(19, 19)
    c.rect(1, 4, 17, 14, WHITE)
    c.line(1, 4, 17, 4, INK)
    c.line(1, 14, 17, 14, INK)
    c.line(1, 4, 1, 14, INK)
    c.line(17, 4, 17, 14, INK)
    c.line(1, 4, 9, 10, INK)
    c.line(17, 4, 9, 10, INK)
    return c


def bulb():
    c = Canvas(19, 19)
    c.disc(9, 7, 6, (255, 245, 120), INK)
    c.rect(6, 13, 12, 17, GREY)
    c.line(6, 15, 12, 15, INK)
    return c


def money():
    c = Canvas(19, 19)
    c.disc(9, 9, 8.5, (240, 200, 40), BROWN)
    c.arc(9, 6.5, 3, 2.5, 0, 270, (0, 110, 0))
    c.arc(9, 11.5, 3, 2.5, 180, 450, (0, 110, 0))
    c.line(9, 2, 9, 16, (0, 110, 0))
    return c


def puppy():
    c = Canvas(19, 19)
    c.disc(9, 10, 7.5, (205, 150, 90), INK)
    c.disc(3, 6, 3, BROWN)
    c.disc(15, 6, 3, BROWN)
    eyes(c, "dots")
    c.disc(9, 12, 1.7, BLACK)
    c.rect(9, 14, 10, 16, RED)
    return c


def rose():
    c = Canvas(19, 19)
    c.line(9, 9, 9, 18, (0, 130, 0))
    c.line(9, 13, 13, 11, (0, 130, 0))
    c.disc(9, 6, 5, RED)
    c.arc(9, 6, 2.5, 2.5, 0, 300, (150, 0, 0))
    return c


def star(color=(255, 210, 0)):
    c = Canvas(19, 19)
    points = []
    for i in range(10):
        r = 8.5 if i % 2 == 0 else 3.6
        a = math.radians(-90 + 36 * i)
        points.append((9 + r * math.cos(a), 9.5 + r * math.sin(a)))
    for y in range(19):
        for x in range(19):
            inside = False
            for i in range(10):
                (x0, y0), (x1, y1) = points[i], points[(i + 1) % 10]
                if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
                    inside = not inside
            if inside:
                c.pixels[y][x] = color
    return c


def note():
    c = Canvas(19, 19)
    c.disc(6, 14, 2.5, BLACK)
    c.disc(14, 12, 2.5, BLACK)
    c.rect(8, 3, 8, 14, BLACK)
    c.rect(16, 1, 16, 12, BLACK)
    c.line(8, 3, 16, 1, BLACK)
    c.line(8, 4, 16, 2, BLACK)
    return c


# The own network's table, in its order.
EMOTICONS = [
    face(RED, "dots", "frown", ["angry"]),                  # Angry
    broken_heart(),                                         # Broken Heart
    clock(),                                                # Clock
    face(WHITE, "dots", "grin", ["nose", "hair"]),          # Clown
    face(YELLOW, "dots", "flat", ["question"]),             # Clueless
    coffee(),                                               # Coffee Cup
    face(YELLOW, "uneven", "wavy", ["brow"]),               # Confused
    face(YELLOW, "glasses", "smile"),                       # Cool
    face(YELLOW, "closed", "frown", ["tears"]),             # Crying
    face((200, 60, 160), "dots", "smirk", ["horns", "angry"]),  # Devil
    face(YELLOW, "up", "open"),                             # Duh!
    email(),                                                # Email
    face(YELLOW, "dots", "small", ["cheeks"]),              # Embarrased
    face(YELLOW, "dots", "grin"),                           # Grin
    face((255, 150, 40), "dots", "teeth", ["angry"]),       # Grrr
    heart(),                                                # Heart
    face(YELLOW, "closed", "laugh", ["tears"]),             # Hilarious
    face(YELLOW, "side", "smirk", ["brow"]),                # Hmmm
    face(YELLOW, "dots", "flat", ["finger"]),               # Hush Hush
    face(YELLOW, "dots", "flat", ["brows"]),                # I Dont Know
    face(YELLOW, "closed", "kiss"),                         # Kiss
    face(YELLOW, "closed", "laugh"),                        # Laugh
    face(YELLOW, "dots", "grin", ["hat"]),                  # Lets Party
    bulb(),                                                 # Light Bulb
    face(YELLOW, "hearts", "smile"),                        # Love
    face(YELLOW, "half", "smile"),                          # Mellow
    money(),                                                # Money
    face(YELLOW, "nerd", "buck"),                           # Nerd
    puppy(),                                                # Puppy
    face(YELLOW, "dots", "flat", ["brow"]),                 # Raised Eyebrow
    face(YELLOW, "up", "flat"),                             # Roll Eyes
    rose(),                                                 # Rose
    face(YELLOW, "dots", "frown"),                          # Sad
    face(YELLOW, "half", "smirk"),                          # Sarcastic
    face((200, 220, 255), "wide", "open", ["sweat"]),       # Scared
    face(YELLOW, "wide", "open"),                           # Shocked
    face(YELLOW, "dots", "teeth"),                          # Show Teeth
    face(YELLOW, "dots", "tongue"),                         # Show Tongue
    face(GREEN, "lines", "wavy"),                           # Sick
    face(YELLOW, "closed", "small", ["puff"]),              # Sighing
    face(YELLOW, "cross", "tongue"),                        # Silly
    face(YELLOW, "lines", "small", ["zz"]),                 # Sleep
    face(YELLOW, "dots", "smile"),                          # Smiling
    star(),                                                 # Star
    face(YELLOW, "dots", "flat"),                           # Straight Face
    face(YELLOW, "wide", "open", ["brows"]),                # Surprised
    face(YELLOW, "up", "smirk", ["question"]),              # Thinking
    face(YELLOW, "lines", "flat"),                          # Tired
    face(YELLOW, "uneven", "wavy"),                         # Unsure
    face(YELLOW, "side", "flat"),                           # Whatever
    face(YELLOW, "wink", "smile"),                          # Wink
    face(YELLOW, "dots", "frown", ["worried"]),             # Worried
]


# Sound pictures: a coloured tile with a loudspeaker and the sound's own sign.
def sound_tile(index):
    c = Canvas(28, 36)
    hue = index / 20
    r, g, b = (int(150 + 100 * math.cos(2 * math.pi * (hue + k / 3))) for k in range(3))
    for y in range(36):
        for x in range(28):
            corner = min(x, 27 - x) + min(y, 35 - y)
            if corner >= 3:
                c.pixels[y][x] = (r, g, b)
    # The loudspeaker, top left, with its waves.
    c.rect(3, 5, 5, 9, BLACK)
    c.line(5, 5, 8, 2, BLACK)
    c.line(5, 9, 8, 12, BLACK)
    c.line(8, 2, 8, 12, BLACK)
    c.arc(9, 7, 3, 3, -50, 50, BLACK)
    c.arc(9, 7, 5, 5, -50, 50, BLACK)
    return c


def sound_sign(c, index):
    signs = {
        0: lambda: [c.arc(14, 24, 3, 6, 90, 270, INK), c.arc(18, 24, 3, 6, -90, 90, INK)],
        1: lambda: [c.rect(8, 16, 19, 32, BROWN), c.set(17, 24, BLACK)],
        2: lambda: c.paste(clock(), 5, 15),
        3: lambda: [c.rect(6, 22, 21, 30, RED), c.line(4, 14, 10, 21, BLACK),
                    c.line(23, 14, 17, 21, BLACK)],
        4: lambda: c.paste(star((255, 120, 0)), 5, 15),
        5: lambda: [c.line(6, 20 + k * 3, 22, 20 + k * 3, BLACK) for k in range(4)],
        6: lambda: [c.disc(14, 24, 8, (230, 180, 30), BROWN), c.disc(14, 24, 3, BROWN)],
        7: lambda: c.paste(face(YELLOW, "closed", "laugh"), 5, 15),
        8: lambda: c.paste(face((230, 160, 40), "dots", "teeth", ["angry", "hair"]), 5, 15),
        9: lambda: c.paste(face(BROWN, "dots", "open"), 5, 15),
        10: lambda: c.paste(note(), 5, 15),
        11: lambda: c.paste(face(YELLOW, "dots", "smile"), 5, 15),
        12: lambda: c.paste(face(YELLOW, "wide", "open"), 5, 15),
        13: lambda: [c.rect(10, 14, 16, 32, (40, 160, 60)), c.rect(12, 11, 14, 14, (40, 160, 60))],
        14: lambda: c.paste(face(YELLOW, "wide", "laugh", ["brows"]), 5, 15),
        15: lambda: c.paste(face(YELLOW, "x", "zip"), 5, 15),
        16: lambda: [c.disc(14, 26, 7, BLUE), c.rect(7, 26, 21, 32, GREY),
                     c.disc(14, 24, 2, WHITE)],
        17: lambda: [c.line(17, 14, 10, 25, (255, 230, 0)), c.line(10, 25, 17, 25, (255, 230, 0)),
                     c.line(17, 25, 10, 34, (255, 230, 0))],
        18: lambda: [c.disc(14, 25, 8, (250, 250, 210)), c.disc(17, 22, 6, c.pixels[20][3])],
        19: lambda: c.paste(face(YELLOW, "closed", "grin", ["hat"]), 5, 15),
    }
    signs[index]()


# Other networks: a face or object chosen from the code itself.
OBJECTS = {
    "(L)": heart, "(U)": broken_heart, "(H)": lambda: face(YELLOW, "glasses", "grin"),
    "(K)": lambda: face(YELLOW, "closed", "kiss"), "(F)": rose, "(*)": star, "(O)": clock,
    "(E)": email, "(C)": coffee, "(I)": bulb, "(8)": note, "(mo)": money, "(%)": money,
    "(@)": puppy, "(&)": puppy, "@};-": rose, "(T)": clock, "(S)": star, "(mp)": clock,
    "(co)": bulb, "(D)": coffee, "(B)": coffee, "(^)": star,
}


def from_code(code, index):
    if code in OBJECTS:
        return OBJECTS[code]()
    eye = "dots"
    if ";" in code[:2]:
        eye = "wink"
    elif code[:1] in "8B" and len(code) > 1:
        eye = "glasses"
    elif "X" in code[:2] or "x" in code[-1:]:
        eye = "x"
    elif "|-" in code or "I-" in code:
        eye = "lines"
    last = code.rstrip(">-]").rstrip()[-1:] or ")"
    mouth_kind = {
        ")": "smile", "(": "frown", "D": "grin", "P": "tongue", "p": "tongue", "O": "open",
        "o": "open", "|": "flat", "*": "kiss", "/": "smirk", "\\": "smirk", "S": "wavy",
        "s": "wavy", "$": "zip", "@": "teeth", "&": "wavy", "#": "zip", "[": "frown",
        "!": "flat", "?": "wavy", "X": "zip", "c": "frown", "h": "smile", "t": "flat",
        "w": "wavy", "L": "flat", "j": "smirk", "B": "buck", "3": "kiss", "=": "teeth",
    }.get(last, "smile")
    extras = []
    if code.startswith(">"):
        extras.append("angry")
    if "'" in code or "((" in code:
        extras.append("tears")
    if code.startswith("O:") or code.startswith("(A"):
        extras.append("hat")
    palette = [YELLOW, (255, 190, 60), (250, 230, 90), (255, 170, 120)]
    return face(palette[index % len(palette)], eye, mouth_kind, extras)


def strip(pictures, width, height, path):
    canvas = Canvas(width * max(1, len(pictures)), height)
    for i, picture in enumerate(pictures):
        if picture is not None:
            canvas.paste(picture, i * width, 0)
    write_bmp(path, canvas)


def network_strip(codes, ids, path):
    pictures = [None] * (max(ids) - 12000 + 1)
    for index, (code, picture_id) in enumerate(zip(codes, ids)):
        pictures[picture_id - 12000] = from_code(code, index)
    strip(pictures, 19, 19, path)


def main():
    strip(EMOTICONS, 19, 19, "resources/emoticons/emoticons.bmp")
    sounds = []
    for i in range(20):
        tile = sound_tile(i)
        sound_sign(tile, i)
        sounds.append(tile)
    strip(sounds, 28, 36, "resources/emoticons/sounds.bmp")
    tables = {}
    with open("im/emoticon_tables.cpp") as source:
        current = None
        for line in source:
            line = line.strip()
            if line.startswith("constexpr EmoticonRow k"):
                current = line.split()[2].split("[")[0]
                tables[current] = []
            elif current:
                for code, picture_id in re.findall(r'\{"((?:[^"\\]|\\.)*)", (\d+),', line):
                    code = code.encode().decode("unicode_escape")
                    tables[current].append((code, int(picture_id)))
    for name, file in (("kYahoo", "Y"), ("kMsn", "M"), ("kAol", "A")):
        codes = [code for code, _ in tables[name]]
        ids = [picture_id for _, picture_id in tables[name]]
        network_strip(codes, ids, "resources/program_images/IM/%s.bmp" % file)
    # Google Talk has no emoticons; its strip holds one empty picture.
    strip([Canvas(19, 19)], 19, 19, "resources/program_images/IM/G.bmp")


main()
