#!/usr/bin/python3
"""Small copies of two editor renders for the documentation.

    TARNVEIL_SNAPSHOT_DIR=/tmp/snap build/tests/tarnveil_tests --gtest_filter='EditorSnapshots.*'
    /usr/bin/python3 tools/art/docs_images.py /tmp/snap docs

The renders are the editor's own, drawn headlessly over the embedded photographs.
"""

import os
import sys

from PIL import Image

PICKS = {"editor-page1-cabinet.png": "editor.png", "editor-power-off.png": "editor-bypass.png"}
WIDTH = 900


def main(src, dest):
    os.makedirs(dest, exist_ok=True)
    for name, out in PICKS.items():
        img = Image.open(os.path.join(src, name)).convert("RGB")
        img = img.resize((WIDTH, round(img.height * WIDTH / img.width)), Image.LANCZOS)
        # A 256-colour palette with dithering keeps them small without visible banding.
        img = img.quantize(256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.FLOYDSTEINBERG)
        path = os.path.join(dest, out)
        img.save(path, optimize=True)
        print(f"{path}: {img.width} x {img.height}, {os.path.getsize(path) // 1024} KiB")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
