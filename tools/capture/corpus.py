"""The second-generation capture session: three sources of DI through each rig.

Sources (each split into training, validation and held-out parts with their own seeds):
- synth: the synthetic guitar of guitar.py (data.py's takes: 8 x 30 s training with
  seeds 1-8; 2 x 15 s held-out with seeds 101-102, the takes the first captures
  were judged on, so the two generations compare on the same audio).
- riffs: sampled guitars from fluidsynth playing MIDI riffs (riffs.py): every class
  on every program. Training: seeds 1-4, about 7 s each, each at its own DI peak
  drawn uniformly in dB from -20 to +7 dBFS. Validation (the trainer's checkpoint
  choice): seeds 500+, one peak per riff from -18..+6. Held-out (the report only):
  seeds 1000+, about 5 s each, every riff at DI peaks -18, -12, -6, 0 and +6 dBFS.
- tones: 60 s of steady sines, two-tones and log sweeps at -40..+6 dBFS (tones.py)
  for the plain loss, and a bank of 384 steady bin-exact sines (200 Hz - 8 kHz,
  -40..+6 dBFS) for the aliasing term, each rendered with 0.3 s of lead-in so the
  rig has settled.
Every render starts the rig from rest. Cached per rig in the work folder.
"""

import json
import os
from multiprocessing import Pool

import numpy as np

import data
import guitar
import rigs
import riffs
import tones
import wavenet as W

HELDOUT_LEVELS = (-18.0, -12.0, -6.0, 0.0, 6.0)
TRAIN_RIFF_SEEDS = (1, 2, 3, 4)
TRAIN_RIFF_SECONDS = 6.0
VALID_RIFF_SEED = 500
HELDOUT_RIFF_SEED = 1000
HELDOUT_RIFF_SECONDS = 4.0
VALID_RIFF_SECONDS = 3.0
TONE_SECONDS = 60.0
SINE_COUNT = 384
SINE_LEAD_IN = 14400
SEGMENT = 8192
SINE_LENGTH = W.RECEPTIVE_FIELD - 1 + SEGMENT


def _rig(key):
    return data.calibrated(rigs.RIGS[key])


def _riff_list(seed0, seconds, per_riff_levels):
    """[(class, program, seed, level dB)] for every class x program; per_riff_levels(i) gives the levels."""
    out = []
    i = 0
    for kind in riffs.CLASSES:
        for prog in riffs.PROGRAMS:
            for lv in per_riff_levels(i):
                out.append((kind, prog, seed0 + i, lv))
            i += 1
    return out


def _job(args):
    key, part, params = args
    os.environ.setdefault("OMP_NUM_THREADS", "1")
    rig = _rig(key)
    if part == "synth":
        x = guitar.performance(params["seconds"], params["seed"]).astype(np.float32)
        return key, part, params, x, rig.render(x).astype(np.float32)
    if part == "riff":
        x = riffs.riff(params["kind"], params["program"], params["seconds"], params["seed"])
        xs = [(10 ** (lv / 20) * x).astype(np.float32) for lv in params["levels"]]
        return key, part, params, xs, [rig.render(v).astype(np.float32) for v in xs]
    if part == "tones":
        x = tones.tone_take(TONE_SECONDS, params["seed"]).astype(np.float32)
        return key, part, params, x, rig.render(x).astype(np.float32)
    if part == "sines":
        xs, ks = tones.sine_bank(params["count"], params["seed"], SINE_LENGTH, SINE_LEAD_IN)
        ys = [rig.render(x)[-SINE_LENGTH:] for x in xs]
        return key, part, params, (xs[:, -SINE_LENGTH:].astype(np.float32), ks), np.array(ys, np.float32)
    raise ValueError(part)


def jobs_for(key):
    jobs = []
    for s in data.TRAIN_SEEDS:
        jobs.append((key, "synth", {"split": "train", "seed": s, "seconds": data.TRAIN_SECONDS}))
    for s in data.VALID_SEEDS:
        jobs.append((key, "synth", {"split": "heldout", "seed": s, "seconds": data.VALID_SECONDS}))
    rng = np.random.default_rng(77)
    for split, seeds, seconds, levels in (
            ("train", TRAIN_RIFF_SEEDS, TRAIN_RIFF_SECONDS, None),
            ("valid", (VALID_RIFF_SEED,), VALID_RIFF_SECONDS, "cycle"),
            ("heldout", (HELDOUT_RIFF_SEED,), HELDOUT_RIFF_SECONDS, "all")):
        i = 0
        for seed in seeds:
            for kind in riffs.CLASSES:
                for prog in riffs.PROGRAMS:
                    if levels is None:
                        lv = [float(rng.uniform(-20, 7))]
                    elif levels == "cycle":
                        lv = [HELDOUT_LEVELS[i % len(HELDOUT_LEVELS)]]
                    else:
                        lv = list(HELDOUT_LEVELS)
                    jobs.append((key, "riff", {"split": split, "kind": kind, "program": prog,
                                               "seed": seed * 100 + i, "seconds": seconds, "levels": lv}))
                    i += 1
    jobs.append((key, "tones", {"split": "train", "seed": 31}))
    for j in range(4):
        jobs.append((key, "sines", {"split": "train", "seed": 40 + j, "count": SINE_COUNT // 4}))
    return jobs


def build(work, keys, processes=8):
    """Renders every missing session (one .npz per rig); returns their paths."""
    todo = [k for k in keys if not os.path.exists(path(work, k))]
    results = {k: [] for k in todo}
    if todo:
        jobs = [j for k in todo for j in jobs_for(k)]
        with Pool(processes) as pool:
            for r in pool.imap_unordered(_job, jobs):
                results[r[0]].append(r)
                print(f"{r[0]} {r[1]} {r[2].get('kind', '')} {r[2]['split']} done", flush=True)
    for k in todo:
        save(path(work, k), results[k])
    return [path(work, k) for k in keys]


def path(work, key):
    return os.path.join(work, f"{key}.gen2.npz")


def save(p, results):
    arrays = {}
    index = []
    n = 0
    for _, part, params, x, y in sorted(results, key=lambda r: json.dumps(r[2], sort_keys=True) + r[1]):
        if part == "sines":
            xs, ks = x
            arrays[f"a{n}"] = xs
            arrays[f"b{n}"] = y
            arrays[f"k{n}"] = ks
            index.append({"part": part, "id": n, **params})
            n += 1
            continue
        xs = x if isinstance(x, list) else [x]
        ys = y if isinstance(y, list) else [y]
        levels = params.get("levels", [None] * len(xs))
        for xi, yi, lv in zip(xs, ys, levels):
            arrays[f"a{n}"] = xi
            arrays[f"b{n}"] = yi
            entry = {"part": part, "id": n, **{k: v for k, v in params.items() if k != "levels"}}
            if lv is not None:
                entry["level"] = lv
            index.append(entry)
            n += 1
    tmp = p + ".tmp.npz"
    np.savez(tmp, index=json.dumps(index), **arrays)
    os.replace(tmp, p)


def load(p):
    """Returns a list of entries: dict(part, split, ..., x, y[, k])."""
    z = np.load(p)
    out = []
    for e in json.loads(str(z["index"])):
        e = dict(e)
        e["x"] = z[f"a{e['id']}"]
        e["y"] = z[f"b{e['id']}"]
        if e["part"] == "sines":
            e["k"] = z[f"k{e['id']}"]
        out.append(e)
    return out


if __name__ == "__main__":
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "runs"))
    ap.add_argument("--processes", type=int, default=8)
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    print(build(a.work, ("high", "modern"), a.processes))
