#!/usr/bin/env python3
"""Prints what Pillow reads from an image: "width height mode", then its RGB bytes in hex."""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as image:
    image.load()
    print(image.width, image.height, image.mode)
    print(image.convert("RGB").tobytes().hex())
