#!/usr/bin/env python3
"""Draws the twenty seller-credit level pictures and the application icon.

The pictures are pixel art kept here as character maps, one character per pixel. The output is
committed under resources/; the build never runs this script. Run it from anywhere:

    python3 tools/make-pictures.py

Standard library only, and the output is byte-for-byte the same on every run.
"""

import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CLEAR = (0, 0, 0, 0)


def hex_rgba(text, alpha=255):
    return (int(text[0:2], 16), int(text[2:4], 16), int(text[4:6], 16), alpha)


# --- PNG output -------------------------------------------------------------------------------


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, pixels):
    """pixels: rows of (r, g, b, a) tuples. Written as 8-bit RGBA, no ancillary chunks."""
    height = len(pixels)
    width = len(pixels[0])
    raw = bytearray()
    for row in pixels:
        assert len(row) == width
        raw.append(0)  # filter: none
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))
    data = b"\x89PNG\r\n\x1a\n"
    data += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    data += png_chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def from_map(rows, palette):
    """Turns a character map into pixels; '.' is transparent."""
    width = len(rows[0])
    out = []
    for row in rows:
        assert len(row) == width, row
        out.append([CLEAR if c == "." else palette[c] for c in row])
    return out


def blank(width, height):
    return [[CLEAR] * width for _ in range(height)]


def paste(canvas, sprite, left, top):
    for y, row in enumerate(sprite):
        for x, px in enumerate(row):
            if px[3]:
                canvas[top + y][left + x] = px


# --- Level symbols ----------------------------------------------------------------------------
# Lit from the top left: highlight there, the shaded side bottom right, a dark outline all round
# so the symbols stand out on a light list background.

HEART = [
    "..KKKK...KKKK..",
    ".KPPRRK.KRRRrK.",
    "KPWWPRRKRRRRrrK",
    "KPWPRRRRRRRRRrK",
    "KPPRRRRRRRRRRrK",
    "KRRRRRRRRRRRrrK",
    ".KRRRRRRRRRrrK.",
    "..KRRRRRRRrrK..",
    "...KRRRRRrrK...",
    "....KRRRrrK....",
    ".....KRrrK.....",
    "......KrK......",
    ".......K.......",
]
HEART_COLOURS = {
    "K": hex_rgba("6a0c14"),
    "r": hex_rgba("b3121f"),
    "R": hex_rgba("e32636"),
    "P": hex_rgba("f7707a"),
    "W": hex_rgba("ffe4e6"),
}

DIAMOND = [
    "....KKKKKKK....",
    "...KLWWWWWCK...",
    "..KLLWWWWCCBK..",
    ".KLLLLLLCCCBBK.",
    "KCCCCCCCBBBBBbK",
    "KLWLLLCBBBBbbbK",
    ".KLLLLCBBBbbbK.",
    "..KLLLCBBBbbK..",
    "...KLLCBBbbK...",
    "....KLCBBbK....",
    ".....KLCbK.....",
    "......KCK......",
    ".......K.......",
]
DIAMOND_COLOURS = {
    "K": hex_rgba("0c2463"),
    "b": hex_rgba("1a47b8"),
    "B": hex_rgba("2f74e8"),
    "C": hex_rgba("5aa6f5"),
    "L": hex_rgba("9ad0ff"),
    "W": hex_rgba("f0faff"),
}

CROWN = [
    ".KK....KK....KK.",
    "KWSK..KWSK..KWSK",
    "KSsK..KSsK..KSsK",
    ".KK....KK....KK.",
    ".KSK..KSSK..KSK.",
    ".KWSK.KSSK.KSsK.",
    ".KWSSKSSSsKSSsK.",
    ".KWSSSSBBSSSSsK.",
    ".KSSSSBLBbSSSsK.",
    ".KSSSSSbbSSSSsK.",
    ".KKKKKKKKKKKKKK.",
    "KWWWWWWWWWWWWWWK",
    "KSLBSSSLBSSSLBsK",
    "KSBbSSSBbSSSBbsK",
    "KssssssssssssssK",
    "KKKKKKKKKKKKKKKK",
]
CROWN_COLOURS = {
    "K": hex_rgba("2a3550"),
    "s": hex_rgba("7c90bc"),
    "S": hex_rgba("b2c4e6"),
    "W": hex_rgba("f2f6fc"),
    "B": hex_rgba("2a62e0"),
    "b": hex_rgba("163a9c"),
    "L": hex_rgba("8cc4ff"),
}

