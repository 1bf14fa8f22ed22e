#!/usr/bin/env python3
"""Generates the game's images: the arena's material maps (diffuse, normal and
specular for floor, wall, concrete, crate and metal) and the heads-up display
images (crosshair, overlay, ammunition bar).

Usage: make_textures.py REPOSITORY_ROOT
Deterministic: the same script writes the same files."""

import math
import os
import sys

from imagelib import fbm, normal_map, value_noise, write_png

SIZE = 512


def smoothstep(e0, e1, x):
    t = min(1.0, max(0.0, (x - e0) / (e1 - e0)))
    return t * t * (3 - 2 * t)


def lerp(a, b, t):
    return a + (b - a) * t


def hash01(*values):
    h = 2166136261
    for v in values:
        h = ((h ^ (v & 0xFFFFFFFF)) * 16777619) & 0xFFFFFFFF
    h ^= h >> 13
    h = (h * 1274126177) & 0xFFFFFFFF
    return (h & 0xFFFF) / 65535.0


def write_material(folder, name, colour, height, specular, strength):
    """colour: list of (r, g, b) floats 0..1; height: floats; specular: floats 0..1."""
    write_png(os.path.join(folder, name + "_diffuse.png"), SIZE, SIZE, 3,
              [c * 255 + 0.5 for rgb in colour for c in rgb])
    write_png(os.path.join(folder, name + "_normal.png"), SIZE, SIZE, 3,
              normal_map(height, SIZE, strength))
    write_png(os.path.join(folder, name + "_shine.png"), SIZE, SIZE, 3,
              [s * 255 + 0.5 for s in specular for _ in range(3)])


def floor_maps():
    """Concrete floor slabs, 2 x 2 per image (the image covers 4 m), with
    sunken joints, stains and a fine grain."""
    blotch = fbm(SIZE, 4, 4, 11)
    grain = fbm(SIZE, 64, 3, 12)
    stain = fbm(SIZE, 8, 3, 13)
    tile = SIZE // 2
    colour, height, spec = [], [], []
    for y in range(SIZE):
        for x in range(SIZE):
            i = y * SIZE + x
            tx, ty = x // tile, y // tile
            lx, ly = x % tile, y % tile
            d = min(lx, tile - 1 - lx, ly, tile - 1 - ly)
            top = smoothstep(2.0, 9.0, d)
            shade = 0.9 + 0.2 * hash01(tx, ty, 1)
            b = shade * (0.78 + 0.3 * blotch[i]) * (0.92 + 0.12 * grain[i])
            dirt = smoothstep(0.5, 0.85, stain[i]) * 0.25
            r, g, bl = 0.66 * b, 0.68 * b, 0.70 * b
            r, g, bl = r * (1 - dirt), g * (1 - dirt * 1.05), bl * (1 - dirt * 1.15)
            joint = 0.28
            colour.append((lerp(joint, r, top), lerp(joint, g, top), lerp(joint * 1.05, bl, top)))
            height.append(top * 1.0 + grain[i] * 0.04)
            spec.append(lerp(0.04, (0.42 + 0.2 * blotch[i]) * (1 - dirt * 1.5), top))
    return colour, height, spec


