"""Fine-tune one shipped model (3 or 8 channels) on the second-generation session.

Starts from the weights in a .nam file (the submodel of the given width) and
continues on corpus.py's material: every step draws BATCH segments of 8192
outputs (each fed with the 6346 preceding input samples) from the training
parts of the three sources (riffs with probability 0.5, synth 0.3, tones 0.2;
within a source, proportional to length), plus SINES steady sines from the
sine bank.

Loss:
- guitar and tone segments: squared error over the mean power of all
  training targets, plus half the same on pre-emphasised signals (1 - 0.85 z^-1),
  as train.py does;
- sine segments: squared error against the rig over that segment's own power
  (the sines span 46 dB), plus `--alias-weight` times the aliasing-to-signal
  ratio of the model's output (power between the harmonics over the
  fundamental's, tones.py), a linear ratio: it dominates while the folding is
  strong and fades against the fidelity terms as it falls, so it pushes the
  model down to where extra cleanliness would cost fidelity, not further.

Adam from `--lr` decaying exponentially to `--lr-end` over the wall-time budget,
gradient norm clipped at 1. Every `--eval-every` steps: ESR on the riff
validation part (seeds of their own, never trained on and not the report's
held-out riffs), ESR on the synth held-out takes (as the first generation was
judged), and the ASR of eight sines (1-4 kHz at -12 and -30 dBFS). Every
evaluated checkpoint is kept in the output .npz with its figures, so the
exporter can choose under a constraint after the run. The .npz is rewritten at every
evaluation, so a run killed outright keeps what it had; SIGINT or SIGTERM (Ctrl-C, kill) ends
the run at the next step and writes its last figures too.
"""

import argparse
import json
import os
import signal
import time

import numpy as np
import torch

import corpus
import metrics
import tones
import train as T
import wavenet as W

BATCH = 4
SINES = 2
SOURCE_SHARE = {"riff": 0.5, "synth": 0.3, "tones": 0.2}


def run_weights(path):
    """The last checkpoint of an earlier fine-tuning run (its .npz), to continue from, the
    steps and seconds of fine-tuning behind it (that run's own, and those it continued), and
    the training record of the file the first of those runs started from, when the run has it."""
    with np.load(path) as run:
        prior = (int(run["steps"]) + int(run.get("prior_steps", 0)),
                 float(run["seconds"]) + float(run.get("prior_seconds", 0.0)))
        root = (int(run["root_steps"]), float(run["root_seconds"])) if "root_steps" in run else None
        return np.array(run["weights"][-1], np.float32), prior, root


def nam_training(path, channels):
    """(steps, seconds) of a shipped file's submodel, as its metadata records them."""
    with open(path) as f:
        t = json.load(f)["metadata"]["training"][f"{channels}_channels"]
    return int(t["steps"]), float(t["seconds"])


def nam_weights(path, channels):
    with open(path) as f:
        j = json.load(f)
    for sub in j["config"]["submodels"]:
        m = sub["model"]
        if m["config"]["layers"][0]["channels"] == channels:
            return np.array(m["weights"], np.float32)
    raise ValueError(f"no {channels}-channel submodel in {path}")


def validation_sines():
    out = []
    for f in (1000, 2000, 3000, 4000):
        for db in (-12, -30):
            k, _ = tones.exact_frequency(f, tones.N_ALIAS)
            x = tones.sine(k, tones.N_ALIAS, corpus.SINE_LEAD_IN + tones.N_ALIAS, 10 ** (db / 20))
            out.append((f, db, k, x.astype(np.float32)))
    return out


def figures(model, parts):
    with torch.no_grad():
        riff = metrics.esr(np.concatenate([e["y"] for e in parts["valid_riff"]]),
                           np.concatenate([W.run_from_rest(model, e["x"]) for e in parts["valid_riff"]]))
        synth = metrics.esr(np.concatenate([e["y"] for e in parts["heldout_synth"]]),
                            np.concatenate([W.run_from_rest(model, e["x"]) for e in parts["heldout_synth"]]))
        asr = [tones.asr_db(W.run_from_rest(model, x), k, tones.N_ALIAS) for _, _, k, x in parts["valid_sines"]]
    return {"riff_esr": riff, "synth_esr": synth, "asr": asr}


