#!/usr/bin/python3
"""Rebuilds the two panel photographs from the Blender scene in scene.py.

    /usr/bin/python3 tools/art/build.py                 # resources/Head.png and Rack.png
    /usr/bin/python3 tools/art/build.py --preview DIR   # also alignment previews in DIR

Needs Debian's blender (3.4, Cycles on the CPU), python3-numpy, python3-scipy and python3-pil.
The surface maps are generated first (textures.py), then each picture is rendered, given a
faint lens vignette and written as 8-bit RGB without alpha.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
import textures  # noqa: E402

PICTURES = {"head": ("Head.png", (2017, 780)), "rack": ("Rack.png", (2172, 724))}


def render(which, out, samples, percent, texture_dir, region=None):
    cmd = ["blender", "-b", "--factory-startup", "-P", os.path.join(HERE, "scene.py"), "--",
           which, out, str(samples), str(percent), texture_dir]
    if region:
        cmd.append(region)
    started = time.time()
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if proc.returncode != 0 or not os.path.exists(out):
        sys.stderr.write(proc.stdout[-4000:])
        raise SystemExit(f"blender failed on {which}")
    return time.time() - started


def vignette(img, strength):
    a = np.asarray(img).astype(np.float32)
    h, w = a.shape[:2]
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    # Centred slightly up and left, where the key light is.
    r = np.hypot((xx - 0.45 * w) / (0.75 * w), (yy - 0.4 * h) / (0.75 * w))
    a *= (1.0 - strength * np.clip(r, 0, 1) ** 2)[..., None]
    return Image.fromarray(np.clip(a + np.random.default_rng(3).uniform(0, 1, a.shape), 0, 255).astype(np.uint8))


def finish(raw, dest, size, strength):
    img = Image.open(raw).convert("RGB")
    if img.size != size:
        img = img.resize(size, Image.LANCZOS)
    img = vignette(img, strength)
    img.save(dest, optimize=True)
    return os.path.getsize(dest)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--samples", type=int, default=384)
    parser.add_argument("--percent", type=int, default=100)
    parser.add_argument("--out", default=os.path.join(ROOT, "resources"))
    parser.add_argument("--only", choices=sorted(PICTURES))
    parser.add_argument("--preview", help="folder for alignment previews")
    args = parser.parse_args()

    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="tarnveil-art-") as work:
        tex = os.path.join(work, "textures")
        textures.build(tex)
        for which, (name, size) in PICTURES.items():
            if args.only and which != args.only:
                continue
            raw = os.path.join(work, which + ".png")
            seconds = render(which, raw, args.samples, args.percent, tex)
            dest = os.path.join(args.out, name)
            nbytes = finish(raw, dest, size, 0.10 if which == "head" else 0.08)
            print(f"{name}: {size[0]} x {size[1]}, {nbytes / 1e6:.2f} MB, rendered in {seconds:.0f} s")
    if args.preview:
        import preview
        preview.build(args.out, args.preview)


if __name__ == "__main__":
    main()