def wall_maps():
    """Sandstone blocks in running bond, 1 m x 0.5 m (the image covers 4 m)."""
    chips = fbm(SIZE, 32, 3, 21)
    blotch = fbm(SIZE, 6, 4, 22)
    bw, bh = SIZE // 4, SIZE // 8
    colour, height, spec = [], [], []
    for y in range(SIZE):
        row = y // bh
        ly = y % bh
        shift = (bw // 2) * (row % 2)
        for x in range(SIZE):
            i = y * SIZE + x
            sx = (x + shift) % SIZE
            col = sx // bw
            lx = sx % bw
            d = min(lx, bw - 1 - lx, ly, bh - 1 - ly)
            top = smoothstep(1.5, 7.0, d + (chips[i] - 0.5) * 4.0)
            tint = hash01(col, row, 2)
            b = (0.8 + 0.25 * blotch[i]) * (0.85 + 0.2 * hash01(col, row, 3))
            r = (0.62 + 0.12 * tint) * b
            g = (0.47 + 0.06 * tint) * b
            bl = (0.34 + 0.02 * tint) * b
            mortar = (0.36, 0.34, 0.31)
            colour.append((lerp(mortar[0], r, top), lerp(mortar[1], g, top), lerp(mortar[2], bl, top)))
            height.append(top + (chips[i] - 0.5) * 0.25 * top)
            spec.append(lerp(0.02, 0.10 + 0.08 * chips[i], top))
    return colour, height, spec


def concrete_maps():
    """Cast concrete with formwork seams every metre and tie holes (the image
    covers 4 m vertically)."""
    blotch = fbm(SIZE, 5, 4, 31)
    grain = fbm(SIZE, 64, 2, 32)
    pits = value_noise(SIZE, 96, 33)
    panel = SIZE // 4
    colour, height, spec = [], [], []
    for y in range(SIZE):
        ly = y % panel
        seam_d = min(ly, panel - 1 - ly)
        seam = smoothstep(0.5, 3.0, seam_d)
        for x in range(SIZE):
            i = y * SIZE + x
            hx = (x % (SIZE // 2)) - SIZE // 4
            hy = ly - panel // 2
            hole = smoothstep(5.0, 9.0, math.sqrt(hx * hx + hy * hy))
            pit = smoothstep(0.84, 0.93, pits[i])
            b = (0.72 + 0.25 * blotch[i]) * (0.94 + 0.1 * grain[i])
            depth = min(seam, hole)
            shade = b * (0.55 + 0.45 * depth) * (1 - 0.25 * pit)
            colour.append((0.60 * shade, 0.61 * shade, 0.63 * shade))
            height.append(depth * 0.8 - pit * 0.3 + grain[i] * 0.05)
            spec.append((0.16 + 0.1 * blotch[i]) * depth * (1 - pit))
    return colour, height, spec


def crate_maps():
    """One crate face: a raised frame, a diagonal brace over vertical planks,
    and steel corner plates with rivets."""
    grain = value_noise(SIZE, 5, 41, 48)
    rings = fbm(SIZE, 16, 2, 42)
    frame = 52
    planks = 5
    colour, height, spec = [], [], []
    for y in range(SIZE):
        for x in range(SIZE):
            i = y * SIZE + x
            edge = min(x, SIZE - 1 - x, y, SIZE - 1 - y)
            in_frame = edge < frame
            # brace from bottom-left to top-right, 56 px wide
            brace_d = abs((x + y) - (SIZE - 1)) / math.sqrt(2.0)
            in_brace = brace_d < 28 and not in_frame
            corner = (x < 80 or x >= SIZE - 80) and (y < 80 or y >= SIZE - 80)
            if corner:
                cx = x if x < 80 else SIZE - 1 - x
                cy = y if y < 80 else SIZE - 1 - y
                rd = math.sqrt((cx - 38) ** 2 + (cy - 38) ** 2)
                rivet = 1.0 - smoothstep(4.0, 8.0, rd)
                plate = smoothstep(0.0, 3.0, min(cx, cy, 79 - cx, 79 - cy))
                m = 0.34 + 0.08 * rings[i] + 0.15 * rivet
                colour.append((m, m * 1.02, m * 1.06))
                height.append(1.3 + 0.15 * plate + 0.35 * rivet)
                spec.append(0.55 + 0.25 * rivet)
                continue
            if in_frame:
                d = min(edge, frame - 1 - edge)
                h = 1.0 + 0.2 * smoothstep(0.0, 4.0, d)
                along = grain[(x * SIZE + y) % (SIZE * SIZE)] if (x < frame or x >= SIZE - frame) else grain[i]
                tone = 0.85
            elif in_brace:
                d = 28 - brace_d
                h = 0.9 + 0.2 * smoothstep(0.0, 4.0, d)
                u = int((x - y) * 0.7071 + SIZE) % SIZE
                v = int((x + y) * 0.7071) % SIZE
                along = grain[v * SIZE + u]
                tone = 0.95
            else:
                pw = (SIZE - 2 * frame) / planks
                px = (x - frame) % pw
                pidx = int((x - frame) // pw)
                d = min(px, pw - 1 - px)
                h = 0.6 * smoothstep(0.0, 3.0, d)
                along = grain[((x * 7 + pidx * 97) % SIZE) * SIZE + y]
                tone = 0.8 + 0.15 * hash01(pidx, 4)
            g = 0.7 + 0.45 * along + 0.1 * math.sin(along * 40.0)
            w = tone * g * (0.9 + 0.15 * rings[i])
            colour.append((0.62 * w, 0.45 * w, 0.26 * w))
            height.append(h + 0.04 * along)
            spec.append(0.10 + 0.06 * along)
    return colour, height, spec


def metal_maps():
    """Steel tread plate with a little rust (the image covers 2 m)."""
    rust = fbm(SIZE, 8, 4, 51)
    scratches = value_noise(SIZE, 128, 52, 4)
    cell = 32
    colour, height, spec = [], [], []
    for y in range(SIZE):
        for x in range(SIZE):
            i = y * SIZE + x
            cx, cy = x // cell, y // cell
            u = (x % cell) / cell - 0.5
            v = (y % cell) / cell - 0.5
            if (cx + cy) % 2:
                a, b = (u + v) * 0.7071, (u - v) * 0.7071
            else:
                a, b = (u - v) * 0.7071, (u + v) * 0.7071
            r = math.sqrt((a / 0.34) ** 2 + (b / 0.09) ** 2)
            bump = 1.0 - smoothstep(0.6, 1.0, r)
            rr = smoothstep(0.6, 0.85, rust[i])
            m = 0.4 + 0.1 * scratches[i] + 0.06 * bump
            base = (m * 0.95, m * 0.97, m)
            rusty = (0.42, 0.24, 0.12)
            colour.append(tuple(lerp(base[k], rusty[k], rr * 0.8) for k in range(3)))
            height.append(bump * 0.8 + scratches[i] * 0.03)
            spec.append(lerp(0.45 + 0.2 * bump, 0.08, rr))
    return colour, height, spec


def crosshair(folder):
    """64 x 64: four arms and a centre dot, white with a dark outline so that it
    reads on bright and dark surfaces alike."""
    n = 64
    c = n / 2 - 0.5
    px = []
    for y in range(n):
        for x in range(n):
            dx, dy = abs(x - c), abs(y - c)
            arm = (dx <= 3 and 8 <= dy <= 27) or (dy <= 3 and 8 <= dx <= 27)
            dot = dx * dx + dy * dy <= 9
            outline = ((dx <= 5 and 6 <= dy <= 29) or (dy <= 5 and 6 <= dx <= 29)
                       or dx * dx + dy * dy <= 25)
            if arm or dot:
                px += [255, 255, 255, 255]
            elif outline:
                px += [0, 0, 0, 200]
            else:
                px += [0, 0, 0, 0]
    write_png(os.path.join(folder, "cross.png"), n, n, 4, px)


def overlay(folder):
    """1920 x 1080, the interface's size: a clear middle, a dark vignette toward
    the edges and bracket marks in the corners."""
    w, h = 1920, 1080
    px = bytearray(w * h * 4)
    for y in range(h):
        ny = (y + 0.5) / h * 2 - 1
        for x in range(w):
            nx = (x + 0.5) / w * 2 - 1
            # rounded-rectangle distance toward the border
            e = max(0.0, (abs(nx) ** 6 + abs(ny) ** 6) ** (1 / 6) - 0.72) / 0.28
            a = int(200 * min(1.0, e) ** 2)
            bx = min(x, w - 1 - x)
            by = min(y, h - 1 - y)
            bracket = ((40 <= bx < 46 and 40 <= by < 160) or (40 <= by < 46 and 40 <= bx < 160))
            o = (y * w + x) * 4
            if bracket:
                px[o:o + 4] = b"\xa0\xf0\xff\xff"
            elif a:
                px[o:o + 4] = bytes((0, 8, 16, a))
    write_png(os.path.join(folder, "hud.png"), w, h, 4, px)


def ammo_bar(folder):
    """32 x 16, one cell per remaining shot (the bar repeats it): an opaque cell
    with a clear gap at the right, so the cells read as separate rounds."""
    w, h = 32, 16
    px = []
    for y in range(h):
        for x in range(w):
            inside = 1 <= x <= 28 and 2 <= y <= 13
            border = inside and (x in (1, 28) or y in (2, 13))
            if border:
                px += [255, 255, 255, 255]
            elif inside:
                px += [255, 255, 255, 190]
            else:
                px += [0, 0, 0, 0]
    write_png(os.path.join(folder, "bar.png"), w, h, 4, px)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    textures = os.path.join(root, "textures")
    arena = os.path.join(root, "models", "arena", "textures")
    os.makedirs(textures, exist_ok=True)
    os.makedirs(arena, exist_ok=True)
    crosshair(textures)
    ammo_bar(textures)
    overlay(textures)
    for name, maker, strength in (("floor", floor_maps, 24.0), ("wall", wall_maps, 20.0),
                                  ("concrete", concrete_maps, 16.0), ("crate", crate_maps, 22.0),
                                  ("metal", metal_maps, 18.0)):
        write_material(arena, name, *maker(), strength)


if __name__ == "__main__":
    main()
