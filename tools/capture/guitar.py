"""Synthetic DI guitar: what a player would feed the rig in a capture session.

A capture is only as good as the playing it was trained on: the model must have
heard every kind of signal the amplifier will get later. The synthesizer plays an
electric guitar in standard tuning and records it "direct in", at 48 kHz.

String model. A plucked string is a sum of partials n = 1..N below 12 kHz, with
- stiff-string inharmonicity: f_n = n f0 sqrt(1 + B n^2);
- the pluck position beta (distance from the bridge as a fraction of the string)
  weighting partial n by sin(n pi beta) / n^2 (a triangular initial shape), made
  brighter for hard picking (the pick's own spectrum, 1/n^2 -> 1/n^1.5);
- the pickup position gamma weighting by sin(n pi gamma), times n because a
  magnetic pickup senses string velocity, not displacement;
- frequency-dependent decay: each partial decays with time constant
  tau / (1 + (f_n / f_damp)^2), so the sound darkens as it rings; palm muting
  shortens tau and lowers f_damp;
- pitch movement (bends, vibrato, slides) applied to all partials through the
  integrated instantaneous frequency, so partials stay harmonic while bending;
- a short band-passed noise burst for the pick attack, and a 6-12 ms damping
  fade when the fretting hand releases a note.
Pickup and body. The summed string signal goes through the pickup's resonance
(a second-order low-pass peak near 3-4 kHz: pickup inductance against cable
capacitance) and two mild body resonances of a solid-body instrument.

Phrases (each a few seconds): single notes across the neck, power chords, open
chords strummed down and up, palm-muted chugs and gallops, bends and vibrato,
fast alternate picking, dynamics from very soft to hard, and test signals
(logarithmic sine sweeps at several levels, pink and white noise bursts) with
silence gaps between phrases. Each guitar phrase is scaled to a peak drawn
between -6 and -1 dBFS; the dynamics inside a phrase come from the picking
velocities. All randomness comes from one seeded generator: the same seed gives
the same audio bit for bit.
"""

import numpy as np
from scipy import signal

import filters as F

RATE = 48000
OPEN_STRINGS = (82.41, 110.0, 146.83, 196.0, 246.94, 329.63)  # E2 A2 D3 G3 B3 E4


def _fret(string, fret):
    return OPEN_STRINGS[string] * 2 ** (fret / 12)


class Guitar:
    def __init__(self, rng):
        self.rng = rng
        self.pickup_gamma = 0.09  # bridge pickup
        self.body = F.chain(F.peak(180.0, 1.5, 2.0, RATE), F.peak(420.0, 1.0, 2.5, RATE))

    def note(self, f0, dur, velocity, mute=0.0, bend=None, vibrato=0.0, ring=0.0):
        """One plucked note; returns dur + ring seconds of audio.

        bend: (start s, rise s, semitones) or None; vibrato: depth in semitones.
        mute: 0 (open) .. 1 (hard palm mute).
        """
        rng = self.rng
        total = dur + ring
        n = max(int(total * RATE), 16)
        t = np.arange(n) / RATE
        semis = np.zeros(n)
        if bend is not None:
            start, rise, amount = bend
            semis += amount * np.clip((t - start) / rise, 0, 1) ** 0.7 * (t >= start)
        if vibrato > 0:
            rate = rng.uniform(4.5, 6.5)
            onset = np.clip((t - 0.25 * total) / (0.2 * total + 1e-9), 0, 1)
            semis += vibrato * onset * np.sin(2 * np.pi * rate * t)
        freq_scale = 2 ** (semis / 12)
        B = rng.uniform(0.5e-4, 2e-4)
        beta = rng.uniform(0.08, 0.25)
        partials = np.arange(1, 80)
        fn = partials * f0 * np.sqrt(1 + B * partials**2)
        keep = fn < 12000
        partials, fn = partials[keep], fn[keep]
        pick_slope = 2.0 - 0.5 * velocity
        amp = np.abs(np.sin(partials * np.pi * beta)) / partials**pick_slope
        amp *= np.sin(partials * np.pi * self.pickup_gamma) * partials
        amp *= np.exp(-fn / (2500 + 6000 * velocity))
        tau = rng.uniform(1.2, 2.5) * (1 - 0.93 * mute)
        f_damp = 3500 * (1 - 0.8 * mute)
        taus = tau / (1 + (fn / f_damp) ** 2)
        phase0 = rng.uniform(0, 2 * np.pi, len(partials))
        inst = np.cumsum(freq_scale) / RATE  # integrated frequency scale (seconds * ratio)
        out = np.zeros(n)
        for k in range(len(partials)):
            if amp[k] == 0:
                continue
            out += amp[k] * np.exp(-t / taus[k]) * np.sin(2 * np.pi * fn[k] * inst + phase0[k])
        # Pick attack: a few ms of band-passed noise.
        na = int(0.004 * RATE)
        click = rng.standard_normal(na) * np.exp(-np.arange(na) / (0.0008 * RATE))
        click = signal.sosfilt(F.chain(F.highpass2(1500, 0.7, RATE), F.lowpass2(6000, 0.7, RATE)), click)
        out[:na] += 0.15 * velocity * click * np.max(np.abs(amp))
        # String attack is not instantaneous: a 0.5-1.5 ms rise.
        rise = int(rng.uniform(0.0005, 0.0015) * RATE)
        out[:rise] *= np.linspace(0, 1, rise)
        # Fretting hand releases the note at dur (ring extends open strings).
        end = int(dur * RATE)
        fade = int(rng.uniform(0.006, 0.012) * RATE)
        if end < n:
            env = np.ones(n)
            env[end:] = 0.0
            seg = env[max(end - fade, 0):end]
            env[max(end - fade, 0):end] = np.linspace(1, 0, len(seg))
            out *= env
        return out * velocity / (np.max(np.abs(out)) + 1e-12)

    def finish(self, x):
        """Pickup resonance and body, as the DI box hears the guitar."""
        pickup = F.peak(3200.0, 4.0, 1.4, RATE)
        lp = F.lowpass2(5500.0, 0.9, RATE)
        return signal.sosfilt(F.chain(pickup, lp, self.body), x)


