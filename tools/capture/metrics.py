"""Loudness, gain and error figures written into the model metadata.

Loudness and gain follow the definitions of the public NAM trainer, so that
players which normalise by them treat TARNVEIL's captures like any other:

- The standard input is one second of pink noise at 48 kHz, made here with a
  fixed seed: zero-mean pink noise (white noise shaped by 1/sqrt(f) in the
  frequency domain) plus a DC offset of -28 dBFS, scaled to an RMS of
  -14.97 dBFS and limited to a peak of -3 dBFS (clip and rescale until both
  hold; only a handful of samples are touched).
- loudness (dB) = 20 log10(RMS of the output) for that input, the device fed
  from rest (for a model: the input preceded by receptive-field zeros, so the
  output is exactly as long as the input).
- gain (0..1): with R(g) the output RMS for the input scaled by g = 0, 0.1,
  ..., 1 and M = 11 R(1), gain = clip((sum R(g) - M/2) / (M/2), 0, 1). A linear
  device scores 0, one that saturates at the first step scores close to 1.

TARNVEIL's processor turns loudness L into the level factor 10^((-18 - L)/20).
"""

import numpy as np

RATE = 48000


def standard_input(seed=20240601):
    rng = np.random.default_rng(seed)
    n = RATE
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.fft.rfftfreq(n, 1.0 / RATE)
    spectrum[1:] /= np.sqrt(f[1:])
    spectrum[0] = 0.0
    pink = np.fft.irfft(spectrum, n)
    pink -= pink.mean()
    dc = -(10 ** (-28 / 20))
    target_rms = 10 ** (-14.97 / 20)
    peak = 10 ** (-3 / 20)
    x = pink
    for _ in range(50):
        ac_rms = np.sqrt(max(target_rms**2 - dc**2, 0.0))
        x = (x - x.mean()) * (ac_rms / np.std(x)) + dc
        if np.max(np.abs(x)) <= peak * (1 + 1e-9):
            break
        x = np.clip(x, -peak, peak)
    return np.clip(x, -peak, peak)


def rms_db(y):
    return 20 * np.log10(np.sqrt(np.mean(np.square(y))) + 1e-30)


def loudness(device):
    """device: callable mapping an input array (from rest) to an output array."""
    return float(rms_db(device(standard_input())))


def gain(device):
    x = standard_input()
    r = np.array([np.sqrt(np.mean(np.square(device(g * x)))) for g in np.linspace(0, 1, 11)])
    m = 11 * r[-1]
    return float(np.clip((r.sum() - 0.5 * m) / (0.5 * m), 0.0, 1.0))


def esr(target, output):
    target = np.asarray(target, float)
    output = np.asarray(output, float)
    return float(np.sum((target - output) ** 2) / np.sum(target**2))


def loudness_gain(level_db):
    return 10 ** (0.05 * (-18.0 - level_db))
