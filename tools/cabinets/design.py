#!/usr/bin/python3
"""Builds the cabinet character filters from their targets in targets.py.

    /usr/bin/python3 tools/cabinets/design.py            # writes resources/cab*.fir
    /usr/bin/python3 tools/cabinets/design.py --report   # also prints band levels

Each target magnitude is turned into a minimum-phase impulse response by the
real-cepstrum method on a fine frequency grid (fine enough that the cepstrum
does not alias), cut to 2048 taps with a raised-cosine tail that reaches exactly
zero on the last tap, and scaled so that the taps sum to one: the engine blends
these over a capture that already has its level, so the low end must pass at
unity. Minimum phase keeps the filter's energy at the front, so blending it
over the dry capture adds colour, not a pre-echo or a smeared attack.
"""

import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from targets import CABINETS, SAMPLE_RATE, TAPS  # noqa: E402

GRID = 1 << 17          # FFT size of the design grid (0.37 Hz bins)
TAIL_START = 1024       # the raised-cosine fade runs over the second half


def biquad_response(b, a, w):
    z = np.exp(-1j * w)
    return (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z)


def peaking(f0, gain_db, q, w):
    big_a = 10.0 ** (gain_db / 40.0)
    w0 = 2.0 * np.pi * f0 / SAMPLE_RATE
    alpha = np.sin(w0) / (2.0 * q)
    b = [1 + alpha * big_a, -2 * np.cos(w0), 1 - alpha * big_a]
    a = [1 + alpha / big_a, -2 * np.cos(w0), 1 - alpha / big_a]
    return biquad_response(b, a, w)


def high_shelf(f0, gain_db, slope, w):
    big_a = 10.0 ** (gain_db / 40.0)
    w0 = 2.0 * np.pi * f0 / SAMPLE_RATE
    cw, sw = np.cos(w0), np.sin(w0)
    alpha = sw / 2.0 * np.sqrt((big_a + 1 / big_a) * (1 / slope - 1) + 2)
    k = 2 * np.sqrt(big_a) * alpha
    b = [big_a * ((big_a + 1) + (big_a - 1) * cw + k),
         -2 * big_a * ((big_a - 1) + (big_a + 1) * cw),
         big_a * ((big_a + 1) + (big_a - 1) * cw - k)]
    a = [(big_a + 1) - (big_a - 1) * cw + k,
         2 * ((big_a - 1) - (big_a + 1) * cw),
         (big_a + 1) - (big_a - 1) * cw - k]
    # A shelf of 0 dB has a singular slope formula only at slope 1; the
    # coefficients above stay finite for every slope used here.
    return biquad_response(b, a, w)


def mic_blend(mic, f):
    """The 57 plus a second microphone further back, normalised to 0 dB at DC."""
    tau = mic["delay_us"] * 1e-6
    colour = 1.0 / (1.0 + 1j * f / mic["rolloff_hz"])
    blend = 1.0 + mic["level"] * colour * np.exp(-2j * np.pi * f * tau)
    return blend / (1.0 + mic["level"])


def target_magnitude(cab, air_db, f):
    w = 2.0 * np.pi * f / SAMPLE_RATE
    h = np.ones_like(f, dtype=complex)
    for f0, g, q in cab["peaks"]:
        h *= peaking(f0, g, q, w)
    for f0, g, s in cab["shelves"]:
        h *= high_shelf(f0, g, s, w)
    h *= mic_blend(cab["mic"], f)
    h *= high_shelf(cab["air"]["corner_hz"], air_db, 0.5, w)
    return np.abs(h)


def minimum_phase(magnitude_half):
    """Minimum-phase impulse response (length GRID) from a magnitude on rfft bins."""
    log_mag = np.log(np.maximum(magnitude_half, 1e-9))
    cepstrum = np.fft.irfft(log_mag, GRID)
    fold = np.zeros(GRID)
    fold[0] = cepstrum[0]
    fold[1:GRID // 2] = 2.0 * cepstrum[1:GRID // 2]
    fold[GRID // 2] = cepstrum[GRID // 2]
    return np.fft.irfft(np.exp(np.fft.rfft(fold)), GRID)


def tail_window():
    w = np.ones(TAPS)
    n = np.arange(TAIL_START, TAPS)
    w[TAIL_START:] = 0.5 * (1.0 + np.cos(np.pi * (n - TAIL_START) / (TAPS - 1 - TAIL_START)))
    w[-1] = 0.0
    return w


def design(cab, air_db):
    f = np.fft.rfftfreq(GRID, 1.0 / SAMPLE_RATE)
    h = minimum_phase(target_magnitude(cab, air_db, f))[:TAPS] * tail_window()
    h /= h.sum()
    h[-1] = 0.0  # +0.0: the window's zero times a negative tap would store the sign bit
    return h


def solve_air(cab):
    """Air-shelf gain that puts the first tap on the cabinet's figure."""
    lo, hi = -8.0, 8.0
    for _ in range(50):
        mid = 0.5 * (lo + hi)
        if design(cab, mid)[0] < cab["first_tap"]:
            lo = mid
        else:
            hi = mid
    return 0.5 * (lo + hi)


def band_db(taps, lo, hi):
    """Mean level in dB of the response over [lo, hi] Hz."""
    n = 1 << 15
    spectrum = np.abs(np.fft.rfft(taps, n))
    f = np.fft.rfftfreq(n, 1.0 / SAMPLE_RATE)
    sel = (f >= lo) & (f <= hi)
    return float(np.mean(20.0 * np.log10(spectrum[sel])))


BANDS = [("low 70-110", 70, 110), ("low-mid 150-300", 150, 300),
         ("mid 400-800", 400, 800), ("upper-mid 1.2-2k", 1200, 2000),
         ("presence 2-3k", 2000, 3000), ("high 5-10k", 5000, 10000)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources"))
    parser.add_argument("--report", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for cab in CABINETS:
        air = solve_air(cab)
        taps = design(cab, air).astype("<f4")
        with open(os.path.join(args.out, cab["file"]), "wb") as out:
            out.write(taps.tobytes())
        print(f'{cab["file"]}  {cab["name"]:14s} air {air:+.2f} dB  first {taps[0]:.4f}  '
              f'sum {taps.astype(float).sum():.6f}  max rest {np.abs(taps[1:]).max():.4f}')
        if args.report:
            print("    " + "  ".join(f"{name} {band_db(taps, lo, hi):+.2f}" for name, lo, hi in BANDS))


if __name__ == "__main__":
    main()