GOLD_CROWN = CROWN
GOLD_CROWN_COLOURS = {
    "K": hex_rgba("5a3000"),
    "s": hex_rgba("e08a10"),
    "S": hex_rgba("ffc820"),
    "W": hex_rgba("fff2a0"),
    "B": hex_rgba("e8560c"),
    "b": hex_rgba("a83000"),
    "L": hex_rgba("ffa060"),
}

# (sprite, top row, left edges of the five copies)
GROUPS = [
    (from_map(HEART, HEART_COLOURS), 2, (1, 17, 34, 50, 66)),
    (from_map(DIAMOND, DIAMOND_COLOURS), 2, (0, 17, 34, 51, 68)),
    (from_map(CROWN, CROWN_COLOURS), 0, (0, 18, 36, 54, 72)),
    (from_map(GOLD_CROWN, GOLD_CROWN_COLOURS), 0, (0, 18, 36, 54, 72)),
]


def level_picture(index):
    sprite, top, edges = GROUPS[index // 5]
    canvas = blank(88, 16)
    for left in edges[: index % 5 + 1]:
        paste(canvas, sprite, left, top)
    return canvas


# --- Application icon -------------------------------------------------------------------------
# A magnifying glass lying over a sheet of colour swatches. The small sizes are drawn pixel by
# pixel so that the lens ring and the handle stay sharp; the large ones are drawn as shapes and
# supersampled, with the sheet and the swatches on whole pixels so their edges stay crisp.

ICON_COLOURS = {
    "O": hex_rgba("8a929c"),  # sheet outline
    "w": hex_rgba("ffffff"),  # sheet
    "f": hex_rgba("d4dae2"),  # turned-down corner
    "t": hex_rgba("b4bcc6"),  # a line of writing
    "R": hex_rgba("e0383a"),
    "Y": hex_rgba("f2c230"),
    "G": hex_rgba("3aa24a"),
    "P": hex_rgba("9448c4"),
    "C": hex_rgba("28a4d4"),
    "B": hex_rgba("2a5ed8"),
    "Q": hex_rgba("e86aa0"),
    "A": hex_rgba("f08a24"),  # the swatch seen through the lens
    "M": hex_rgba("2c323c"),  # lens ring
    "m": hex_rgba("4c5666"),  # lit side of the ring
    "g": hex_rgba("dcefff"),  # glass
    "l": hex_rgba("ffffff"),  # glint on the glass
    "F": hex_rgba("9aa4b0"),  # ferrule
    "H": hex_rgba("2a2220"),  # handle
    "h": hex_rgba("5e4c44"),  # lit edge of the handle
}

ICON_16 = [
    ".OOOOOOOOO......",
    ".OwwwwwwwOO.....",
    ".OwRRwYYwOfO....",
    ".OwRRwYYwOOO....",
    ".OwwwwwwwwwO....",
    ".OwGGwPPwwwO....",
    ".OwGGwPPMMMO....",
    ".OwwwwwMlggM....",
    ".OwCCwMlgAAgM...",
    ".OwCCwMgAAAgM...",
    ".OwwwwMgAAAgM...",
    ".OwttwwMgggMF...",
    ".OwwwwwwMMMFFF..",
    ".OOOOOOOOOOOFHh.",
    ".............HHh",
    "..............HH",
]

ICON_24 = [
    "........................",
    ".OOOOOOOOOOOO...........",
    ".OwwwwwwwwwwOO..........",
    ".OwwwwwwwwwwOfO.........",
    ".OwwwwwwwwwwOOOO........",
    ".OwRRRwYYYwwwwwO........",
    ".OwRRRwYYYwGGGwO........",
    ".OwRRRwYYYwGGGwO........",
    ".OwwwwwwwwwGGGwO........",
    ".OwwwwwwwwwwwmmMMM......",
    ".OwPPPwCCCwwmmMMMMM.....",
    ".OwPPPwCCCwmmllgggMM....",
    ".OwPPPwCCCmmlggggggMM...",
    ".OwwwwwwwwmmlggggggMM...",
    ".OwwwwwwwwmMggAAAAAMM...",
    ".OwQQQwBBBMMggAAAAAMM...",
    ".OwQQQwBBBMMggAAAAAMM...",
    ".OwQQQwBBBwMMgAAAAMMF...",
    ".OwwwwwwwwwwMMMMMMMFFF..",
    ".OwtttttttwwwMMMMM.FFHh.",
    ".OwwwwwwwwwwwwwO....HHHh",
    ".OwwwwwwwwwwwwwO.....HHH",
    ".OOOOOOOOOOOOOOO......HH",
    ".......................H",
]


def over(dst, src):
    """Straight-alpha 'over' of two colours with components in 0..1."""
    sa = src[3]
    da = dst[3] * (1 - sa)
    a = sa + da
    if a <= 0:
        return (0.0, 0.0, 0.0, 0.0)
    return tuple((src[i] * sa + dst[i] * da) / a for i in range(3)) + (a,)


def unit(colour, alpha=1.0):
    return tuple(c / 255 for c in colour[:3]) + (alpha * colour[3] / 255,)


def in_rect(x, y, r):
    return r[0] <= x < r[2] and r[1] <= y < r[3]


def sheet_sample(x, y, p):
    """The sheet with its swatches at one point, or None off the sheet."""
    left, top, right, bottom = p["sheet"]
    ear = p["ear"]
    if not in_rect(x, y, p["sheet"]) or (x - (right - ear)) > (y - top):
        return None
    # The outline: the sheet's edges and the fold's diagonal.
    diag = (x - (right - ear)) - (y - top)
    if (x < left + 1 or x >= right - 1 or y < top + 1 or y >= bottom - 1
            or diag > -1.4):
        return unit(ICON_COLOURS["O"])
    if x >= right - ear - 0.5 and y < top + ear + 0.5:
        # The turned-down corner: a square outlined on its two inner sides, cut by the diagonal.
        inside_fold = x < right - ear + 0.5 or y >= top + ear - 0.5
        return unit(ICON_COLOURS["O" if inside_fold else "f"])
    for rect, key in p["swatches"]:
        if in_rect(x, y, rect):
            return unit(ICON_COLOURS[key])
    for rect in p["lines"]:
        if in_rect(x, y, rect):
            return unit(ICON_COLOURS["t"])
    return unit(ICON_COLOURS["w"])


def icon_sample(x, y, p):
    cx, cy = p["centre"]
    r_glass, r_ring = p["glass"], p["ring"]
    dx, dy = x - cx, y - cy
    d = math.hypot(dx, dy)
    colour = (0.0, 0.0, 0.0, 0.0)
    if d < r_glass:
        # Through the glass the sheet shows enlarged about the lens centre. The glass itself is
        # opaque: where the enlarged view runs off the sheet it must not let the panel through.
        colour = unit(ICON_COLOURS["g"])
        seen = sheet_sample(cx + dx / p["zoom"], cy + dy / p["zoom"], p)
        if seen:
            colour = over(colour, seen)
        colour = over(colour, unit(ICON_COLOURS["g"], 0.22))
        # A glint in the upper left, a thin arc near the rim.
        a = math.atan2(dy, dx)
        if r_glass * 0.62 < d < r_glass * 0.86 and -2.6 < a < -1.75:
            colour = over(colour, unit(ICON_COLOURS["l"], 0.9))
    else:
        seen = sheet_sample(x, y, p)
        if seen:
            colour = over(colour, seen)
    # The handle: a rounded bar along the diagonal, a ferrule next to the ring.
    t = (dx + dy) / math.sqrt(2)
    n = (dx - dy) / math.sqrt(2)
    half = p["handle_width"] / 2
    start, end = r_ring - 0.5, p["handle_end"]
    on_bar = start <= t <= end - half and abs(n) <= half
    on_cap = math.hypot(t - (end - half), n) <= half
    if on_bar or on_cap:
        if t < start + p["ferrule"]:
            colour = over(colour, unit(ICON_COLOURS["F"]))
        elif n > half * 0.35:
            colour = over(colour, unit(ICON_COLOURS["h"]))
        else:
            colour = over(colour, unit(ICON_COLOURS["H"]))
    if r_glass <= d < r_ring:
        # The ring, lighter on the side that faces the light.
        lit = -dx - dy > 0 and d < r_glass + (r_ring - r_glass) * 0.5
        colour = over(colour, unit(ICON_COLOURS["m" if lit else "M"]))
    return colour


def supersampled(size, p, steps=8):
    out = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for j in range(steps):
                for i in range(steps):
                    c = icon_sample(x + (i + 0.5) / steps, y + (j + 0.5) / steps, p)
                    for k in range(3):
                        acc[k] += c[k] * c[3]
                    acc[3] += c[3]
            n = steps * steps
            a = acc[3] / n
            if a <= 0:
                row.append(CLEAR)
                continue
            rgb = tuple(min(255, int(acc[k] / acc[3] * 255 + 0.5)) for k in range(3))
            row.append(rgb + (min(255, int(a * 255 + 0.5)),))
        out.append(row)
    return out


ICON_SHAPES = {
    32: {
        "sheet": (2, 1, 23, 31),
        "ear": 5,
        "swatches": [
            ((5, 6, 10, 11), "R"), ((12, 6, 17, 11), "Y"),
            ((5, 13, 10, 18), "G"), ((12, 13, 17, 18), "C"),
            ((5, 20, 10, 25), "P"), ((12, 20, 17, 25), "B"), ((18, 17, 22, 22), "A"),
        ],
        "lines": [(5, 27, 15, 28)],
        "centre": (20.0, 18.5),
        "glass": 5.6,
        "ring": 8.0,
        "zoom": 1.6,
        "handle_width": 4.2,
        "handle_end": 15.5,
        "ferrule": 2.2,
    },
    48: {
        "sheet": (3, 2, 34, 46),
        "ear": 8,
        "swatches": [
            ((7, 9, 14, 16), "R"), ((17, 9, 24, 16), "Y"),
            ((7, 19, 14, 26), "G"), ((17, 19, 24, 26), "C"),
            ((7, 29, 14, 36), "P"), ((17, 29, 24, 36), "B"), ((27, 26, 32, 32), "A"),
        ],
        "lines": [(7, 39, 24, 40), (7, 42, 19, 43)],
        "centre": (29.5, 27.5),
        "glass": 8.6,
        "ring": 12.0,
        "zoom": 1.6,
        "handle_width": 6.0,
        "handle_end": 23.5,
        "ferrule": 3.0,
    },
}


def icon(size):
    if size == 16:
        return from_map(ICON_16, ICON_COLOURS)
    if size == 24:
        return from_map(ICON_24, ICON_COLOURS)
    return supersampled(size, ICON_SHAPES[size])


def main():
    for k in range(20):
        write_png(os.path.join(ROOT, "resources", "levels", "level%02d.png" % k), level_picture(k))
    for size in (16, 24, 32, 48):
        write_png(os.path.join(ROOT, "resources", "icons", "sorvane-%d.png" % size), icon(size))


if __name__ == "__main__":
    main()