def split(entries):
    parts = {"train": {"riff": [], "synth": [], "tones": []}, "sines_x": [], "sines_y": [], "sines_k": [],
             "valid_riff": [], "heldout_synth": []}
    for e in entries:
        if e["part"] == "sines":
            parts["sines_x"].append(e["x"])
            parts["sines_y"].append(e["y"])
            parts["sines_k"].append(e["k"])
        elif e["split"] == "train":
            parts["train"][e["part"]].append(e)
        elif e["part"] == "riff" and e["split"] == "valid":
            parts["valid_riff"].append(e)
        elif e["part"] == "synth" and e["split"] == "heldout":
            parts["heldout_synth"].append(e)
    parts["sines_x"] = np.concatenate(parts["sines_x"])
    parts["sines_y"] = np.concatenate(parts["sines_y"])
    parts["sines_k"] = np.concatenate(parts["sines_k"])
    parts["valid_sines"] = validation_sines()
    return parts


def alias_ratio(p, ks, masks):
    spec = torch.abs(torch.fft.rfft(p[:, -tones.N_ALIAS:], dim=-1)) ** 2
    alias = torch.stack([(spec[i] * masks[i]).sum() for i in range(len(ks))])
    fundamental = torch.stack([spec[i, int(k)] for i, k in enumerate(ks)])
    return alias / (fundamental + 1e-20)


