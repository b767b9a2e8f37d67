"""Test tones for teaching band-limited behaviour, and the aliasing-to-signal ratio.

The rigs run their nonlinear stages 8x oversampled, so their response to a
sine holds the harmonics below 24 kHz and nothing else. A model at 48 kHz
whose activations fold harmonics back shows them as energy between the
harmonics. Trained on steady sines with the rig's output as target (and a term
that punishes that in-between energy directly), the model learns to keep it
down.

Bin-exact sines: a frequency of k * RATE / N with k odd repeats exactly every N
samples, so an N-point FFT of a steady stretch has the fundamental and its
harmonics on bins k, 2k, 3k, ... and no leakage. A harmonic m*f above Nyquist
folds to a bin that is a multiple of k only after k folds (N is a power of two,
k odd), so every folded product of the first few dozen harmonics lands between
harmonic bins.

Aliasing-to-signal ratio (ASR, dBc) = 10 log10(power on every bin that is not
a harmonic of the fundamental, above 30 Hz) / (power on the fundamental's bin).
"""

import numpy as np

RATE = 48000
N_ALIAS = 8192  # window of the training term
LOW_BIN_HZ = 30.0


def exact_frequency(f, n):
    """The nearest frequency with an odd number of cycles in n samples."""
    k = int(round(f * n / RATE))
    if k % 2 == 0:
        k += 1 if f * n / RATE >= k else -1
    return k, k * RATE / n


def sine(k, n, length, amplitude, phase=0.0):
    t = np.arange(length)
    return amplitude * np.sin(2 * np.pi * k * t / n + phase)


def harmonic_mask(k, n):
    """Boolean masks over the rfft bins: (harmonic bins, non-harmonic bins counted as aliasing)."""
    bins = np.arange(n // 2 + 1)
    harmonic = (bins % k) == 0
    low = bins < int(np.ceil(LOW_BIN_HZ * n / RATE))
    return harmonic & ~low, ~harmonic & ~low


def asr_db(y, k, n):
    """ASR of the last n samples of y (a steady response to a bin-exact sine of bin k)."""
    spec = np.abs(np.fft.rfft(np.asarray(y[-n:], float))) ** 2
    _, alias = harmonic_mask(k, n)
    return float(10 * np.log10(spec[alias].sum() / spec[k] + 1e-30))


def tone_take(seconds, seed):
    """A take of steady sines, two-tones and log sweeps at many levels (-40 to +6 dBFS peaks)."""
    rng = np.random.default_rng(seed)
    parts = []
    total = 0
    while total < seconds * RATE:
        kind = rng.integers(0, 3)
        dur = int(rng.uniform(0.4, 2.0) * RATE)
        level = 10 ** (rng.uniform(-40, 6) / 20)
        t = np.arange(dur) / RATE
        if kind == 0:
            f = np.exp(rng.uniform(np.log(60), np.log(10000)))
            x = np.sin(2 * np.pi * f * t)
        elif kind == 1:
            f1 = np.exp(rng.uniform(np.log(60), np.log(6000)))
            f2 = f1 * rng.uniform(1.05, 2.5)
            x = 0.5 * (np.sin(2 * np.pi * f1 * t) + np.sin(2 * np.pi * f2 * t + rng.uniform(0, 6.3)))
        else:
            f0, f1 = 40.0, rng.uniform(6000, 14000)
            if rng.random() < 0.5:
                f0, f1 = f1, f0
            T = dur / RATE
            x = np.sin(2 * np.pi * f0 * T / np.log(f1 / f0) * (np.exp(t / T * np.log(f1 / f0)) - 1))
        ramp = min(480, dur // 4)
        env = np.ones(dur)
        env[:ramp] = np.linspace(0, 1, ramp)
        env[-ramp:] = np.linspace(1, 0, ramp)
        parts.append(level * x * env)
        gap = np.zeros(int(rng.uniform(0.02, 0.3) * RATE))
        parts.append(gap)
        total += dur + len(gap)
    return np.concatenate(parts)[: int(seconds * RATE)]


def sine_bank(count, seed, length, lead_in, fmin=200.0, fmax=8000.0, lo_db=-40.0, hi_db=6.0):
    """count steady sines for the aliasing term: (inputs (count, lead_in + length), bins k)."""
    rng = np.random.default_rng(seed)
    xs, ks = [], []
    for _ in range(count):
        k, _ = exact_frequency(np.exp(rng.uniform(np.log(fmin), np.log(fmax))), N_ALIAS)
        a = 10 ** (rng.uniform(lo_db, hi_db) / 20)
        x = sine(k, N_ALIAS, lead_in + length, a, rng.uniform(0, 2 * np.pi))
        ramp = 2400
        x[:ramp] *= np.linspace(0, 1, ramp)
        xs.append(x)
        ks.append(k)
    return np.array(xs), np.array(ks)
