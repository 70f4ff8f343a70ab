#!/usr/bin/env python3
"""Draws the two window icons, light_icon.png and dark_icon.png (256 x 256 RGBA).

Both follow the application icon: a rounded square in the magenta-to-violet
gradient with a gloss at the top and a shade at the foot, an inner panel with
a lilac edge, and a rounded play mark. The light icon has a pale panel (dark
mark on light), the dark icon the near-black panel (light mark on dark).

Usage: draw_window_icons.py [output folder]   (default: this script's folder)
Pure Python; shapes are signed-distance fields with one-pixel edge smoothing.
"""
import math
import os
import struct
import sys
import zlib

SIZE = 256
UNITS = 1024.0  # the drawing is laid out on a 1024 square
SCALE = UNITS / SIZE


def hex_rgb(h):
    h = h.lstrip("#")
    return tuple(int(h[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


def ramp(stops, t):
    t = min(1.0, max(0.0, t))
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t <= t1:
            f = 0.0 if t1 == t0 else (t - t0) / (t1 - t0)
            return tuple(a + (b - a) * f for a, b in zip(c0, c1))
    return stops[-1][1]


def rounded_rect_sd(x, y, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def cubic(p0, p1, p2, p3, n=24):
    pts = []
    for i in range(1, n + 1):
        t = i / n
        u = 1 - t
        pts.append((u * u * u * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t * t * t * p3[0],
                    u * u * u * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t * t * t * p3[1]))
    return pts


def seg_dist(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    L = dx * dx + dy * dy
    t = 0.0 if L == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / L))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def polygon_sd(px, py, pts):
    d = min(seg_dist(px, py, pts[i - 1], pts[i]) for i in range(len(pts)))
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return -d if inside else d


def polyline_dist(px, py, pts):
    return min(seg_dist(px, py, pts[i - 1], pts[i]) for i in range(1, len(pts)))


def coverage(sd):
    """Share of a pixel inside the shape, from its signed distance in units."""
    return min(1.0, max(0.0, 0.5 - sd / SCALE))


# The play mark: a triangle with rounded corners.
PLAY = [(402.0, 318.0)]
PLAY += cubic((402, 318), (402, 284), (439, 263), (468, 280))
PLAY.append((734.0, 435.0))
PLAY += cubic((734, 435), (763, 452), (763, 494), (734, 511))
PLAY.append((468.0, 666.0))
PLAY += cubic((468, 666), (439, 683), (402, 662), (402, 628))
PLAY_BOX = (min(p[0] for p in PLAY), min(p[1] for p in PLAY), max(p[0] for p in PLAY), max(p[1] for p in PLAY))
SHEEN = [(430.0, 360.0)] + cubic((430, 360), (430, 346), (445, 338), (457, 345)) + [(577.0, 415.0), (430.0, 475.0)]
BEVEL = [(420.0, 330.0)] + cubic((420, 330), (420, 308), (444, 294), (463, 305)) + [(703.0, 445.0)]

BG = [(0.0, hex_rgb("#f14ef3")), (0.28, hex_rgb("#db49ea")), (0.52, hex_rgb("#c24ce1")),
      (0.76, hex_rgb("#9455d6")), (1.0, hex_rgb("#5e42b8"))]
EDGE = [(0.0, hex_rgb("#d39cff")), (1.0, hex_rgb("#7443cf"))]
PLAY_FILL = [(0.0, hex_rgb("#7f6cff")), (1.0, hex_rgb("#df3fca"))]
PLAY_LINE = hex_rgb("#8d5ae6")
PANELS = {
    "dark": [(0.0, hex_rgb("#343434")), (1.0, hex_rgb("#090909"))],
    "light": [(0.0, hex_rgb("#ffffff")), (1.0, hex_rgb("#e9e3f3"))],
}
WHITE = (1.0, 1.0, 1.0)
BLACK = (0.0, 0.0, 0.0)


def over(dst, rgb, a):
    """Paints colour `rgb` with opacity `a` over `dst` (straight alpha)."""
    if a <= 0:
        return dst
    r, g, b, da = dst
    oa = a + da * (1 - a)
    if oa <= 0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda s, d: (s * a + d * da * (1 - a)) / oa
    return (mix(rgb[0], r), mix(rgb[1], g), mix(rgb[2], b), oa)


def pixel(x, y, panel):
    px = (0.0, 0.0, 0.0, 0.0)
    base = coverage(rounded_rect_sd(x, y, 12, 12, 1012, 1012, 238))
    if base <= 0:
        return px
    px = over(px, ramp(BG, (y - 12) / 1000), base)
    t = min(1.0, max(0.0, (x - 12) / 1000))
    gloss_edge = 440 - 220 * t * (1 - t)
    px = over(px, WHITE, base * coverage(y - gloss_edge) * 0.38 * (1 - (y - 12) / 428))
    foot_edge = 760 + 240 * t * (1 - t)
    px = over(px, BLACK, base * coverage(foot_edge - y) * 0.28 * max(0.0, (y - 760) / 252))

    sd = rounded_rect_sd(x, y, 122, 122, 902, 902, 112)
    px = over(px, ramp(panel, (y - 122) / 780), coverage(sd))
    px = over(px, ramp(EDGE, ((x - 118) + (y - 118)) / 1576), coverage(abs(sd) - 4))

    x0, y0, x1, y1 = PLAY_BOX
    if x0 - 20 <= x <= x1 + 20 and y0 - 20 <= y <= y1 + 20:
        psd = polygon_sd(x, y, PLAY)
        g = ((x - x0) / (x1 - x0) + (y - y0) / (y1 - y0)) / 2
        px = over(px, ramp(PLAY_FILL, g), coverage(psd))
        px = over(px, PLAY_LINE, coverage(abs(psd) - 5))
        fade = 0.55 * max(0.0, 1 - 2 * (y - 294) / (445 - 294))  # fades out halfway down
        px = over(px, WHITE, coverage(polyline_dist(x, y, BEVEL) - 7) * fade)
        px = over(px, WHITE, coverage(polygon_sd(x, y, SHEEN)) * 0.16)
    return px


def write_png(path, rows):
    raw = b"".join(b"\x00" + bytes(r) for r in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def draw(panel):
    rows = []
    for j in range(SIZE):
        row = []
        y = (j + 0.5) * SCALE
        for i in range(SIZE):
            r, g, b, a = pixel((i + 0.5) * SCALE, y, panel)
            row += [round(r * 255), round(g * 255), round(b * 255), round(a * 255)]
        rows.append(row)
    return rows


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for variant in ("light", "dark"):
        write_png(os.path.join(out, variant + "_icon.png"), draw(PANELS[variant]))


if __name__ == "__main__":
    main()
