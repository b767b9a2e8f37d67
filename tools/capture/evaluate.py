"""The capture report: how faithful and how clean the shipped captures are.

    /usr/bin/python3 tools/capture/evaluate.py            # the shipped files -> docs/captures.md

Measures both submodels of resources/high.nam and resources/modern.nam (or the
files given) against their rigs on material never trained on, and writes
docs/captures.md, the plots in docs/captures/ and every figure as JSON:

- ESR, plain and with pre-emphasis (1 - 0.85 z^-1 on both signals), per source
  (synthetic guitar held-out takes; sampled guitars playing held-out MIDI riffs),
  per riff class and per DI peak level (-18 to +6 dBFS). A class's ESR at a level
  pools its three guitar programs (sum of error power over sum of rig power).
- Error spectra per octave: error power over rig power in each octave band, on
  the held-out riffs at DI peaks -12 to 0 dBFS.
- Aliasing: the aliasing-to-signal ratio (tones.py: power between the harmonics
  over the fundamental, dBc) of bin-exact sines at 1 to 8 kHz and -12 and -30
  dBFS, measured on 16384 samples after 0.5 s of settling, for each rig, each
  submodel, and preset 1 through build/tarnveil-render (the whole program).
- The 44.1 kHz phase test: resources/demo-riff.wav resampled to 44.1 kHz and
  rendered with preset 1, once plain and once after 50 extra samples of leading
  silence; the two outputs aligned, the difference's power over the plain
  output's, in dB. Without aliasing the resampler's phase would not matter.

The held-out audio comes from corpus.py's cache in the work folder (rendered
there if missing: a few minutes on 8 processes). `--compare FIGURES.json` adds
another evaluation's figures (for example the previous files) beside each table.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
import torch
from scipy import signal
from scipy.io import wavfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import corpus  # noqa: E402
import export  # noqa: E402
import finetune  # noqa: E402
import metrics  # noqa: E402
import riffs  # noqa: E402
import tones  # noqa: E402
import wavenet as W  # noqa: E402
import data  # noqa: E402
import rigs  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
CAPTURES = (("high", "High Gain"), ("modern", "Modern Metal"))
CHANNELS = (8, 3)
PRE = 0.85
ALIAS_FREQS = (1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000)
ALIAS_LEVELS = (-12, -30)
ALIAS_N = 16384
SETTLE = 24000
OCTAVES = (63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000)
PHASE_SHIFT = 50


def pre(y):
    y = np.asarray(y, float)
    return y[1:] - PRE * y[:-1]


def esr_pair(pairs):
    """pairs: [(target, output)] pooled -> (plain ESR, pre-emphasised ESR)."""
    t = np.concatenate([p[0] for p in pairs])
    o = np.concatenate([p[1] for p in pairs])
    tp = np.concatenate([pre(p[0]) for p in pairs])
    op = np.concatenate([pre(p[1]) for p in pairs])
    return metrics.esr(t, o), metrics.esr(tp, op)


def octave_error(pairs):
    """Error over rig power per octave band (dB), from Welch spectra of the pooled pairs."""
    t = np.concatenate([p[0] for p in pairs])
    e = t - np.concatenate([p[1] for p in pairs])
    f, pt = signal.welch(t, fs=48000, nperseg=8192)
    _, pe = signal.welch(e, fs=48000, nperseg=8192)
    out = []
    for c in OCTAVES:
        band = (f >= c / np.sqrt(2)) & (f < min(c * np.sqrt(2), 24000))
        out.append(float(10 * np.log10(pe[band].sum() / (pt[band].sum() + 1e-30) + 1e-30)))
    return out


def alias_inputs():
    """[(freq, dB, bin, input)], each SETTLE + ALIAS_N samples."""
    out = []
    for f in ALIAS_FREQS:
        k, _ = tones.exact_frequency(f, ALIAS_N)
        for db in ALIAS_LEVELS:
            x = tones.sine(k, ALIAS_N, SETTLE + ALIAS_N, 10 ** (db / 20))
            x[:480] *= np.linspace(0, 1, 480)
            out.append((f, db, k, x))
    return out


def asr_table(device):
    return {f"{f}/{db}": tones.asr_db(device(x), k, ALIAS_N) for f, db, k, x in alias_inputs()}


def render(binary, x, rate, extra=()):
    with tempfile.TemporaryDirectory() as tmp:
        i, o = os.path.join(tmp, "in.wav"), os.path.join(tmp, "out.wav")
        wavfile.write(i, rate, np.asarray(x, np.float32))
        subprocess.run([binary, "--preset", "1", "--channels", "1", "--quiet", *extra, i, o], check=True)
        _, y = wavfile.read(o)
    return np.asarray(y, float).reshape(len(y), -1)[:, 0]


def program_asr(binary):
    out = {}
    for f, db, k, x in alias_inputs():
        # each tone alone, so no tail of another tone reaches the window
        y = render(binary, np.concatenate([x, np.zeros(2400)]), 48000)
        out[f"{f}/{db}"] = tones.asr_db(y[:len(x)], k, ALIAS_N)
    return out


def phase_test(binary):
    rate, x = wavfile.read(os.path.join(ROOT, "resources", "demo-riff.wav"))
    x = np.asarray(x, float) / (2.0 ** 31 if x.dtype == np.int32 else 1.0)
    x44 = signal.resample_poly(x, 147, 160)
    a = render(binary, x44, 44100)
    b = render(binary, np.concatenate([np.zeros(PHASE_SHIFT), x44]), 44100)[PHASE_SHIFT:PHASE_SHIFT + len(a)]
    n = min(len(a), len(b))
    return float(10 * np.log10(np.sum((a[:n] - b[:n]) ** 2) / np.sum(a[:n] ** 2)))


def evaluate_model(model, heldout_riffs, heldout_synth):
    run = lambda x: W.run_from_rest(model, x)  # noqa: E731
    riff_out = [(e, run(e["x"])) for e in heldout_riffs]
    synth = esr_pair([(e["y"], run(e["x"])) for e in heldout_synth])
    by = {}
    for e, o in riff_out:
        by.setdefault((e["kind"], e["level"]), []).append((e["y"].astype(float), o))
    classes = {f"{k}/{lv:g}": esr_pair(v) for (k, lv), v in by.items()}
    levels = {}
    for lv in corpus.HELDOUT_LEVELS:
        levels[f"{lv:g}"] = esr_pair([(e["y"].astype(float), o) for e, o in riff_out if e["level"] == lv])
    programs = {p: esr_pair([(e["y"].astype(float), o) for e, o in riff_out
                             if e["program"] == p and -12 <= e["level"] <= 0]) for p in riffs.PROGRAMS}
    mid = [(e["y"].astype(float), o) for e, o in riff_out if -12 <= e["level"] <= 0]
    return {
        "synth": synth,
        "riffs": esr_pair(mid),
        "classes": classes,
        "levels": levels,
        "programs": programs,
        "octaves": octave_error(mid),
        "octaves_synth": octave_error([(e["y"].astype(float), run(e["x"])) for e in heldout_synth]),
        "asr": asr_table(run),
    }


def measure(files, work, binary, threads):
    torch.set_num_threads(threads)
    out = {"files": {}, "rigs": {}}
    for key, _ in CAPTURES:
        entries = corpus.load(corpus.build(work, (key,))[0])
        held = [e for e in entries if e["part"] == "riff" and e["split"] == "heldout"]
        synth = [e for e in entries if e["part"] == "synth" and e["split"] == "heldout"]
        rig = data.calibrated(rigs.RIGS[key])
        out["rigs"][key] = asr_table(rig.render)
        out["files"][key] = {"path": files[key]}
        for ch in CHANNELS:
            t = time.time()
            model = export.model_from_weights(ch, finetune.nam_weights(files[key], ch))
            out["files"][key][str(ch)] = evaluate_model(model, held, synth)
            print(f"{key} {ch} ch measured in {time.time() - t:.0f} s", flush=True)
        with open(files[key]) as f:
            meta = json.load(f)["metadata"]
        out["files"][key]["loudness"] = meta["loudness"]
        out["files"][key]["gain"] = meta["gain"]
    if binary:
        out["program_asr"] = program_asr(binary)
        out["phase_db"] = phase_test(binary)
    return out


# ---------------------------------------------------------------- the report

def fmt(v):
    return f"{v:.3g}"


def cmp(v, old, f=fmt):
    return f(v) if old is None else f"{f(v)} ({f(old)})"


def get(d, *path):
    for p in path:
        if d is None or p not in d:
            return None
        d = d[p]
    return d


def plots(fig, docs):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    os.makedirs(os.path.join(docs, "captures"), exist_ok=True)
    names = []

    def save(name, p, ax=None):
        """Finishes a plot (a grid and legend on a single axis) and writes it beside the report."""
        if ax is not None:
            ax.grid(True, which="both", alpha=0.3)
            ax.legend()
        p.tight_layout()
        names.append(name)
        p.savefig(os.path.join(docs, "captures", name), dpi=90)

    # ESR per DI level
    p, ax = plt.subplots(figsize=(7, 4))
    for key, name in CAPTURES:
        for ch in CHANNELS:
            m = fig["files"][key][str(ch)]
            ax.semilogy([float(k) for k in m["levels"]], [v[0] for v in m["levels"].values()], "o-",
                        label=f"{name} {ch} ch")
    ax.set_xlabel("DI peak (dBFS)")
    ax.set_ylabel("ESR (held-out riffs)")
    save("esr-levels.png", p, ax)
    # error spectra
    p, ax = plt.subplots(figsize=(7, 4))
    for key, name in CAPTURES:
        for ch in CHANNELS:
            ax.semilogx(OCTAVES, fig["files"][key][str(ch)]["octaves"], "o-", label=f"{name} {ch} ch")
    ax.set_xlabel("octave centre (Hz)")
    ax.set_ylabel("error / rig power (dB)")
    save("error-octaves.png", p, ax)
    # aliasing
    p, axes = plt.subplots(1, 2, figsize=(10, 4), sharey=True)
    for ax, db in zip(axes, ALIAS_LEVELS):
        for key, name in CAPTURES:
            for ch in CHANNELS:
                a = fig["files"][key][str(ch)]["asr"]
                ax.plot(ALIAS_FREQS, [a[f"{f}/{db}"] for f in ALIAS_FREQS], "o-", label=f"{name} {ch} ch")
            ax.plot(ALIAS_FREQS, [fig["rigs"][key][f"{f}/{db}"] for f in ALIAS_FREQS], "k:", lw=1)
        if "program_asr" in fig:
            ax.plot(ALIAS_FREQS, [fig["program_asr"][f"{f}/{db}"] for f in ALIAS_FREQS], "ks-", label="preset 1")
        ax.set_title(f"sines at {db} dBFS (dotted: the rigs)")
        ax.set_xlabel("Hz")
        ax.grid(True, alpha=0.3)
    axes[0].set_ylabel("aliasing-to-signal ratio (dBc)")
    axes[1].legend(fontsize=8)
    save("aliasing.png", p)
    plt.close("all")
    return names


ALIAS_BANDS = (("1-2 kHz at -12 dBFS", (1000, 2000), -12), ("3-4 kHz at -12 dBFS", (3000, 4000), -12),
               ("1-4 kHz at -30 dBFS", (1000, 2000, 3000, 4000), -30))


def targets(fig):
    """(label, limit text, figure(key, ch), format) for each target line."""
    def worst(levels):
        return lambda key, ch: max(v[0] for k, v in fig["files"][key][str(ch)]["classes"].items()
                                   if float(k.split("/")[1]) in levels)

    def alias(fs, db):
        return lambda key, ch: max(fig["files"][key][str(ch)]["asr"][f"{f}/{db}"] for f in fs)

    out = [("riff ESR, DI -12..0 dBFS", "0.005 / 0.015", worst((-12.0, -6.0, 0.0)), fmt),
           ("riff ESR, DI +6 dBFS", "0.010 / 0.03", worst((6.0,)), fmt),
           ("synth held-out ESR", "no worse than before", lambda key, ch: fig["files"][key][str(ch)]["synth"][0], fmt)]
    for (label, fs, db), lim in zip(ALIAS_BANDS, ("-55 / -49 dBc", "-45 / -39 dBc", "-60 / -54 dBc")):
        out.append((f"ASR {label}", lim, alias(fs, db), lambda x: f"{x:.1f}"))
    return out


def report(fig, old, seconds):
    L = []
    w = L.append
    w("# The shipped captures, measured")
    w("")
    w("Written by `tools/capture/evaluate.py` (rerun it to check the files; it took "
      f"{seconds / 60:.1f} minutes). Everything is measured on audio no training run saw; "
      "the method is in the script's docstring and in tools/capture/README.md."
      + (" Figures in brackets: the previous files." if old else ""))
    w("")
    w("## Against the targets")
    w("")
    w("Worst case over the riff classes (each class pooling its three programs) and over the sines of each band; "
      "3-channel aliasing limits are the 8-channel ones plus 6 dB.")
    w("")
    w("| figure | limit 8 ch / 3 ch | " + " | ".join(f"{n} {c} ch" for _, n in CAPTURES for c in CHANNELS) + " |")
    w("|---|---|" + "---|" * (len(CAPTURES) * len(CHANNELS)))
    for label, lim, f, form in targets(fig):
        w(f"| {label} | {lim} | " + " | ".join(form(f(key, ch)) for key, _ in CAPTURES for ch in CHANNELS) + " |")
    if "program_asr" in fig:
        pa = fig["program_asr"]
        w("")
        w("Preset 1 through the whole program: worst ASR " + ", ".join(
            f"{band} {max(pa[f'{f}/{db}'] for f in fs):.1f} dBc" for band, fs, db in ALIAS_BANDS) + ".")
    w("")
    w("## ESR against the rigs")
    w("")
    w("Plain / pre-emphasised (1 - 0.85 z^-1). Synth: the two held-out takes of the synthetic guitar (30 s). "
      "Riffs: sampled guitars (fluidsynth, jazz, clean and muted programs) playing held-out MIDI riffs, "
      "DI peaks -12 to 0 dBFS.")
    w("")
    w("| capture | synth | synth, pre-emph. | riffs | riffs, pre-emph. | jazz | clean | muted |")
    w("|---|---|---|---|---|---|---|---|")
    for key, name in CAPTURES:
        for ch in CHANNELS:
            m = fig["files"][key][str(ch)]
            o = get(old, "files", key, str(ch))
            row = [cmp(m["synth"][0], get(o, "synth", 0)), cmp(m["synth"][1], get(o, "synth", 1)),
                   cmp(m["riffs"][0], get(o, "riffs", 0)), cmp(m["riffs"][1], get(o, "riffs", 1))]
            row += [cmp(m["programs"][p][0], get(o, "programs", p, 0)) for p in riffs.PROGRAMS]
            w(f"| {name} {ch} ch | " + " | ".join(row) + " |")
    w("")
    w("Per riff class and DI peak (plain ESR; the three programs pooled):")
    w("")
    lv = [f"{v:g}" for v in corpus.HELDOUT_LEVELS]
    for key, name in CAPTURES:
        for ch in CHANNELS:
            m = fig["files"][key][str(ch)]
            o = get(old, "files", key, str(ch))
            w(f"**{name}, {ch} channels**")
            w("")
            w("| riff | " + " | ".join(f"{v} dBFS" for v in lv) + " |")
            w("|---|" + "---|" * len(lv))
            for kind in riffs.CLASSES:
                w(f"| {kind.replace('_', ' ')} | " + " | ".join(
                    cmp(m["classes"][f"{kind}/{v}"][0], get(o, "classes", f"{kind}/{v}", 0)) for v in lv) + " |")
            w("| all, pre-emph. | " + " | ".join(
                cmp(m["levels"][v][1], get(o, "levels", v, 1)) for v in lv) + " |")
            w("")
    w("![ESR per DI level](captures/esr-levels.png)")
    w("")
    w("## Error spectra")
    w("")
    w("Error power over rig power per octave (dB), held-out riffs at DI peaks -12 to 0 dBFS. The rigs' "
      "cabinets leave next to nothing in the 16 kHz octave, so there the figure compares the model's own "
      "output (mostly folded products) with almost silence:")
    w("")
    w("| capture | " + " | ".join(f"{c} Hz" for c in OCTAVES) + " |")
    w("|---|" + "---|" * len(OCTAVES))
    for key, name in CAPTURES:
        for ch in CHANNELS:
            m = fig["files"][key][str(ch)]
            o = get(old, "files", key, str(ch), "octaves")
            w(f"| {name} {ch} ch | " + " | ".join(
                cmp(v, None if o is None else o[i], lambda x: f"{x:.1f}") for i, v in enumerate(m["octaves"])) + " |")
    w("")
    w("![error per octave](captures/error-octaves.png)")
    w("")
    w("## Aliasing")
    w("")
    w("Aliasing-to-signal ratio (dBc): power of everything that is not a harmonic of the sine, over the "
      "fundamental, from a 16384-point FFT of the settled output (bin-exact sines). The rigs run their "
      "nonlinear stages 8x oversampled; preset 1 is the whole program through `build/tarnveil-render` "
      "at 48 kHz.")
    w("")
    for db in ALIAS_LEVELS:
        w(f"Sines at {db} dBFS:")
        w("")
        w("| | " + " | ".join(f"{f // 1000} kHz" for f in ALIAS_FREQS) + " |")
        w("|---|" + "---|" * len(ALIAS_FREQS))
        dbf = lambda x: f"{x:.1f}"  # noqa: E731
        for key, name in CAPTURES:
            w(f"| {name} rig | " + " | ".join(dbf(fig["rigs"][key][f"{f}/{db}"]) for f in ALIAS_FREQS) + " |")
            for ch in CHANNELS:
                a = fig["files"][key][str(ch)]["asr"]
                o = get(old, "files", key, str(ch), "asr")
                w(f"| {name} {ch} ch | " + " | ".join(
                    cmp(a[f"{f}/{db}"], None if o is None else o[f"{f}/{db}"], dbf) for f in ALIAS_FREQS) + " |")
        if "program_asr" in fig:
            o = get(old, "program_asr")
            w("| preset 1 | " + " | ".join(
                cmp(fig["program_asr"][f"{f}/{db}"], None if o is None else o[f"{f}/{db}"], dbf)
                for f in ALIAS_FREQS) + " |")
        w("")
    w("![aliasing](captures/aliasing.png)")
    w("")
    if "phase_db" in fig:
        w("## 44.1 kHz phase test")
        w("")
        o = get(old, "phase_db")
        w(f"resources/demo-riff.wav at 44.1 kHz through preset 1, plain against {PHASE_SHIFT} samples later: the "
          f"difference is **{fig['phase_db']:.1f} dB**" + ("" if o is None else f" (previous files: {o:.1f} dB)")
          + " relative to the plain render.")
        w("")
    w("## Loudness metadata")
    w("")
    w("| file | loudness | level factor | gain |")
    w("|---|---|---|---|")
    for key, name in CAPTURES:
        f = fig["files"][key]
        w(f"| {key}.nam | {f['loudness']:.2f} dB | {metrics.loudness_gain(f['loudness']):.3f} | {f['gain']:.3f} |")
    w("")
    return "\n".join(L)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--high", default=os.path.join(ROOT, "resources", "high.nam"))
    ap.add_argument("--modern", default=os.path.join(ROOT, "resources", "modern.nam"))
    ap.add_argument("--render", default=os.path.join(ROOT, "build", "tarnveil-render"),
                    help="tarnveil-render binary ('' to skip the whole-program figures)")
    ap.add_argument("--work", default=os.path.join(HERE, "runs"))
    ap.add_argument("--docs", default=os.path.join(ROOT, "docs"), help="where captures.md and captures/ go")
    ap.add_argument("--compare", help="figures JSON of another evaluation to show beside")
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--figures", help="write the report from this figures JSON instead of measuring")
    a = ap.parse_args()
    start = time.time()
    os.makedirs(a.work, exist_ok=True)
    binary = a.render if a.render and os.path.exists(a.render) else None
    if a.figures:
        with open(a.figures) as f:
            fig = json.load(f)
    else:
        fig = measure({"high": a.high, "modern": a.modern}, a.work, binary, a.threads)
        fig["seconds"] = time.time() - start
    old = None
    if a.compare:
        with open(a.compare) as f:
            old = json.load(f)
    os.makedirs(a.docs, exist_ok=True)
    os.makedirs(os.path.join(a.docs, "captures"), exist_ok=True)
    with open(os.path.join(a.docs, "captures", "figures.json"), "w") as f:
        json.dump(fig, f, indent=1)
    plots(fig, a.docs)
    with open(os.path.join(a.docs, "captures.md"), "w") as f:
        f.write(report(fig, old, fig.get("seconds", time.time() - start)))
    print(f"report written in {time.time() - start:.0f} s", flush=True)


if __name__ == "__main__":
    main()
