#!/usr/bin/env python3
"""Draws the close and pin buttons of the map's hint cards (15 x 16 GIF files)
and the loading animation of the camera and address-photo dialogs (16 x 16).

Run it from the repository root after changing a picture; the GIF files are
kept in resources/ so the build needs no drawing tools. It writes PPM pictures
and turns them into GIF with ImageMagick's convert.
"""
import math
import os
import subprocess
import tempfile

W, H = 15, 16
# Caption strip colour behind the buttons (middle of its gradient).
STRIP = (203, 203, 207)
STATES = {
    # face, border, glyph
    "normal": (STRIP, STRIP, (90, 96, 108)),
    "active": ((236, 242, 252), (74, 134, 232), (31, 95, 191)),
    "checked": ((47, 111, 219), (37, 89, 179), (255, 255, 255)),
    "pinned": ((226, 236, 250), (74, 134, 232), (31, 95, 191)),
}


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    l2 = dx * dx + dy * dy
    t = 0.0 if l2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / l2))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def draw(kind, state):
    face, border, glyph = STATES[state]
    px = []
    for y in range(H):
        row = []
        for x in range(W):
            cx, cy = x + 0.5, y + 0.5
            # Rounded square face with a one-pixel border.
            d = max(abs(cx - 7.5) - 5.5, abs(cy - 8) - 6.0)
            c = STRIP
            if d <= 1.0:
                c = border if d > 0.0 else face
            if kind == "close":
                g = min(seg_dist(cx, cy, 4.5, 5, 10.5, 11), seg_dist(cx, cy, 10.5, 5, 4.5, 11))
                c = mix(c, glyph, max(0.0, min(1.0, 1.6 - g)))
            else:
                head = math.hypot(cx - 7.5, cy - 6.0) - 2.6
                needle = seg_dist(cx, cy, 7.5, 8, 7.5, 12.5) - 0.6
                g = min(head, needle)
                c = mix(c, glyph, max(0.0, min(1.0, 0.8 - g)))
            row.append(c)
        px.append(row)
    return px


def spinner(step, steps=8):
    px = []
    for y in range(16):
        row = []
        for x in range(16):
            cx, cy = x + 0.5 - 8, y + 0.5 - 8
            r = math.hypot(cx, cy)
            c = (255, 255, 255)
            if 4.0 <= r <= 7.0:
                a = (math.atan2(cy, cx) / (2 * math.pi) * steps + steps) % steps
                age = (step - a) % steps
                c = mix((47, 111, 219), (255, 255, 255), min(1.0, age / steps * 1.3))
            row.append(c)
        px.append(row)
    return px


def write_ppm(path, pixels):
    with open(path, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (len(pixels[0]), len(pixels)))
        for row in pixels:
            for c in row:
                f.write(bytes(c))


def main():
    out = os.path.join("resources", "InfoPanelImages", "img_hint")
    os.makedirs(out, exist_ok=True)
    files = [("close", s) for s in ("normal", "active", "checked")]
    files += [("pin", s) for s in ("normal", "active", "checked", "pinned")]
    with tempfile.TemporaryDirectory() as tmp:
        for kind, state in files:
            ppm = os.path.join(tmp, f"{kind}-{state}.ppm")
            write_ppm(ppm, draw(kind, state))
            subprocess.run(["convert", ppm, os.path.join(out, f"{kind}-{state}.gif")], check=True)
        frames = []
        for step in range(8):
            frames.append(os.path.join(tmp, f"loading{step}.ppm"))
            write_ppm(frames[-1], spinner(step))
        loading = os.path.join("resources", "MapToolbarButtons", "loading.gif")
        subprocess.run(["convert", "-delay", "10", "-loop", "0"] + frames + [loading], check=True)


if __name__ == "__main__":
    main()