class Phrases:
    """Generators of a few seconds of playing each; all use the shared seeded rng."""

    def __init__(self, seed):
        self.rng = np.random.default_rng(seed)
        self.g = Guitar(self.rng)

    def _place(self, buf, x, at):
        i = int(at * RATE)
        if i >= len(buf):
            return
        m = min(len(x), len(buf) - i)
        buf[i:i + m] += x[:m]

    def single_notes(self, seconds):
        rng, buf, t = self.rng, np.zeros(int(seconds * RATE)), 0.0
        while t < seconds:
            s = rng.integers(0, 6)
            f = _fret(s, rng.integers(0, 20))
            d = rng.uniform(0.12, 1.2)
            self._place(buf, self.g.note(f, d, rng.uniform(0.15, 1.0), mute=rng.choice([0, 0, 0.3])), t)
            t += d + rng.choice([0.0, 0.0, rng.uniform(0.02, 0.3)])
        return buf

    def power_chords(self, seconds):
        rng, buf, t = self.rng, np.zeros(int(seconds * RATE)), 0.0
        while t < seconds:
            root = rng.integers(0, 3)
            fr = rng.integers(0, 13)
            d = rng.choice([0.25, 0.5, 1.0, 1.5])
            v = rng.uniform(0.4, 1.0)
            mute = rng.choice([0.0, 0.0, 0.6])
            for k, (s, df) in enumerate([(root, 0), (root + 1, 2), (root + 2, 2)]):
                self._place(buf, self.g.note(_fret(s, fr + df), d, v * rng.uniform(0.8, 1.0), mute=mute),
                            t + k * rng.uniform(0.003, 0.01))
            t += d + rng.uniform(0.0, 0.15)
        return buf

    OPEN_CHORDS = (
        (0, 2, 2, 1, 0, 0), (None, 0, 2, 2, 2, 0), (None, None, 0, 2, 3, 2), (3, 2, 0, 0, 0, 3),
        (None, 3, 2, 0, 1, 0), (0, 2, 2, 0, 0, 0), (None, 0, 2, 2, 1, 0),
    )

    def open_chords(self, seconds):
        rng, buf, t = self.rng, np.zeros(int(seconds * RATE)), 0.0
        while t < seconds:
            shape = self.OPEN_CHORDS[rng.integers(0, len(self.OPEN_CHORDS))]
            d = rng.choice([0.5, 1.0, 2.0])
            v = rng.uniform(0.2, 1.0)
            up = rng.random() < 0.3
            order = [s for s in (range(5, -1, -1) if up else range(6)) if shape[s] is not None]
            spread = rng.uniform(0.006, 0.02)
            for k, s in enumerate(order):
                self._place(buf, self.g.note(_fret(s, shape[s]), d, v * rng.uniform(0.7, 1.0)), t + k * spread)
            t += d
        return buf

    def chugs(self, seconds):
        rng, buf, t = self.rng, np.zeros(int(seconds * RATE)), 0.0
        bpm = rng.uniform(110, 190)
        step = 60 / bpm / 4
        gallop = rng.random() < 0.5
        k = 0
        while t < seconds:
            accent = (k % 4 == 0)
            fr = rng.choice([0, 0, 0, 1, 3, 5])
            mute = 0.85 if not accent or rng.random() < 0.6 else 0.2
            d = step * (2 if accent and not gallop else 1) * 0.95
            v = rng.uniform(0.7, 1.0) if accent else rng.uniform(0.35, 0.75)
            for s, df in ((0, 0), (1, 2)):
                self._place(buf, self.g.note(_fret(s, fr + df), d, v, mute=mute), t + s * 0.003)
            t += step * (2 if accent and not gallop else 1) if not gallop else step * (2 if k % 3 == 0 else 1)
            k += 1
        return buf

    def bends(self, seconds):
        rng, buf, t = self.rng, np.zeros(int(seconds * RATE)), 0.0
        while t < seconds:
            s = rng.integers(2, 6)
            d = rng.uniform(0.8, 2.0)
            bend = (rng.uniform(0.05, 0.3), rng.uniform(0.08, 0.3), rng.choice([1.0, 2.0, 2.0, 3.0]))
            note = self.g.note(_fret(s, rng.integers(5, 17)), d, rng.uniform(0.5, 1.0),
                               bend=bend if rng.random() < 0.7 else None, vibrato=rng.uniform(0.1, 0.5))
            self._place(buf, note, t)
            t += d
        return buf

    def fast_picking(self, seconds):
        rng, buf, t = self.rng, np.zeros(int(seconds * RATE)), 0.0
        step = 60 / rng.uniform(140, 200) / rng.choice([4, 6])
        s = rng.integers(0, 6)
        fr = rng.integers(2, 14)
        while t < seconds:
            fr = int(np.clip(fr + rng.integers(-2, 3), 0, 19))
            if rng.random() < 0.15:
                s = int(np.clip(s + rng.integers(-1, 2), 0, 5))
            self._place(buf, self.g.note(_fret(s, fr), step * 0.98, rng.uniform(0.4, 1.0),
                                         mute=rng.choice([0.0, 0.3])), t)
            t += step
        return buf

    def dynamics(self, seconds):
        rng, buf, t = self.rng, np.zeros(int(seconds * RATE)), 0.0
        count = max(int(seconds / 0.6), 2)
        levels = np.geomspace(0.02, 1.0, count)
        if rng.random() < 0.5:
            levels = levels[::-1]
        root, fr = rng.integers(0, 3), rng.integers(0, 10)
        for v in levels:
            for k, (s, df) in enumerate([(root, 0), (root + 1, 2)]):
                self._place(buf, self.g.note(_fret(s, fr + df), 0.55, v), t + 0.004 * k)
            t += 0.6
        return buf

    def sweep(self, seconds):
        n = int(seconds * RATE)
        t = np.arange(n) / RATE
        f1, f2 = 30.0, 12000.0
        k = np.log(f2 / f1)
        x = np.sin(2 * np.pi * f1 * seconds / k * (np.exp(t / seconds * k) - 1))
        fade = int(0.01 * RATE)
        x[:fade] *= np.linspace(0, 1, fade)
        x[-fade:] *= np.linspace(1, 0, fade)
        return x * 10 ** (self.rng.uniform(-36, -6) / 20)

    def noise(self, seconds):
        n = int(seconds * RATE)
        w = self.rng.standard_normal(n)
        if self.rng.random() < 0.6:
            shaped = np.fft.rfft(w)
            f = np.fft.rfftfreq(n, 1 / RATE)
            shaped[1:] /= np.sqrt(f[1:])
            shaped[0] = 0
            w = np.fft.irfft(shaped, n)
        w /= np.max(np.abs(w))
        env = np.ones(n)
        fade = int(0.005 * RATE)
        env[:fade] = np.linspace(0, 1, fade)
        env[-fade:] = np.linspace(1, 0, fade)
        return w * env * 10 ** (self.rng.uniform(-40, -6) / 20)


