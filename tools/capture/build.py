"""Rebuild both shipped captures from nothing but this folder.

    /usr/bin/python3 tools/capture/build.py --minutes 30

1. Records the capture sessions (synthetic guitar through each rig; cached in
   the work folder, so a second run skips this).
2. Trains the four models (3 and 8 channels for each rig), `--jobs` at a time,
   `--threads` each, `--minutes` of wall time per model (or `--steps`), then
   polishes each for `--polish-minutes`: a second run that starts from the best
   weights of the first at a lower learning rate (5e-4 decaying to 1e-4).
3. Exports resources/high.nam and resources/modern.nam, and the engine
   reference clips in tests/capture/data/ that tests/capture checks against.
`--export-only` repeats step 3 from the trained checkpoints.

Second generation (`--finetune-minutes M`): records corpus.py's three-source
sessions (synthetic guitar, sampled guitars playing MIDI riffs, test tones),
fine-tunes the four models of the shipped files side by side (finetune.py,
`--threads` each) for M minutes of wall time, picks each model's checkpoint
(`choose`) and exports as in step 3. `--export-finetuned` repeats the export.
"""

import argparse
import json
import os
import subprocess
import sys
import time

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import corpus  # noqa: E402
import data  # noqa: E402
import export  # noqa: E402
import finetune  # noqa: E402
import metrics  # noqa: E402
import wavenet as W  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
CAPTURES = (("high", "High Gain"), ("modern", "Modern Metal"))
PROVENANCE = ("captured from the TARNVEIL reference rig '{name}' (tools/capture/rigs.py): synthetic DI guitar "
              "through the simulated amplifier and cabinet, learned by tools/capture/train.py")
PROVENANCE_FT = ("captured from the TARNVEIL reference rig '{name}' (tools/capture/rigs.py): synthetic DI guitar, "
                 "sampled guitars (fluidsynth, FluidR3_GM) playing MIDI riffs and test tones through the simulated "
                 "amplifier and cabinet, learned by tools/capture/train.py and fine-tuned by tools/capture/finetune.py")


def sessions(work):
    for key, _ in CAPTURES:
        path = os.path.join(work, f"{key}.npz")
        if not os.path.exists(path):
            print(f"recording the {key} session", flush=True)
            data.save(path, data.session(key))


def run_jobs(jobs, args):
    """jobs: (label, command) pairs, run `--jobs` at a time."""
    running = []
    env = dict(os.environ, OMP_WAIT_POLICY="PASSIVE")
    jobs = list(jobs)
    while jobs or running:
        while jobs and len(running) < args.jobs:
            out, cmd = jobs.pop(0)
            print("training", os.path.basename(out), flush=True)
            running.append(subprocess.Popen(cmd, stdout=open(out + ".out", "w"), stderr=subprocess.STDOUT, env=env))
        time.sleep(5)
        for p in list(running):
            if p.poll() is not None:
                running.remove(p)
                if p.returncode != 0:
                    raise SystemExit(f"training failed: {p.args}")


def train_all(work, args):
    """Phase 1 from scratch; phase 2 ("polish") continues each from its best weights at a low rate."""
    budget = ["--minutes", str(args.minutes)] if args.steps is None else ["--steps", str(args.steps)]
    models = [(key, ch) for key, _ in CAPTURES for ch in (8, 3)]
    script = os.path.join(HERE, "train.py")

    def command(key, ch, out, extra):
        return [sys.executable, script, "--session", os.path.join(work, f"{key}.npz"), "--channels", str(ch),
                "--threads", str(args.threads), "--out", out] + extra

    run_jobs([(os.path.join(work, f"{k}-{c}"), command(k, c, os.path.join(work, f"{k}-{c}"), budget))
              for k, c in models], args)
    if args.polish_minutes > 0:
        run_jobs([(os.path.join(work, f"{k}-{c}.polish"),
                   command(k, c, os.path.join(work, f"{k}-{c}.polish"),
                           ["--minutes", str(args.polish_minutes), "--lr", "5e-4",
                            "--init", os.path.join(work, f"{k}-{c}.npz")]))
                  for k, c in models], args)


def checkpoint(work, key, ch):
    """The exported weights: the polished ones when that phase ran; figures count both phases."""
    first = np.load(os.path.join(work, f"{key}-{ch}.npz"))
    polish_path = os.path.join(work, f"{key}-{ch}.polish.npz")
    last = np.load(polish_path) if os.path.exists(polish_path) else first
    steps = int(first["steps"]) + (int(last["steps"]) if last is not first else 0)
    seconds = float(first["seconds"]) + (float(last["seconds"]) if last is not first else 0.0)
    return {"channels": ch, "weights": last["weights"], "esr": float(last["esr"]), "steps": steps,
            "seconds": seconds, "threads": int(first["threads"])}


