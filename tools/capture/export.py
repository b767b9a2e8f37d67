"""Write a trained capture as a .nam container and its engine reference clips.

The file is a "SlimmableContainer" (version 0.7.0, 48 kHz) holding the 3-channel
model (max_value 0.5) and the 8-channel model (max_value 1.0). Each WaveNet's
config spells out every field of the layer-array form (23 activation objects,
gating "none", inactive FiLM blocks, slimmable null), which is what lets other
NAM players take their fast path for this layout. Weights are written as the
exact decimal value of each float32 (Python's shortest repr of the widened
double), so the engine reads back bit-identical weights.

Metadata: each submodel carries its own loudness and gain (metrics.py); the
container's top level repeats the 8-channel model's values, because a player
reads loudness from the top level only. "training" holds the held-out ESR of
each submodel against the rig, and "provenance" says where the capture came from.

Reference clips (for tests/capture): a few thousand samples of held-out input,
and each submodel's output for it computed by torch in float32 from zero history,
as little-endian float64.
"""

import datetime
import json

import numpy as np
import torch

import metrics
import wavenet as W

VERSION = "0.7.0"
RATE = 48000
FILM = {"active": False, "shift": True, "groups": 1}
FILM_KEYS = ("conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film",
             "activation_pre_film", "activation_post_film", "layer1x1_post_film", "head1x1_post_film")


def layer_array(channels):
    n = len(W.DILATIONS)
    layer = {
        "input_size": 1,
        "condition_size": 1,
        "head": {"out_channels": 1, "kernel_size": W.HEAD_KERNEL, "bias": True},
        "channels": channels,
        "kernel_sizes": list(W.KERNEL_SIZES),
        "dilations": list(W.DILATIONS),
        "activation": [{"type": "LeakyReLU", "negative_slope": W.SLOPE} for _ in range(n)],
        "bottleneck": channels,
        "head1x1": {"active": False, "out_channels": 1, "groups": 1},
        "layer1x1": {"active": True, "groups": 1},
        "groups_input": 1,
        "groups_input_mixin": 1,
    }
    for k in FILM_KEYS:
        layer[k] = dict(FILM)
    layer["gating_mode"] = ["none"] * n
    layer["secondary_activation"] = [None] * n
    layer["slimmable"] = None
    return layer


def model_from_weights(channels, weights):
    m = W.WaveNet(channels)
    m.load_flat(weights)
    m.eval()
    return m


def device(model):
    return lambda x: W.run_from_rest(model, x)


def date_now():
    d = datetime.datetime.now()
    return {"year": d.year, "month": d.month, "day": d.day, "hour": d.hour, "minute": d.minute, "second": d.second}


def wavenet_object(channels, weights, meta):
    weights = np.asarray(weights, np.float32)
    assert len(weights) == W.weight_count(channels)
    return {
        "version": VERSION,
        "metadata": meta,
        "architecture": "WaveNet",
        "config": {"layers": [layer_array(channels)], "head": None, "head_scale": float(weights[-1])},
        "weights": [float(v) for v in weights],
        "sample_rate": RATE,
    }


def container(name, small, large, provenance, date=None):
    """small/large: dicts with channels, weights, esr (held-out), steps, seconds, threads."""
    date = date or date_now()
    subs = []
    metas = []
    for m in (small, large):
        model = model_from_weights(m["channels"], m["weights"])
        meta = {"date": date, "loudness": metrics.loudness(device(model)), "gain": metrics.gain(device(model))}
        metas.append(meta)
        subs.append(wavenet_object(m["channels"], m["weights"], meta))
    training = {
        f"{m['channels']}_channels": {"validation_esr": m["esr"], "steps": m["steps"],
                                      "seconds": round(m["seconds"], 1), "threads": m["threads"]}
        for m in (small, large)
    }
    top = {
        "name": name,
        "loudness": metas[1]["loudness"],
        "gain": metas[1]["gain"],
        "date": date,
        "training": training,
        "provenance": provenance,
    }
    return {
        "version": VERSION,
        "architecture": "SlimmableContainer",
        "config": {"submodels": [{"max_value": 0.5, "model": subs[0]}, {"max_value": 1.0, "model": subs[1]}]},
        "weights": [],
        "sample_rate": RATE,
        "metadata": top,
    }


def write_nam(path, obj):
    text = json.dumps(obj, separators=(",", ":"), allow_nan=False)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text + "\n")
    return len(text) + 1


def reference_clip(valid_in, length=4096):
    """The loudest `length`-sample stretch of the first held-out take (hop 1024)."""
    x = np.asarray(valid_in, np.float64)
    best, where = -1.0, 0
    for i in range(0, len(x) - length, 1024):
        e = float(np.sum(x[i:i + length] ** 2))
        if e > best:
            best, where = e, i
    return x[where:where + length].astype(np.float32).astype(np.float64)


def write_f64(path, x):
    np.asarray(x, "<f8").tofile(path)