GUITAR_KINDS = ("single_notes", "power_chords", "open_chords", "chugs", "bends", "fast_picking", "dynamics")
TEST_KINDS = ("sweep", "noise")


def performance(seconds, seed):
    """A take of about `seconds` seconds: guitar phrases, test signals and gaps, in seeded order."""
    p = Phrases(seed)
    rng = p.rng
    parts = []
    total = 0.0
    k = 0
    while total < seconds:
        if k % 5 == 4:
            kind = TEST_KINDS[rng.integers(0, len(TEST_KINDS))]
            dur = rng.uniform(0.5, 3.0) if kind == "sweep" else rng.uniform(0.2, 0.8)
            x = getattr(p, kind)(dur)
        else:
            kind = GUITAR_KINDS[k % 5 if k < 5 else rng.integers(0, len(GUITAR_KINDS))]
            dur = rng.uniform(2.5, 6.0)
            x = p.g.finish(getattr(p, kind)(dur))
            x *= 10 ** (rng.uniform(-6, -1) / 20) / (np.max(np.abs(x)) + 1e-12)
        parts.append(x)
        gap = np.zeros(int(rng.uniform(0.05, 0.8) * RATE))
        parts.append(gap)
        total += (len(x) + len(gap)) / RATE
        k += 1
    return np.concatenate(parts)[: int(seconds * RATE)]
