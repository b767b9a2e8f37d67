#!/usr/bin/env python3
"""Synthesises the demo riff that `scripts/run` renders when there is no display: about eight
seconds of dry guitar DI at 48 kHz, mono, 24-bit, peaking near -6 dBFS.

The strings are Karplus-Strong loops with a fractional-delay tuning, a loss filter that darkens with
time, and a pickup comb (the pickup sits 1/7 of the string length from the bridge, which notches
the harmonics a bridge pickup cannot see). A gentle body resonance and a pick transient make it read
as a guitar rather than a synth. The score: a low-E palm-muted gallop, a power chord held with
vibrato, an open E minor strum, a single-note line with a bend, and a final chugged stop.

Run: /usr/bin/python3 tools/demo/make_demo_riff.py [OUT.wav]
"""
import sys
import wave

import numpy as np

RATE = 48000
RNG = np.random.default_rng(7)
E2 = 82.4069


def string_note(freq, seconds, velocity=0.8, mute=0.0, bend=None):
    """One plucked string. mute in 0..1 shortens and darkens it like a palm on the bridge."""
    n = int(seconds * RATE)
    out = np.zeros(n)
    period = RATE / freq
    length = int(period) + 2
    # Pick excitation: filtered noise burst, brighter for harder picks.
    burst = RNG.uniform(-1, 1, length)
    brightness = 0.35 + 0.5 * velocity
    for i in range(1, length):
        burst[i] = brightness * burst[i] + (1 - brightness) * burst[i - 1]
    buf = burst * velocity
    loss = 0.996 - 0.03 * mute
    damp = 0.5 - 0.35 * mute
    pos = 0.0
    prev = 0.0
    ring = np.zeros(length * 4)
    ring[:length] = buf
    write = length
    for i in range(n):
        f = freq if bend is None else freq * bend(i / RATE)
        delay = RATE / f
        read = write - delay
        k = int(np.floor(read))
        frac = read - k
        a = ring[k % len(ring)]
        b = ring[(k + 1) % len(ring)]
        y = a + (b - a) * frac
        y = loss * ((1 - damp) * y + damp * prev)
        prev = y
        ring[write % len(ring)] = y
        write += 1
        out[i] = y
        pos += 1
    # Pickup comb: subtract the wave seen a fraction of a period later.
    lag = max(1, int(period / 7))
    picked = out.copy()
    picked[lag:] -= 0.8 * out[:-lag]
    env = np.ones(n)
    release = int(0.01 * RATE)
    env[-release:] = np.linspace(1, 0, release)
    return picked * env


def body(x):
    """Two-pole resonances near 110 Hz and 2.3 kHz, mixed lightly with the direct signal."""
    y = x.copy()
    for freq, r, mix in ((110.0, 0.995, 0.08), (2300.0, 0.97, 0.05)):
        w = 2 * np.pi * freq / RATE
        a1, a2 = -2 * r * np.cos(w), r * r
        s1 = s2 = 0.0
        res = np.zeros_like(x)
        for i, v in enumerate(x):
            o = v - a1 * s1 - a2 * s2
            s2, s1 = s1, o
            res[i] = o
        y += mix * res / (np.max(np.abs(res)) + 1e-9) * np.max(np.abs(x))
    return y


def place(track, start, note):
    i = int(start * RATE)
    end = min(len(track), i + len(note))
    track[i:end] += note[: end - i]


def main():
    out_path = sys.argv[1] if len(sys.argv) > 1 else "resources/demo-riff.wav"
    total = 8.4
    track = np.zeros(int(total * RATE))
    t = 0.0
    eighth = 60.0 / 140 / 2
    # Gallop on low E, palm-muted.
    for bar in range(2):
        for step in (0, 1, 1.5, 2, 3, 3.5):
            place(track, t + step * eighth, string_note(E2, 0.22, 0.85, mute=0.85))
        t += 4 * eighth
    # Power chord E5 (E2, B2, E3) with a slow vibrato on the top note.
    vib = lambda s: 1 + 0.004 * np.sin(2 * np.pi * 5.5 * s) * min(1.0, s / 0.4)
    for i, f in enumerate((E2, E2 * 1.4983, E2 * 2)):
        place(track, t + 0.006 * i, string_note(f, 1.4, 0.75, bend=vib if i == 2 else None))
    t += 1.5
    # Open E minor strum, down then up.
    emin = (E2, 123.47, 164.81, 196.0, 246.94, 329.63)
    for i, f in enumerate(emin):
        place(track, t + 0.012 * i, string_note(f, 1.0, 0.6))
    for i, f in enumerate(reversed(emin[2:])):
        place(track, t + 0.5 + 0.010 * i, string_note(f, 0.7, 0.45))
    t += 1.3
    # Single-note line with a whole-tone bend on the last note.
    line = (164.81, 196.0, 220.0, 246.94, 220.0, 196.0)
    for i, f in enumerate(line):
        place(track, t + i * eighth, string_note(f, eighth * 1.1, 0.7))
    t += len(line) * eighth
    rise = lambda s: 2 ** (min(1.0, s / 0.25) * 2 / 12)
    place(track, t, string_note(220.0, 0.9, 0.75, bend=rise))
    t += 1.0
    # Chugged stop.
    for step in range(6):
        place(track, t + step * eighth * 0.5, string_note(E2, 0.12, 0.9, mute=0.9))
    place(track, t + 3 * eighth + 0.05, string_note(E2, 0.9, 0.9))

    track = body(track)
    track *= 0.5 / np.max(np.abs(track))  # -6 dBFS peak
    pcm = np.clip(np.round(track * (2 ** 23 - 1)), -(2 ** 23), 2 ** 23 - 1).astype(np.int32)
    raw = b"".join(int(v).to_bytes(3, "little", signed=True) for v in pcm)
    with wave.open(out_path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(3)
        w.setframerate(RATE)
        w.writeframes(raw)
    print(f"wrote {out_path}: {len(track) / RATE:.2f} s")


if __name__ == "__main__":
    main()