def export_all(work):
    clip_dir = os.path.join(ROOT, "tests", "capture", "data")
    os.makedirs(clip_dir, exist_ok=True)
    clip = None
    for key, name in CAPTURES:
        s = data.load(os.path.join(work, f"{key}.npz"))
        if clip is None:
            clip = export.reference_clip(s["valid_in"][0])
            export.write_f64(os.path.join(clip_dir, "clip.f64"), clip)
        small, large = checkpoint(work, key, 3), checkpoint(work, key, 8)
        obj = export.container(name, small, large, PROVENANCE.format(name=name))
        size = export.write_nam(os.path.join(ROOT, "resources", f"{key}.nam"), obj)
        for m in (small, large):
            model = export.model_from_weights(m["channels"], m["weights"])
            export.write_f64(os.path.join(clip_dir, f"{key}.{m['channels']}.f64"), W.run_from_reset(model, clip))
        top = obj["metadata"]
        print(f"{key}.nam: {size} bytes, loudness {top['loudness']:.3f} dB "
              f"(level {metrics.loudness_gain(top['loudness']):.3f}), gain {top['gain']:.3f}, "
              f"held-out ESR 3ch {small['esr']:.5f} ({small['steps']} steps), "
              f"8ch {large['esr']:.5f} ({large['steps']} steps)", flush=True)


def finetune_all(work, args):
    ft = os.path.join(work, "ft")
    os.makedirs(ft, exist_ok=True)
    corpus.build(work, [k for k, _ in CAPTURES])
    script = os.path.join(HERE, "finetune.py")
    jobs = []
    for key, _ in CAPTURES:
        for ch in (8, 3):
            out = os.path.join(ft, f"{key}-{ch}")
            jobs.append((out, [sys.executable, script, "--corpus", corpus.path(work, key),
                               "--nam", os.path.join(ROOT, "resources", f"{key}.nam"), "--channels", str(ch),
                               "--minutes", str(args.finetune_minutes), "--threads", str(args.threads),
                               "--lr", "5e-4", "--lr-end", "3e-5", "--out", out]))
    run_jobs(jobs, args)


BLENDS = (0.05, 0.1, 0.15, 0.3, 0.45, 0.6, 0.8)

# Synth held-out ESR of the first-generation files, trained on the synthesiser alone. A fine-tuned
# submodel may spend the margin between its own figure and this one on the riffs, but never go
# past it: the new material must not cost the sound the captures were first judged by.
SYNTH_CEILING = {("high", 8): 0.0015203, ("high", 3): 0.0047920,
                 ("modern", 8): 0.0040605, ("modern", 3): 0.0116383}


def choose(paths, corpus_path, start, channels, threads=2, synth_ceiling=None):
    """The weights to ship from one or more fine-tuning runs of a submodel, and their figures.

    `start` is the shipped submodel's weights w0 (a run may itself have started from an
    earlier run). Candidates: w0, every evaluated checkpoint of every run, and blends
    w0 + a (w - w0) of w0 with each run's last checkpoint and with its checkpoint of lowest
    riff ESR, w, for a in BLENDS. Near w0 the synth loss, at its minimum there, grows only with
    a squared while the riff and aliasing terms fall in proportion to a, so a blend can keep the
    synth figure and still gain. Among the candidates whose synth held-out ESR is no worse than
    w0's, or than `synth_ceiling` where that is higher, and whose mean ASR of the eight
    validation sines (in power) is no worse than w0's, the one with the lowest riff validation
    ESR, with the run it came from.
    """
    torch.set_num_threads(threads)
    parts = finetune.split(corpus.load(corpus_path))
    w0 = np.asarray(start, np.float32)
    base = finetune.figures(export.model_from_weights(channels, w0), parts)
    base.update(step=0, seconds=0.0)
    cands = [("the shipped weights", w0, base, None)]
    for path in paths:
        z = np.load(path)
        figs = json.loads(str(z["figures"]))
        run = os.path.basename(os.path.dirname(path))
        cands += [(f"{run}: checkpoint {i} (step {f['step']})", z["weights"][i], f, z) for i, f in enumerate(figs)]
        best = min(range(len(figs)), key=lambda i: figs[i]["riff_esr"])
        for i in sorted({len(figs) - 1, best}):
            for a in BLENDS:
                w = (w0 + a * (z["weights"][i] - w0)).astype(np.float32)
                f = finetune.figures(export.model_from_weights(channels, w), parts)
                f.update(step=figs[i]["step"], seconds=figs[-1]["seconds"])
                cands.append((f"{run}: blend {a} of step {figs[i]['step']}", w, f, z))
    alias = lambda f: float(np.mean(10 ** (np.array(f["asr"]) / 10)))  # noqa: E731
    ceiling = max(base["synth_esr"], synth_ceiling or 0.0)
    ok = [c for c in cands if c[2]["synth_esr"] <= ceiling and alias(c[2]) <= alias(base)]
    for name, _, f, _ in cands:
        print(f"  {name}: riff {f['riff_esr']:.5f} synth {f['synth_esr']:.5f} ASR {10 * np.log10(alias(f)):.1f}",
              flush=True)
    return min(ok, key=lambda c: c[2]["riff_esr"]), base