def finetune(parts, channels, init, seconds, lr0, lr1, alias_weight, eval_every, seed, log, share, keep):
    # hours of checkpoints are worth keeping when a run is stopped by hand; `keep` is handed every
    # checkpoint as it is made, so even a run killed outright (SIGKILL, a machine going down) loses
    # at most one evaluation interval
    stop = []
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda number, _: stop.append(number))
    torch.manual_seed(seed)
    rng = np.random.default_rng(seed)
    model = W.WaveNet(channels)
    model.load_flat(init)
    warm = W.RECEPTIVE_FIELD - 1
    pad = np.zeros(warm, np.float32)
    sources = {}
    for name, es in parts["train"].items():
        ins = [np.concatenate([pad, e["x"]]) for e in es]
        outs = [np.concatenate([pad, e["y"]]) for e in es]
        sources[name] = (ins, outs, np.array([len(x) for x in ins], float))
    every = np.concatenate([e["y"] for es in parts["train"].values() for e in es])
    power = float(np.mean(every ** 2))
    power_pre = float(np.mean(np.diff(every) ** 2))
    names = list(share)
    share = np.array([share[n] for n in names], float)
    share /= share.sum()
    sx, sy, sk = parts["sines_x"], parts["sines_y"], parts["sines_k"]
    opt = torch.optim.Adam(model.parameters(), lr=lr0)
    checkpoints = []

    def evaluate(step, loss):
        f = figures(model, parts)
        f.update(step=step, seconds=time.time() - start, loss=loss)
        checkpoints.append((f, model.flat_weights()))
        keep(checkpoints, f["seconds"], step)
        log(f"step {step} t {f['seconds']:.0f}s loss {loss:.5f} riff ESR {f['riff_esr']:.5f} "
            f"synth ESR {f['synth_esr']:.5f} ASR " + " ".join(f"{a:.1f}" for a in f["asr"]))

    start = time.time()
    evaluate(0, float("nan"))
    step = 0
    loss_value = float("nan")
    while True:
        done = (time.time() - start) / seconds
        if done >= 1.0:
            break
        if stop:
            log(f"stopped by {signal.Signals(stop[0]).name} at step {step}, {done:.0%} of the budget")
            break
        T.set_learning_rate(opt, lr0, lr1, done)
        step += 1
        xb, yb = [], []
        for _ in range(BATCH):
            ins, outs, lengths = sources[names[rng.choice(len(names), p=share)]]
            k = rng.choice(len(ins), p=lengths / lengths.sum())
            i = rng.integers(0, max(lengths[k] - warm - T.SEGMENT, 1))
            xb.append(ins[k][i:i + warm + T.SEGMENT])
            yb.append(outs[k][i + warm:i + warm + T.SEGMENT])
        p = model(torch.from_numpy(np.stack(xb)))
        y = torch.from_numpy(np.stack(yb))
        loss = torch.mean((p - y) ** 2) / power
        loss = loss + 0.5 * torch.mean((T.pre_emphasis(p) - T.pre_emphasis(y)) ** 2) / power_pre
        if SINES:
            pick = rng.integers(0, len(sx), SINES)
            ps = model(torch.from_numpy(sx[pick]))
            ys = torch.from_numpy(sy[pick][:, -T.SEGMENT:])
            seg_power = torch.mean(ys ** 2, dim=-1) + 1e-12
            loss = loss + torch.mean(torch.mean((ps - ys) ** 2, dim=-1) / seg_power)
            if alias_weight > 0:
                masks = [torch.from_numpy(tones.harmonic_mask(int(k), tones.N_ALIAS)[1].astype(np.float32))
                         for k in sk[pick]]
                loss = loss + alias_weight * torch.mean(alias_ratio(ps, sk[pick], masks))
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        opt.step()
        loss_value = float(loss)
        if step % eval_every == 0:
            evaluate(step, loss_value)
    if checkpoints[-1][0]["step"] != step:
        evaluate(step, loss_value)
    return checkpoints, time.time() - start, step


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--nam", required=True, help="shipped file to start from")
    ap.add_argument("--channels", type=int, required=True)
    ap.add_argument("--minutes", type=float, required=True)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--lr", type=float, default=7e-4)
    ap.add_argument("--lr-end", type=float, default=5e-5)
    ap.add_argument("--alias-weight", type=float, default=30.0)
    ap.add_argument("--eval-every", type=int, default=300)
    ap.add_argument("--seed", type=int, default=11)
    ap.add_argument("--out", required=True)
    ap.add_argument("--from-run", default=None, metavar="NPZ",
                    help="continue from the last checkpoint of an earlier run instead of the .nam's weights "
                         "(--nam still names the file whose figures the choice compares against)")
    ap.add_argument("--share", default=None, metavar="RIFF,SYNTH,TONES",
                    help="how often each source is drawn (default %s)" % ",".join(str(v) for v in SOURCE_SHARE.values()))
    a = ap.parse_args()
    torch.set_num_threads(a.threads)
    parts = split(corpus.load(a.corpus))
    prior, root = (0, 0.0), None
    if a.from_run:
        init, prior, root = run_weights(a.from_run)
    else:
        init = nam_weights(a.nam, a.channels)
    # the shipped file may already be a blend with an earlier run of this lineage, so its record
    # only counts as the root when the lineage starts here
    if root is None:
        root = nam_training(a.nam, a.channels)
    share = SOURCE_SHARE
    if a.share:
        share = dict(zip(SOURCE_SHARE, (float(v) for v in a.share.split(","))))
    with open(a.out + ".log", "w") as logf:
        def log(msg):
            print(msg, flush=True)
            logf.write(msg + "\n")
            logf.flush()
        def keep(checkpoints, seconds, steps):
            # written beside the output and renamed over it, so a reader never sees half a file
            partial = a.out + ".partial.npz"
            np.savez(partial, weights=np.stack([w for _, w in checkpoints]),
                     figures=json.dumps([f for f, _ in checkpoints]), steps=steps, seconds=seconds,
                     threads=a.threads, channels=a.channels, prior_steps=prior[0], prior_seconds=prior[1],
                     root_steps=root[0], root_seconds=root[1])
            os.replace(partial, a.out)

        checkpoints, seconds, steps = finetune(parts, a.channels, init, 60 * a.minutes, a.lr, a.lr_end,
                                               a.alias_weight, a.eval_every, a.seed, log, share, keep)
        keep(checkpoints, seconds, steps)
        log(f"{steps} steps in {seconds:.0f} s on {a.threads} threads")


if __name__ == "__main__":
    main()
