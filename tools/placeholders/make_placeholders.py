#!/usr/bin/env python3
"""Writes stand-in resources so the program builds and its loaders run before the real
captures, cabinets and photographs exist. Each file has the exact format of the real one:

  Head.png, Rack.png   RGB PNGs of 2017 x 780 and 2172 x 724 pixels (flat grey panels)
  high.nam, modern.nam SlimmableContainer files of the two-width WaveNet layout (random weights)
  cab0..2.fir          2048 little-endian float32 taps with unity low-frequency gain

Run: /usr/bin/python3 tools/placeholders/make_placeholders.py [--only png,nam,fir] [OUTDIR]
"""
import argparse
import json
import os
import struct
import zlib

import numpy as np

KERNELS = [6] * 14 + [15] * 2 + [6] * 7
DILATIONS = [1, 3, 7, 17, 41, 101, 239, 1, 3, 7, 17, 41, 101, 239, 1, 13, 1, 3, 7, 17, 41, 101, 239]


def write_png(path, width, height, rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def film():
    return {"active": False, "shift": True, "groups": 1}


def wavenet_config(channels):
    layer_array = {
        "input_size": 1, "condition_size": 1,
        "head": {"out_channels": 1, "kernel_size": 16, "bias": True},
        "channels": channels, "kernel_sizes": KERNELS, "dilations": DILATIONS,
        "activation": [{"type": "LeakyReLU", "negative_slope": 0.01} for _ in KERNELS],
        "bottleneck": channels,
        "head1x1": {"active": False, "out_channels": 1, "groups": 1},
        "layer1x1": {"active": True, "groups": 1},
        "groups_input": 1, "groups_input_mixin": 1,
        "conv_pre_film": film(), "conv_post_film": film(), "input_mixin_pre_film": film(),
        "input_mixin_post_film": film(), "activation_pre_film": film(), "activation_post_film": film(),
        "layer1x1_post_film": film(), "head1x1_post_film": film(),
        "gating_mode": ["none" for _ in KERNELS], "secondary_activation": [None for _ in KERNELS],
        "slimmable": None,
    }
    return {"layers": [layer_array], "head": None, "head_scale": 0.02}


def weight_count(c):
    per_layer = sum(c * c * k + c + c + c * c + c for k in KERNELS)
    return c + per_layer + c * 16 + 1 + 1


def submodel(channels, rng, name):
    n = weight_count(channels)
    weights = (rng.standard_normal(n) * 0.25 / np.sqrt(channels)).astype(np.float32)
    weights[-1] = 0.02
    return {
        "version": "0.7.0", "architecture": "WaveNet", "config": wavenet_config(channels),
        "weights": [float(w) for w in weights], "sample_rate": 48000,
        "metadata": {"name": name, "loudness": -18.0, "provenance": "placeholder, random weights"},
    }


def write_model(path, name, seed):
    rng = np.random.default_rng(seed)
    doc = {
        "version": "0.7.0", "architecture": "SlimmableContainer",
        "config": {"submodels": [
            {"max_value": 0.5, "model": submodel(3, rng, name)},
            {"max_value": 1, "model": submodel(8, rng, name)},
        ]},
        "weights": [], "sample_rate": 48000,
        "metadata": {"name": name, "loudness": -18.0, "provenance": "placeholder, random weights"},
    }
    with open(path, "w") as f:
        json.dump(doc, f, separators=(",", ":"))


def write_fir(path, decay):
    n = np.arange(2048)
    taps = np.exp(-n / decay).astype(np.float64)
    taps[-1] = 0.0
    taps /= taps.sum()
    taps[0] += 1.0 - taps.sum()
    with open(path, "wb") as f:
        f.write(taps.astype("<f4").tobytes())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("outdir", nargs="?", default=os.path.join(os.path.dirname(__file__), "..", "..", "resources"))
    parser.add_argument("--only", default="png,nam,fir")
    args = parser.parse_args()
    kinds = set(args.only.split(","))
    os.makedirs(args.outdir, exist_ok=True)
    if "png" in kinds:
        write_png(os.path.join(args.outdir, "Head.png"), 2017, 780, (150, 150, 146))
        write_png(os.path.join(args.outdir, "Rack.png"), 2172, 724, (176, 176, 172))
    if "nam" in kinds:
        write_model(os.path.join(args.outdir, "high.nam"), "High Gain", 1)
        write_model(os.path.join(args.outdir, "modern.nam"), "Modern Metal", 2)
    if "fir" in kinds:
        for k, decay in enumerate((0.6, 0.8, 0.7)):
            write_fir(os.path.join(args.outdir, f"cab{k}.fir"), decay)


if __name__ == "__main__":
    main()