def _choose_job(args):
    work, runs, key, ch, threads = args
    start = finetune.nam_weights(os.path.join(ROOT, "resources", f"{key}.nam"), ch)
    paths = [p for p in (os.path.join(work, r, f"{key}-{ch}.npz") for r in runs) if os.path.exists(p)]
    (label, weights, f, z), base = choose(paths, corpus.path(work, key), start, ch, threads,
                                        SYNTH_CEILING.get((key, ch)))
    if z is None:
        return key, ch, label, weights, f, base, 0, None
    # training behind the run's first step: the root file's own and every run the lineage continued
    prior = (int(z.get("prior_steps", 0)), float(z.get("prior_seconds", 0.0)))
    root = (int(z["root_steps"]), float(z["root_seconds"])) if "root_steps" in z else \
        finetune.nam_training(os.path.join(ROOT, "resources", f"{key}.nam"), ch)
    return key, ch, label, weights, f, base, int(z["threads"]), (root[0] + prior[0], root[1] + prior[1])


def export_finetuned(work, nam_dir, processes=4, runs=("ft",)):
    """Writes <nam_dir>/<key>.nam from the chosen checkpoints and the engine reference clips."""
    from multiprocessing import Pool
    clip_dir = os.path.join(ROOT, "tests", "capture", "data")
    clip = np.fromfile(os.path.join(clip_dir, "clip.f64"), "<f8")
    # a submodel no run trained only measures its shipped weights, so the cores go to the others
    trained = [(k, c) for k, _ in CAPTURES for c in (8, 3)
               if any(os.path.exists(os.path.join(work, r, f"{k}-{c}.npz")) for r in runs)]
    threads = max(2, (os.cpu_count() or 2) // max(1, min(processes, len(trained))))
    with Pool(processes) as pool:
        jobs = [(work, runs, k, c, threads if (k, c) in trained else 1) for k, _ in CAPTURES for c in (8, 3)]
        chosen = {(r[0], r[1]): r for r in pool.map(_choose_job, jobs)}
    for key, name in CAPTURES:
        with open(os.path.join(ROOT, "resources", f"{key}.nam")) as f:
            before = json.load(f)["metadata"]["training"]
        models = {}
        for ch in (3, 8):
            _, _, label, weights, f, base, threads, behind = chosen[(key, ch)]
            old = before[f"{ch}_channels"]
            if label == "the shipped weights":
                models[ch] = {"channels": ch, "weights": weights, "esr": old["validation_esr"], "steps": old["steps"],
                              "seconds": old["seconds"], "threads": old["threads"]}
            else:
                models[ch] = {"channels": ch, "weights": weights, "esr": f["synth_esr"],
                              "steps": behind[0] + f["step"], "seconds": behind[1] + f["seconds"],
                              "threads": threads}
            print(f"{key} {ch} ch: {label}: riff ESR {base['riff_esr']:.5f} -> {f['riff_esr']:.5f}, synth ESR "
                  f"{base['synth_esr']:.5f} -> {f['synth_esr']:.5f}", flush=True)
        if all(chosen[(key, ch)][2] == "the shipped weights" for ch in (3, 8)):
            print(f"{key}: both submodels stay as shipped; the file is left alone", flush=True)
            continue
        obj = export.container(name, models[3], models[8], PROVENANCE_FT.format(name=name))
        export.write_nam(os.path.join(nam_dir, f"{key}.nam"), obj)
        if os.path.abspath(nam_dir) == os.path.join(ROOT, "resources"):
            for m in models.values():
                model = export.model_from_weights(m["channels"], m["weights"])
                export.write_f64(os.path.join(clip_dir, f"{key}.{m['channels']}.f64"), W.run_from_reset(model, clip))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--minutes", type=float, default=30.0, help="wall-time budget per model")
    ap.add_argument("--steps", type=int, default=None, help="step budget per model instead of minutes")
    ap.add_argument("--polish-minutes", type=float, default=10.0,
                    help="second phase per model: continue from the best weights at learning rate 5e-4")
    ap.add_argument("--threads", type=int, default=2, help="torch threads per training job")
    ap.add_argument("--jobs", type=int, default=1, help="training jobs at a time")
    ap.add_argument("--work", default=os.path.join(ROOT, "tools", "capture", "runs"))
    ap.add_argument("--export-only", action="store_true")
    ap.add_argument("--finetune-minutes", type=float, default=None,
                    help="second generation: fine-tune the shipped files on the three-source session")
    ap.add_argument("--runs", default="ft", type=lambda v: v.split(","),
                    help="the work folder's subfolders holding fine-tuning runs, comma-separated: "
                         "variants of one submodel compete, each run named <rig>-<channels>.npz")
    ap.add_argument("--export-finetuned", metavar="DIR", default=None,
                    help="write the fine-tuned files into DIR (resources/ also rewrites the reference clips)")
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    if args.finetune_minutes is not None or args.export_finetuned:
        if args.finetune_minutes is not None:
            finetune_all(args.work, args)
        export_finetuned(args.work, args.export_finetuned or os.path.join(ROOT, "resources"), runs=args.runs)
        return
    if not args.export_only:
        sessions(args.work)
        train_all(args.work, args)
    export_all(args.work)


if __name__ == "__main__":
    main()
