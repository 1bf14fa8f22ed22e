#!/usr/bin/env python3
"""Generates the arena model: models/arena/arena.obj and arena.mtl.

The arena is laid out in metres and written in file units of 1/20 m, because
the game shows the scene model at scale 0.05. The floor is y = 0, the light
swings along x at z = 0, so the arena is long in x: a tiled floor, stone walls
with concrete buttresses and corner towers, two rows of pillars flanking the
light's path, metal cover walls and crates.

The engine draws only the first mesh of each imported node, so every object
(`o`) here uses exactly one material. Faces wind so that (v1 - v0) x (v2 - v0)
points out of the surface.

Usage: make_arena.py REPOSITORY_ROOT"""

import math
import os
import sys

UNITS_PER_METRE = 20.0

HALF_X = 72.0  # interior half length (x)
HALF_Z = 34.0  # interior half width (z)
WALL_T = 1.0
WALL_H = 7.0
CELL = 4.0  # floor and wall faces are split into cells of this size

# World-planar materials repeat every few metres; crates map each face onto
# the whole image.
MATERIALS = ("floor", "wall", "concrete", "metal", "crate")


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def scale(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def rotate_y(p, yaw):
    c, s = math.cos(yaw), math.sin(yaw)
    return (p[0] * c + p[2] * s, p[1], -p[0] * s + p[2] * c)


class ObjectMesh:
    """One OBJ object with one material: triangles of (position, uv, normal)."""

    def __init__(self, name, material):
        self.name = name
        self.material = material
        self.triangles = []

    def triangle(self, a, b, c):
        """a, b, c: (position, uv, normal); flips the winding to face the normal."""
        face_n = cross(sub(b[0], a[0]), sub(c[0], a[0]))
        avg_n = add(add(a[2], b[2]), c[2])
        if dot(face_n, avg_n) < 0:
            b, c = c, b
        self.triangles.append((a, b, c))

    def quad(self, p, uv, n):
        """Four corners in order around the quad, with per-corner uv and normal."""
        v = [(p[i], uv[i], n[i]) for i in range(4)]
        self.triangle(v[0], v[1], v[2])
        self.triangle(v[0], v[2], v[3])


def face_grid(mesh, origin, axis_u, axis_v, len_u, len_v, normal, uv_of, cell=CELL):
    """A flat rectangle split into cells: origin + s*axis_u + t*axis_v for s in
    [0, len_u], t in [0, len_v]; uv_of(point) gives the texture coordinate."""
    nu = max(1, int(math.ceil(len_u / cell - 1e-6)))
    nv = max(1, int(math.ceil(len_v / cell - 1e-6)))
    for i in range(nu):
        for j in range(nv):
            s0, s1 = len_u * i / nu, len_u * (i + 1) / nu
            t0, t1 = len_v * j / nv, len_v * (j + 1) / nv
            pts = [add(origin, add(scale(axis_u, s), scale(axis_v, t)))
                   for s, t in ((s0, t0), (s1, t0), (s1, t1), (s0, t1))]
            mesh.quad(pts, [uv_of(q) for q in pts], [normal] * 4)


# Box faces: normal, the viewer's right and up on that face (left-handed view:
# right = up x forward with forward = -normal).
BOX_FACES = {
    "+x": ((1, 0, 0), (0, 0, 1), (0, 1, 0)),
    "-x": ((-1, 0, 0), (0, 0, -1), (0, 1, 0)),
    "+z": ((0, 0, 1), (-1, 0, 0), (0, 1, 0)),
    "-z": ((0, 0, -1), (1, 0, 0), (0, 1, 0)),
    "+y": ((0, 1, 0), (1, 0, 0), (0, 0, 1)),
    "-y": ((0, -1, 0), (1, 0, 0), (0, 0, -1)),
}


def box(mesh, lo, hi, yaw=0.0, pivot=None, faces=("+x", "-x", "+z", "-z", "+y"),
        repeat=None, cell=None):
    """An axis-aligned box [lo, hi] turned by yaw about the vertical line through
    pivot (its centre by default). repeat=None maps every face onto the whole
    image; otherwise the texture repeats every `repeat` metres in box space."""
    centre = ((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2)
    pivot = pivot or (centre[0], 0.0, centre[2])
    size = sub(hi, lo)

    def place(p):
        q = rotate_y(sub(p, pivot), yaw)
        return add(q, pivot)

    for key in faces:
        n, right, up = BOX_FACES[key]
        # the face's corner at minimum right and up, in box space
        corner = tuple(hi[k] if n[k] > 0 else lo[k] if n[k] < 0 else
                       (hi[k] if right[k] < 0 or up[k] < 0 else lo[k]) for k in range(3))
        len_u = abs(dot(size, right))
        len_v = abs(dot(size, up))
        world_n = rotate_y(n, yaw)
        if repeat is None:
            def uv_of(q, corner=corner, right=right, up=up, len_u=len_u, len_v=len_v):
                d = sub(q, corner)
                return (dot(d, right) / len_u, dot(d, up) / len_v)
        else:
            def uv_of(q, right=right, up=up):
                return (dot(q, right) / repeat, dot(q, up) / repeat)
        # build in box space, then place: uvs come from box space
        nu = max(1, int(math.ceil(len_u / cell - 1e-6))) if cell else 1
        nv = max(1, int(math.ceil(len_v / cell - 1e-6))) if cell else 1
        for i in range(nu):
            for j in range(nv):
                s0, s1 = len_u * i / nu, len_u * (i + 1) / nu
                t0, t1 = len_v * j / nv, len_v * (j + 1) / nv
                local = [add(corner, add(scale(right, s), scale(up, t)))
                         for s, t in ((s0, t0), (s1, t0), (s1, t1), (s0, t1))]
                mesh.quad([place(q) for q in local], [uv_of(q) for q in local], [world_n] * 4)


def cylinder(mesh, cx, cz, radius, y0, y1, segments=16, repeat_around=1, repeat=4.0):
    """Open cylinder wall with smooth normals (its ends are covered by blocks)."""
    for i in range(segments):
        a0 = 2 * math.pi * i / segments
        a1 = 2 * math.pi * (i + 1) / segments
        n0 = (math.cos(a0), 0.0, math.sin(a0))
        n1 = (math.cos(a1), 0.0, math.sin(a1))
        u0 = repeat_around * i / segments
        u1 = repeat_around * (i + 1) / segments
        p = [(cx + radius * n0[0], y0, cz + radius * n0[2]), (cx + radius * n1[0], y0, cz + radius * n1[2]),
             (cx + radius * n1[0], y1, cz + radius * n1[2]), (cx + radius * n0[0], y1, cz + radius * n0[2])]
        # seen from outside, u grows to the viewer's right along the angle
        uv = [(u0, y0 / repeat), (u1, y0 / repeat), (u1, y1 / repeat), (u0, y1 / repeat)]
        mesh.quad(p, uv, [n0, n1, n1, n0])


def build():
    objects = []

    def new(name, material):
        m = ObjectMesh(name, material)
        objects.append(m)
        return m

    # Floor: texture covers 4 m.
    floor = new("floor", "floor")
    face_grid(floor, (-HALF_X, 0.0, -HALF_Z), (1, 0, 0), (0, 0, 1), 2 * HALF_X, 2 * HALF_Z,
              (0, 1, 0), lambda q: (q[0] / 4.0, q[2] / 4.0))

    # Perimeter walls, 1 m thick; tops are covered by the metal coping.
    walls = new("walls", "wall")
    X, Z, T, H = HALF_X, HALF_Z, WALL_T, WALL_H
    sides = ("+x", "-x", "+z", "-z")
    box(walls, (-X - T, 0, Z), (X + T, H, Z + T), faces=sides, repeat=4.0, cell=CELL)
    box(walls, (-X - T, 0, -Z - T), (X + T, H, -Z), faces=sides, repeat=4.0, cell=CELL)
    box(walls, (X, 0, -Z), (X + T, H, Z), faces=("+x", "-x"), repeat=4.0, cell=CELL)
    box(walls, (-X - T, 0, -Z), (-X, H, Z), faces=("+x", "-x"), repeat=4.0, cell=CELL)

    coping = new("wall_coping", "metal")
    o, ch = 0.15, 0.25
    all_faces = ("+x", "-x", "+z", "-z", "+y", "-y")
    box(coping, (-X - T - o, H, Z - o), (X + T + o, H + ch, Z + T + o), faces=all_faces,
        repeat=2.0, cell=CELL)
    box(coping, (-X - T - o, H, -Z - T - o), (X + T + o, H + ch, -Z + o), faces=all_faces,
        repeat=2.0, cell=CELL)
    box(coping, (X - o, H, -Z + o), (X + T + o, H + ch, Z - o), faces=("+x", "-x", "+y", "-y"),
        repeat=2.0, cell=CELL)
    box(coping, (-X - T - o, H, -Z + o), (-X + o, H + ch, Z - o), faces=("+x", "-x", "+y", "-y"),
        repeat=2.0, cell=CELL)

    # Concrete buttresses on the inner faces, every 12 m, and corner towers.
    buttresses = new("buttresses", "concrete")
    bw, bd, bh = 1.6, 0.8, 7.8
    for i in range(-5, 6):
        x = i * 12.0
        box(buttresses, (x - bw / 2, 0, Z - bd), (x + bw / 2, bh, Z), faces=("+x", "-x", "-z", "+y"),
            repeat=4.0)
        box(buttresses, (x - bw / 2, 0, -Z), (x + bw / 2, bh, -Z + bd), faces=("+x", "-x", "+z", "+y"),
            repeat=4.0)
    for i in (-2, -1, 0, 1, 2):
        z = i * 12.0
        box(buttresses, (X - bd, 0, z - bw / 2), (X, bh, z + bw / 2), faces=("-x", "+z", "-z", "+y"),
            repeat=4.0)
        box(buttresses, (-X, 0, z - bw / 2), (-X + bd, bh, z + bw / 2), faces=("+x", "+z", "-z", "+y"),
            repeat=4.0)
    towers = new("towers", "concrete")
    tw = 4.4  # stands 0.5 m proud of the walls' outer faces, so no face coincides
    for sx in (-1, 1):
        for sz in (-1, 1):
            cx, cz = sx * (X + T + 0.5 - tw / 2), sz * (Z + T + 0.5 - tw / 2)
            box(towers, (cx - tw / 2, 0, cz - tw / 2), (cx + tw / 2, 10.0, cz + tw / 2),
                faces=("+x", "-x", "+z", "-z", "+y"), repeat=4.0, cell=CELL)

    # Two rows of pillars either side of the light's path.
    shafts = new("pillars", "concrete")
    bases = new("pillar_blocks", "metal")
    for row in (-14.0, 14.0):
        for i in range(8):
            x = -56.0 + 16.0 * i
            cylinder(shafts, x, row, 0.7, 0.5, 7.4, segments=16)
            box(bases, (x - 1.0, 0.0, row - 1.0), (x + 1.0, 0.5, row + 1.0), repeat=2.0)
            box(bases, (x - 1.1, 7.4, row - 1.1), (x + 1.1, 8.0, row + 1.1), faces=all_faces,
                repeat=2.0)

    # Low metal cover walls.
    cover = new("cover", "metal")
    for cx, cz, length, yaw in ((-30.0, 7.0, 6.0, 0.0), (30.0, -7.0, 6.0, 0.0),
                                (-46.0, -8.0, 5.0, 0.6), (46.0, 8.0, 5.0, -0.6),
                                (-12.0, -24.0, 8.0, 0.0), (12.0, 24.0, 8.0, 0.0),
                                (-62.0, 22.0, 6.0, 1.5708), (62.0, -22.0, 6.0, 1.5708)):
        box(cover, (cx - length / 2, 0.0, cz - 0.3), (cx + length / 2, 1.2, cz + 0.3), yaw=yaw,
            repeat=2.0)

    # Crates: (x, z, size, yaw in degrees, stacked size or 0).
    crates = new("crates", "crate")
    layout = (
        (-2.6, 9.0, 1.5, 0, 1.0), (-0.7, 9.3, 1.25, 12, 0), (2.8, 11.0, 1.5, -15, 0),
        (1.0, 12.8, 1.0, 30, 0), (-3.0, 11.2, 1.0, 40, 0),
        (-9.0, -8.0, 1.5, 5, 1.25), (-7.2, -8.4, 1.25, -10, 0), (-8.5, -10.2, 1.0, 20, 0),
        (18.0, 6.0, 1.5, 0, 1.5), (19.8, 6.0, 1.5, 0, 0), (18.9, 7.9, 1.25, 35, 0),
        (-22.0, 12.0, 1.25, 15, 0), (-20.5, 11.0, 1.0, -25, 0),
        (34.0, 20.0, 1.5, 0, 1.0), (35.8, 20.4, 1.5, 8, 0), (34.8, 22.2, 1.25, -20, 0),
        (-36.0, -20.0, 1.5, 45, 1.25), (-38.0, -21.5, 1.0, 10, 0),
        (50.0, -18.0, 1.5, 0, 1.0), (48.2, -18.3, 1.25, -5, 0),
        (-52.0, 18.0, 1.5, -12, 1.5), (-50.2, 17.6, 1.0, 22, 0),
        (8.0, -20.0, 1.25, 18, 0), (9.6, -20.6, 1.0, -30, 0),
        (-64.0, -28.0, 1.5, 0, 1.25), (-62.2, -28.0, 1.5, 0, 0), (-63.1, -26.2, 1.25, 15, 0),
        (64.0, 28.0, 1.5, 0, 1.5), (62.2, 28.0, 1.25, -10, 0),
        (26.0, -27.0, 1.0, 25, 0), (-26.0, 27.0, 1.0, -25, 0),
    )
    for x, z, s, yaw, top in layout:
        r = math.radians(yaw)
        box(crates, (x - s / 2, 0.0, z - s / 2), (x + s / 2, s, z + s / 2), yaw=r)
        if top:
            r2 = r + math.radians(17.0)
            # with its underside: a turned crate overhangs the one below
            box(crates, (x - top / 2, s, z - top / 2), (x + top / 2, s + top, z + top / 2), yaw=r2,
                faces=("+x", "-x", "+z", "-z", "+y", "-y"))
    return objects


def fmt(v):
    s = "%.4f" % v
    s = s.rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def write(root, objects):
    folder = os.path.join(root, "models", "arena")
    os.makedirs(folder, exist_ok=True)
    pos_index, uv_index, n_index = {}, {}, {}
    pos_lines, uv_lines, n_lines, body = [], [], [], []

    def idx(table, lines, prefix, key):
        if key not in table:
            table[key] = len(table) + 1
            lines.append(prefix + " " + " ".join(key))
        return table[key]

    triangles = 0
    for obj in objects:
        body.append("o " + obj.name)
        body.append("usemtl " + obj.material)
        for tri in obj.triangles:
            corners = []
            for p, uv, n in tri:
                pi = idx(pos_index, pos_lines, "v", tuple(fmt(c * UNITS_PER_METRE) for c in p))
                ti = idx(uv_index, uv_lines, "vt", tuple(fmt(c) for c in uv))
                ni = idx(n_index, n_lines, "vn", tuple(fmt(c) for c in n))
                corners.append("%d/%d/%d" % (pi, ti, ni))
            body.append("f " + " ".join(corners))
            triangles += 1

    with open(os.path.join(folder, "arena.obj"), "w", newline="\n") as f:
        f.write("# Marrowfeld arena, generated by scripts/data/make_arena.py.\n")
        f.write("# Units: 20 per metre; floor at y = 0; %d triangles.\n" % triangles)
        f.write("mtllib arena.mtl\n")
        f.write("\n".join(pos_lines + uv_lines + n_lines + body))
        f.write("\n")

    with open(os.path.join(folder, "arena.mtl"), "w", newline="\n") as f:
        f.write("# Marrowfeld arena materials, generated by scripts/data/make_arena.py.\n")
        for name in MATERIALS:
            f.write("\nnewmtl %s\n" % name)
            f.write("Ka 0.1 0.1 0.1\nKd 1 1 1\nKs 0.5 0.5 0.5\nNs 10\nd 1\nillum 2\n")
            f.write("map_Kd textures/%s_diffuse.png\n" % name)
            f.write("map_Ks textures/%s_shine.png\n" % name)
            f.write("norm textures/%s_normal.png\n" % name)
    return triangles


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    triangles = write(root, build())
    print("arena: %d triangles" % triangles)


if __name__ == "__main__":
    main()
