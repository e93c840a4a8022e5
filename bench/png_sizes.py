#!/usr/bin/env python3
"""png_sizes.py DIR: the PNG files in DIR together beside Pillow's default PNG of the same
pixels (Image.save(..., "PNG") with no options), per kind of picture and in all."""
import io
import os
import sys

from PIL import Image


def kind_of(name):
    if "sprite" in name:
        return "sprites"
    if name.startswith("scenes+"):
        return "scenes"
    return "pictures"


def main():
    directory = sys.argv[1]
    totals = {}
    for name in sorted(os.listdir(directory)):
        if not name.endswith(".png"):
            continue
        path = os.path.join(directory, name)
        with Image.open(path) as image:
            image.load()
            saved = io.BytesIO()
            image.save(saved, "PNG")
        ours, pillow, count = totals.get(kind_of(name), (0, 0, 0))
        totals[kind_of(name)] = (ours + os.path.getsize(path), pillow + saved.tell(), count + 1)
    all_ours = sum(t[0] for t in totals.values())
    all_pillow = sum(t[1] for t in totals.values())
    totals["all"] = (all_ours, all_pillow, sum(t[2] for t in totals.values()))
    for kind, (ours, pillow, count) in totals.items():
        print(f"{kind:<10} {count:4d} files  crxtools {ours / 2**20:8.2f} MiB  "
              f"Pillow {pillow / 2**20:8.2f} MiB  ratio {ours / pillow:.3f}")
    return 0 if all_ours <= all_pillow else 1


if __name__ == "__main__":
    sys.exit(main())
