#!/usr/bin/env python3
"""Writes a model fuzz input from an OBJ file and its material file: every
object of the OBJ with only its first few faces (and the vertices they use,
renumbered), the material file named "model.mtl", then a line "#mtl" and the
material text. Small inputs keep each run of the target short.

usage: model_seed.py <obj> <mtl> <faces per object>"""
import sys


def main():
    obj_path, mtl_path, per_object = sys.argv[1], sys.argv[2], int(sys.argv[3])
    pools = {"v": [], "vt": [], "vn": []}
    objects = []  # [header lines, faces]
    for line in open(obj_path, encoding="utf-8"):
        words = line.split()
        if not words:
            continue
        if words[0] in pools:
            pools[words[0]].append(line.rstrip("\n"))
        elif words[0] in ("o", "g"):
            objects.append([[line.rstrip("\n")], []])
        elif words[0] == "usemtl":
            if not objects:
                objects.append([[], []])
            objects[-1][0].append(line.rstrip("\n"))
        elif words[0] == "f" and objects and len(objects[-1][1]) < per_object:
            objects[-1][1].append(words[1:])

    used = {"v": {}, "vt": {}, "vn": {}}
    out = []

    def index(kind, written):
        number = int(written)
        original = number - 1 if number > 0 else len(pools[kind]) + number
        if original not in used[kind]:
            used[kind][original] = len(used[kind]) + 1
        return str(used[kind][original])

    for header, faces in objects:
        out.extend(header)
        for corners in faces:
            renumbered = []
            for corner in corners:
                parts = corner.split("/")
                kinds = ("v", "vt", "vn")
                renumbered.append("/".join(
                    index(kinds[i], part) if part else "" for i, part in enumerate(parts)))
            out.append("f " + " ".join(renumbered))

    lines = ["mtllib model.mtl"]
    for kind in ("v", "vt", "vn"):
        for original, _ in sorted(used[kind].items(), key=lambda item: item[1]):
            lines.append(pools[kind][original])
    sys.stdout.write("\n".join(lines + out) + "\n#mtl\n")
    sys.stdout.write(open(mtl_path, encoding="utf-8").read())


main()
