"""Small image toolkit for the game's generated data: a PNG writer (zlib only)
and tileable value noise. Pure standard library, deterministic for a seed."""

import math
import random
import struct
import zlib


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def _paeth_row(row, prev, bpp):
    out = bytearray(len(row))
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        p = a + b - c
        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        if pa <= pb and pa <= pc:
            pred = a
        elif pb <= pc:
            pred = b
        else:
            pred = c
        out[i] = (x - pred) & 0xFF
    return out


def write_png(path, width, height, channels, pixels):
    """Writes 8-bit pixels (a flat sequence of width*height*channels ints, rows
    top to bottom) as grey (1), grey+alpha (2), RGB (3) or RGBA (4)."""
    colour_type = {1: 0, 2: 4, 3: 2, 4: 6}[channels]
    stride = width * channels
    data = bytes(bytearray(max(0, min(255, int(v))) for v in pixels))
    assert len(data) == stride * height
    raw = bytearray()
    prev = bytes(stride)
    for y in range(height):
        row = data[y * stride:(y + 1) * stride]
        if not any(row) and not any(prev):
            raw += b"\x00" + row
        else:
            raw += b"\x04" + _paeth_row(row, prev, channels)
        prev = row
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)))
        f.write(_chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(_chunk(b"IEND", b""))


def value_noise(size, cells, seed, cells_y=None):
    """Tileable smooth noise in [0, 1] on a size x size grid with cells x cells_y
    lattice cells (cells_y defaults to cells); returns a flat list, rows top to
    bottom."""
    cells_y = cells if cells_y is None else cells_y
    rng = random.Random(seed)
    lattice = [[rng.random() for _ in range(cells)] for _ in range(cells_y)]
    xs = []
    for x in range(size):
        fx = x * cells / size
        ix = int(fx)
        t = fx - ix
        xs.append((ix % cells, (ix + 1) % cells, t * t * (3 - 2 * t)))
    out = []
    for y in range(size):
        fy = y * cells_y / size
        iy = int(fy)
        t = fy - iy
        ty = t * t * (3 - 2 * t)
        r0 = lattice[iy % cells_y]
        r1 = lattice[(iy + 1) % cells_y]
        for x0, x1, tx in xs:
            a = r0[x0] + (r0[x1] - r0[x0]) * tx
            b = r1[x0] + (r1[x1] - r1[x0]) * tx
            out.append(a + (b - a) * ty)
    return out


def fbm(size, base_cells, octaves, seed, gain=0.5):
    """Sum of noise octaves, each twice as fine, normalised to [0, 1]."""
    total = [0.0] * (size * size)
    amp, norm, cells = 1.0, 0.0, base_cells
    for o in range(octaves):
        layer = value_noise(size, min(cells, size), seed * 131 + o)
        total = [t + amp * v for t, v in zip(total, layer)]
        norm += amp
        amp *= gain
        cells *= 2
    return [t / norm for t in total]


def normal_map(height, size, strength):
    """Tangent-space normal map (RGB list) from a tileable height field: x to
    the right, y down the image (the direction of increasing v as the engine
    samples it), z out of the surface."""
    out = []
    for y in range(size):
        up = (y - 1) % size * size
        row = y * size
        down = (y + 1) % size * size
        for x in range(size):
            l = height[row + (x - 1) % size]
            r = height[row + (x + 1) % size]
            u = height[up + x]
            d = height[down + x]
            nx = -(r - l) * 0.5 * strength
            ny = -(d - u) * 0.5 * strength
            inv = 1.0 / math.sqrt(nx * nx + ny * ny + 1.0)
            out += [(nx * inv * 0.5 + 0.5) * 255 + 0.5, (ny * inv * 0.5 + 0.5) * 255 + 0.5,
                    (inv * 0.5 + 0.5) * 255 + 0.5]
    return out
