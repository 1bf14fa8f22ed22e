#!/usr/bin/env python3
"""Writes a binary FBX file from Assimp's binary FBX export, in the framing
Assimp's reader takes: Assimp 5.2's exporter leaves out the null record that
must close each nested list, and its own reader refuses the file without
them. The records are written again with those null records, with the
record words of `version` (7400 and earlier: 32-bit, 7500 and later: 64-bit)
and, with --zlib, every array zlib-encoded. Real files come in all these
forms: seeds of each lead the fuzzer into each reading path.

usage: fbx_seed.py <exported.fbx> <version> [--zlib] > <seed.fbx>"""
import struct
import sys
import zlib

FIXED = {b"Y": 2, b"C": 1, b"I": 4, b"F": 4, b"D": 8, b"L": 8}
ARRAYS = b"fdlib"


def properties_of(data, count, compress):
    """The property list again, its arrays zlib-encoded when `compress`."""
    out, at = bytearray(), 0
    for _ in range(count):
        kind = data[at:at + 1]
        if kind in FIXED:
            size = 1 + FIXED[kind]
            out += data[at:at + size]
        elif kind in (b"S", b"R"):
            size = 5 + struct.unpack_from("<I", data, at + 1)[0]
            out += data[at:at + size]
        elif kind in ARRAYS:
            length, encoding, stored = struct.unpack_from("<III", data, at + 1)
            size = 13 + stored
            values = data[at + 13:at + size]
            if compress and encoding == 0:
                values, encoding = zlib.compress(values, 9), 1
            out += kind + struct.pack("<III", length, encoding, len(values)) + values
        else:
            sys.exit("unknown property type %r" % kind)
        at += size
    return bytes(out)


def main():
    source, version = sys.argv[1], int(sys.argv[2])
    compress = "--zlib" in sys.argv[3:]
    data = open(source, "rb").read()
    wide_in = struct.unpack_from("<I", data, 23)[0] >= 7500
    word_in = "<QQQ" if wide_in else "<III"
    word_out = "<QQQ" if version >= 7500 else "<III"
    null_in = struct.calcsize(word_in) + 1
    null_out = bytes(struct.calcsize(word_out) + 1)
    out = bytearray(data[:23] + struct.pack("<I", version))

    def copy(at, end):
        """Copies the records from `at` up to `end` or a null record."""
        while at + null_in <= end:
            record_end, count, length = struct.unpack_from(word_in, data, at)
            if record_end == 0:
                return at + null_in
            name_at = at + struct.calcsize(word_in)
            name = data[name_at + 1:name_at + 1 + data[name_at]]
            properties_at = name_at + 1 + len(name)
            properties = properties_of(data[properties_at:properties_at + length], count, compress)
            if name == b"FBXVersion":
                properties = b"I" + struct.pack("<i", version)
            start = len(out)
            out.extend(struct.pack(word_out, 0, count, len(properties)))
            out.extend(bytes([len(name)]) + name + properties)
            if properties_at + length < record_end:
                copy(properties_at + length, record_end)
                out.extend(null_out)
            struct.pack_into(word_out, out, start, len(out), count, len(properties))
            at = record_end
        return at

    stop = copy(27, len(data))
    out.extend(null_out)
    out.extend(data[stop:])  # the footer
    sys.stdout.buffer.write(out)


main()
