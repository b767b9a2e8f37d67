"""Train one WaveNet (3 or 8 channels) on one rig's capture session.

Recipe: segments of 8192 outputs, each fed with the 6346 samples of real input
that precede it (receptive-field warm-up; takes are preceded by silence, which
is real: the rig was at rest), batch 4 (small batches buy more steps per second,
which matters more here than gradient noise). Loss: squared error normalised by
the mean power of all training targets, plus half of the same on pre-emphasised
signals (1 - 0.85 z^-1), which weighs the fizz and attack the ear notices.
Normalising by a global constant rather than per segment keeps quiet segments
from dominating. Adam, learning rate 4e-3 decaying exponentially to 1e-4 over
the budget, gradient norm clipped at 1. The held-out ESR (plain, no
pre-emphasis) is measured every `--eval-every` steps and the best weights are
kept. Seeds fix the initial weights and the segment draws.

Budget: `--minutes` of wall time per model; the learning rate decays with the
elapsed fraction of it, so a slow or busy machine gets fewer steps but the same
schedule shape. With `--steps` instead, the schedule follows the step count and
a run is repeatable step for step (the step counts of the shipped captures are
in their metadata). Output: a .npz with the flat float32 weights of the best
checkpoint and its figures.
"""

import argparse
import json
import time

import numpy as np
import torch

import data
import metrics
import wavenet as W

SEGMENT = 8192
BATCH = 4
PRE_EMPHASIS = 0.85


def set_learning_rate(opt, lr0, lr1, done):
    """Exponential decay from lr0 to lr1 as `done` goes from 0 to 1 (the share of the budget)."""
    for group in opt.param_groups:
        group["lr"] = lr0 * (lr1 / lr0) ** done


def pre_emphasis(y):
    return y[:, 1:] - PRE_EMPHASIS * y[:, :-1]


def validation_esr(model, s):
    outs = [W.run_from_rest(model, x) for x in s["valid_in"]]
    target = np.concatenate(s["valid_out"]).astype(np.float64)
    return metrics.esr(target, np.concatenate(outs))


def train(session, channels, seed, eval_every, log, steps=None, seconds=None, init=None, lr0=4e-3):
    """Budget: steps (schedule by step) or seconds (schedule by elapsed time).

    init: flat weights to continue from (a second phase at a lower starting rate).
    """
    torch.manual_seed(seed)
    rng = np.random.default_rng(seed)
    model = W.WaveNet(channels)
    if init is not None:
        model.load_flat(init)
    warm = W.RECEPTIVE_FIELD - 1
    pad = np.zeros(warm, np.float32)
    ins = [np.concatenate([pad, x]) for x in session["train_in"]]
    outs = [np.concatenate([pad, y]) for y in session["train_out"]]
    power = float(np.mean(np.concatenate(session["train_out"]) ** 2))
    power_pre = float(np.mean(np.diff(np.concatenate(session["train_out"])) ** 2))
    lengths = np.array([len(x) for x in ins])
    lr1 = 1e-4
    opt = torch.optim.Adam(model.parameters(), lr=lr0)
    best = (validation_esr(model, session), model.flat_weights(), 0) if init is not None else (np.inf, None, 0)
    history = []
    start = time.time()
    step = 0
    while True:
        done = (time.time() - start) / seconds if seconds else step / steps
        if done >= 1.0:
            break
        set_learning_rate(opt, lr0, lr1, done)
        step += 1
        xb, yb = [], []
        for _ in range(BATCH):
            k = rng.choice(len(ins), p=lengths / lengths.sum())
            i = rng.integers(0, lengths[k] - warm - SEGMENT)
            xb.append(ins[k][i:i + warm + SEGMENT])
            yb.append(outs[k][i + warm:i + warm + SEGMENT])
        x = torch.from_numpy(np.stack(xb))
        y = torch.from_numpy(np.stack(yb))
        p = model(x)
        loss = torch.mean((p - y) ** 2) / power
        loss = loss + 0.5 * torch.mean((pre_emphasis(p) - pre_emphasis(y)) ** 2) / power_pre
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        opt.step()
        if step % eval_every == 0:
            evaluate(model, session, step, start, float(loss), history, log)
            if history[-1][3] < best[0]:
                best = (history[-1][3], model.flat_weights(), step)
    if not history or history[-1][0] != step:
        evaluate(model, session, step, start, float(loss), history, log)
    if history[-1][3] < best[0]:
        best = (history[-1][3], model.flat_weights(), step)
    log(f"best valid ESR {best[0]:.5f} at step {best[2]} of {step}")
    return best, history, time.time() - start, step


def evaluate(model, session, step, start, loss, history, log):
    e = validation_esr(model, session)
    history.append((step, time.time() - start, loss, e))
    log(f"step {step} t {time.time() - start:.0f}s loss {loss:.5f} valid ESR {e:.5f}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--session", required=True, help="npz written by data.save")
    ap.add_argument("--channels", type=int, required=True)
    budget = ap.add_mutually_exclusive_group(required=True)
    budget.add_argument("--minutes", type=float)
    budget.add_argument("--steps", type=int)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--eval-every", type=int, default=250)
    ap.add_argument("--init", help="checkpoint .npz to continue from")
    ap.add_argument("--lr", type=float, default=4e-3, help="starting learning rate")
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    torch.set_num_threads(a.threads)
    session = data.load(a.session)
    with open(a.out + ".log", "w") as logf:
        def log(msg):
            print(msg, flush=True)
            logf.write(msg + "\n")
            logf.flush()
        (esr, weights, best_step), history, seconds, steps = train(
            session, a.channels, a.seed, a.eval_every, log, steps=a.steps,
            seconds=None if a.minutes is None else 60 * a.minutes,
            init=None if a.init is None else np.load(a.init)["weights"], lr0=a.lr)
    np.savez(a.out, weights=weights, esr=esr, best_step=best_step, steps=steps, seconds=seconds,
             threads=a.threads, history=json.dumps(history))


if __name__ == "__main__":
    main()
