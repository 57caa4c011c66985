#!/usr/bin/env python3
"""Draws the map strip buttons (three states each) as 24-bit BMP files.

Run it in this folder after changing a picture; the BMP files are kept in the
repository so the build needs no drawing tools.
"""
import math
import struct

STATES = {
    # background, border, glyph
    "normal": ((255, 255, 255), (184, 190, 198), (58, 67, 80)),
    "active": ((234, 242, 254), (74, 134, 232), (31, 95, 191)),
    "checked": ((47, 111, 219), (37, 89, 179), (255, 255, 255)),
}


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    l2 = dx * dx + dy * dy
    t = 0.0 if l2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / l2))
    cx, cy = ax + t * dx, ay + t * dy
    return math.hypot(px - cx, py - cy)


def polyline(points, width, closed=False):
    segs = list(zip(points, points[1:]))
    if closed:
        segs.append((points[-1], points[0]))
    return ("lines", segs, width)


def ring(cx, cy, r, width):
    return ("ring", (cx, cy, r), width)


def dot(cx, cy, r):
    return ("dot", (cx, cy, r), 0)


def covered(shapes, x, y):
    for kind, geo, width in shapes:
        if kind == "lines":
            for (a, b) in geo:
                if seg_dist(x, y, a[0], a[1], b[0], b[1]) <= width / 2:
                    return True
        elif kind == "ring":
            cx, cy, r = geo
            if abs(math.hypot(x - cx, y - cy) - r) <= width / 2:
                return True
        elif kind == "dot":
            cx, cy, r = geo
            if math.hypot(x - cx, y - cy) <= r:
                return True
    return False


W = 0.085  # stroke width, as part of the button
GLYPHS = {
    "ZoomIn": [polyline([(0.27, 0.5), (0.73, 0.5)], 0.11), polyline([(0.5, 0.27), (0.5, 0.73)], 0.11)],
    "ZoomOut": [polyline([(0.27, 0.5), (0.73, 0.5)], 0.11)],
    "3D": [
        polyline([(0.17, 0.3), (0.27, 0.25), (0.37, 0.27), (0.42, 0.35), (0.39, 0.44), (0.3, 0.5),
                  (0.39, 0.56), (0.43, 0.65), (0.38, 0.73), (0.27, 0.76), (0.16, 0.71)], W),
        polyline([(0.55, 0.25), (0.55, 0.75), (0.66, 0.75), (0.76, 0.69), (0.81, 0.58), (0.81, 0.42),
                  (0.76, 0.31), (0.66, 0.25), (0.55, 0.25)], W),
    ],
    "radius": [ring(0.5, 0.5, 0.29, W), dot(0.5, 0.5, 0.07), polyline([(0.5, 0.5), (0.77, 0.5)], 0.06)],
    "ruler": [
        polyline([(0.14, 0.6), (0.6, 0.14), (0.86, 0.4), (0.4, 0.86)], W, closed=True),
        polyline([(0.3, 0.44), (0.4, 0.54)], 0.06),
        polyline([(0.4, 0.34), (0.46, 0.4)], 0.06),
        polyline([(0.5, 0.24), (0.6, 0.34)], 0.06),
    ],
    "transport": [
        polyline([(0.27, 0.2), (0.73, 0.2), (0.76, 0.25), (0.76, 0.72), (0.24, 0.72), (0.24, 0.25)], W,
                 closed=True),
        polyline([(0.26, 0.47), (0.74, 0.47)], 0.07),
        dot(0.35, 0.8, 0.075), dot(0.65, 0.8, 0.075),
        dot(0.34, 0.6, 0.045), dot(0.66, 0.6, 0.045),
    ],
    "HideInfoPanel": [
        polyline([(0.18, 0.24), (0.82, 0.24), (0.82, 0.76), (0.18, 0.76)], W, closed=True),
        polyline([(0.4, 0.24), (0.4, 0.76)], W),
        polyline([(0.67, 0.38), (0.55, 0.5), (0.67, 0.62)], W),
    ],
    "ShowInfoPanel": [
        polyline([(0.18, 0.24), (0.82, 0.24), (0.82, 0.76), (0.18, 0.76)], W, closed=True),
        polyline([(0.4, 0.24), (0.4, 0.76)], W),
        polyline([(0.56, 0.38), (0.68, 0.5), (0.56, 0.62)], W),
    ],
}
SIZES = {"ZoomIn": 25, "ZoomOut": 25}


def render(glyph, size, state):
    bg, border, ink = STATES[state]
    n = 4  # samples per axis
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            if x == 0 or y == 0 or x == size - 1 or y == size - 1:
                row.append(border)
                continue
            hits = 0
            for sy in range(n):
                for sx in range(n):
                    u = (x + (sx + 0.5) / n) / size
                    v = (y + (sy + 0.5) / n) / size
                    if covered(glyph, u, v):
                        hits += 1
            a = hits / (n * n)
            row.append(tuple(int(round(bg[i] * (1 - a) + ink[i] * a)) for i in range(3)))
        rows.append(row)
    return rows


def write_bmp(path, rows):
    h, w = len(rows), len(rows[0])
    stride = (w * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(rows):
        for (r, g, b) in row:
            data += bytes((b, g, r))
        data += b"\0" * (stride - w * 3)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


for name, glyph in GLYPHS.items():
    for state in STATES:
        write_bmp(f"{name}_{state}.bmp", render(glyph, SIZES.get(name, 31), state))
