"""The capture session: play the synthetic guitar into each rig and record it.

Training audio: eight independent 30 s takes (seeds 1-8, 240 s in all).
Held-out audio: two 15 s takes with their own seeds (101, 102), never trained
on; the trainer only uses them to pick its best checkpoint and to report ESR.
Every take starts from rest, both in the rig and (through zero padding) in the
model. Each rig's output level is set so that its loudness is RIG_LOUDNESS.
"""

import numpy as np

import guitar
import metrics
import rigs

TRAIN_SEEDS = tuple(range(1, 9))
TRAIN_SECONDS = 30.0
VALID_SEEDS = (101, 102)
VALID_SECONDS = 15.0
RIG_LOUDNESS = -16.5


def calibrated(rig):
    raw = metrics.loudness(rig.with_level(1.0).render)
    return rig.with_level(10 ** ((RIG_LOUDNESS - raw) / 20))


def takes(seeds, seconds):
    return [guitar.performance(seconds, s).astype(np.float32) for s in seeds]


def session(rig_key):
    """Returns dict with train/valid inputs and targets (lists of float32 arrays) and the rig level."""
    rig = calibrated(rigs.RIGS[rig_key])
    train_in = takes(TRAIN_SEEDS, TRAIN_SECONDS)
    valid_in = takes(VALID_SEEDS, VALID_SECONDS)
    return {
        "train_in": train_in,
        "train_out": [rig.render(x).astype(np.float32) for x in train_in],
        "valid_in": valid_in,
        "valid_out": [rig.render(x).astype(np.float32) for x in valid_in],
        "level": rig.level,
    }


def save(path, s):
    arrays = {f"{k}{i}": a for k in ("train_in", "train_out", "valid_in", "valid_out") for i, a in enumerate(s[k])}
    np.savez(path, level=s["level"], **arrays)


def load(path):
    z = np.load(path)
    out = {"level": float(z["level"])}
    for k in ("train_in", "train_out", "valid_in", "valid_out"):
        out[k] = [z[f"{k}{i}"] for i in range(sum(1 for n in z.files if n.startswith(k)))]
    return out
