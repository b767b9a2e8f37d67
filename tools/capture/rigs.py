"""The two reference rigs that TARNVEIL's amplifier captures are learned from.

A rig is a fixed, deterministic chain of idealised stages; it plays the role of the
real amplifier, microphone and cabinet in an ordinary capture session. Every stage
is written for what it does to the sound, not as a circuit simulation, but each
one follows the physics of the part it stands for closely enough that the two
channels behave like real amplifiers of their kind:

1. Input: a coupling high-pass (the input capacitor, around 10-20 Hz) and the
   input impedance effect, the slight treble loss of a pickup loaded by cable
   capacitance and the amplifier's 1 MOhm input (a gentle high shelf).
2. Pre-shaping (Modern Metal only): the "tight" boost a modern metal player puts
   in front of the amp, a low cut near 150 Hz with a broad push around
   800 Hz, so the low strings no longer smear when the following stages clip.
   This is most of why that channel's low end is firm and its chugs are tight.
3. Three (High Gain) or four (Modern Metal) cascaded triode stages. Each stage:
   - a coupling high-pass into its grid (the coupling capacitor and grid leak):
     small capacitors tighten the low end stage by stage;
   - a Miller-like low-pass (grid stopper against the multiplied plate-grid
     capacitance), which tames the fizz a chain of clippers would build up;
   - a cathode bypass shelf: a partially bypassed cathode resistor gives more
     gain above a corner frequency, a fully bypassed one gives full gain from
     the bass up; the corners are where each channel's voicing is set;
   - asymmetric soft clipping around a bias point: grid conduction clamps the
     positive grid swing quickly (saturating at +1), plate cut-off limits the
     negative swing more softly and later (at -headroom); the stage inverts.
     The bias point decides how asymmetric (even-harmonic) the stage sounds:
     a "cold" stage biased near cut-off clips one side early;
   - bias shift: when the grid conducts, the coupling capacitor charges and
     moves the operating point colder for some milliseconds (a rectify-and-smooth
     of the positive grid excursion subtracted from the bias). This is the
     blocking and "bloom" of a pushed tube preamp; its time constant (a few ms)
     is well within what the learned model can see.
4. A passive three-knob tone stack (the bass/mid/treble network of classic
   British and American amplifiers) at fixed settings per channel. Its transfer
   function is obtained by nodal analysis of the network (solved at 40
   frequencies and fitted by the third-order rational function that is its true
   order, exact to 1e-11), then discretised. A make-up gain follows, as the
   cathode follower and phase inverter would provide.
5. A push-pull power stage: presence (less negative feedback at high
   frequencies, a high shelf) and resonance/depth (less feedback around the
   speaker's bass resonance, a low peak) shape the drive ahead of a soft
   symmetric clipper; a symmetric clipper because the two halves of a push-pull
   pair cancel even harmonics. Sag (High Gain only): a smoothed measure of the
   stage's drive lowers its gain a little, the compression of a sagging tube
   rectifier supply; short enough (25 ms) that the model can learn it.
6. The output transformer's band limit (a second-order high-pass and low-pass).
7. The captured speaker cabinet (closed-back 4x12 with microphone): a low
   resonance near 80-120 Hz with the roll-off of a closed box below it, a
   mid-range dip, presence peaks between 2 and 4 kHz and a steep roll-off
   above 5-6 kHz, with the notch typical of a close dynamic microphone.
8. An output level that puts the rig's loudness (see metrics.py) at -16.5 dB,
   so that both channels land in the same place after TARNVEIL's loudness
   normalisation.

Stages 3 to 5 are nonlinear and run at 8x the model rate (384 kHz) between one
long linear-phase up-sampler and one down-sampler (both 513-tap Kaiser FIRs with
about 90 dB stop band): the clippers' harmonics above 24 kHz are removed before
they can fold back, so no aliasing ends up in the training targets.
"""

from dataclasses import dataclass, field
from typing import Tuple

import numpy as np
from scipy import signal

import filters as F

RATE = 48000
OVERSAMPLING = 8
OS_RATE = RATE * OVERSAMPLING


def _resampling_fir():
    return signal.firwin(64 * OVERSAMPLING + 1, 20500.0, window=("kaiser", 9.0), fs=OS_RATE)


_FIR = _resampling_fir()


def upsample(x):
    return signal.resample_poly(x, OVERSAMPLING, 1, window=_FIR * OVERSAMPLING)


def downsample(x):
    return signal.resample_poly(x, 1, OVERSAMPLING, window=_FIR)


def build_filters(sections, fs):
    """Turn ("kind", args...) tuples into one sos cascade at rate fs."""
    makers = {
        "hp1": F.highpass1, "lp1": F.lowpass1, "shelf1": F.shelf1,
        "peak": F.peak, "hs": F.highshelf, "ls": F.lowshelf,
        "lp2": F.lowpass2, "hp2": F.highpass2, "notch": F.notch,
        "bl": F.butter_lowpass, "bh": F.butter_highpass,
    }
    if not sections:
        return None
    return F.chain(*[makers[s[0]](*s[1:], fs) for s in sections])


def _apply(sos, x):
    return x if sos is None else F.run(sos, x)


def smooth(x, ms, fs):
    """One-pole smoother with time constant ms."""
    a = np.exp(-1.0 / (ms * 1e-3 * fs))
    return signal.lfilter([1 - a], [1, -a], x)


def triode_curve(v, headroom):
    """Grid-conduction side saturates at +1, cut-off side softer, at -headroom."""
    return np.where(v >= 0, np.tanh(v), headroom * np.tanh(v / headroom))


@dataclass(frozen=True)
class Triode:
    drive: float  # grid swing per unit input (tube gain times the gain pot)
    bias: float  # operating point on the curve; negative = colder
    headroom: float  # cut-off side limit relative to the grid-conduction limit
    coupling_hz: float  # coupling capacitor into this grid
    miller_hz: float  # grid stopper with Miller capacitance
    cathode_hz: float  # cathode bypass corner
    cathode_low: float  # gain below the corner relative to above it (1 = fully bypassed)
    shift_depth: float  # bias shift per unit of smoothed positive grid swing
    shift_ms: float
    extra: Tuple = ()  # further linear shaping ahead of the grid (bright caps)
    level: float = 1.0  # plate load and interstage divider after the stage

    def process(self, x, fs):
        sections = [("hp1", self.coupling_hz), ("lp1", self.miller_hz)]
        if self.cathode_low < 1.0:
            sections.append(("shelf1", self.cathode_hz, self.cathode_low))
        sections += list(self.extra)
        v = self.drive * _apply(build_filters(sections, fs), x) + self.bias
        if self.shift_depth > 0:
            v = v - self.shift_depth * smooth(np.maximum(v, 0.0), self.shift_ms, fs)
        rest = triode_curve(np.float64(self.bias), self.headroom)
        return -self.level * (triode_curve(v, self.headroom) - rest)


@dataclass(frozen=True)
class ToneStack:
    """Passive bass/mid/treble network; pot positions are electrical fractions."""

    treble: float
    mid: float
    bass: float
    r_treble: float
    r_bass: float
    r_mid: float
    r_slope: float
    c_treble: float
    c_bass: float
    c_mid: float
    makeup: float

    def response(self, f):
        """Complex response at frequency f from the network's node equations.

        Nodes: A (treble pot top, fed by the treble capacitor), O (treble wiper,
        the output, unloaded), B (treble pot bottom = bass pot top), X (after the
        slope resistor, where the bass and mid capacitors meet), M (mid pot top).
        """
        s = 2j * np.pi * f
        idx = {"A": 0, "O": 1, "B": 2, "X": 3, "M": 4}
        Y = np.zeros((5, 5), complex)
        I = np.zeros(5, complex)

        def element(n1, n2, y):
            for a, b in ((n1, n2), (n2, n1)):
                if a in idx:
                    Y[idx[a], idx[a]] += y
                    if b in idx:
                        Y[idx[a], idx[b]] -= y
                    elif b == "in":
                        I[idx[a]] += y

        tiny = 1e-3  # a pot at its end stop: a near short keeps the system regular
        element("in", "A", s * self.c_treble)
        element("A", "O", 1 / max(self.r_treble * (1 - self.treble), tiny))
        element("O", "B", 1 / max(self.r_treble * self.treble, tiny))
        element("in", "X", 1 / self.r_slope)
        element("X", "B", s * self.c_bass)
        element("X", "M", s * self.c_mid)
        element("B", "M", 1 / max(self.r_bass * self.bass, tiny))
        element("M", "gnd", 1 / max(self.r_mid * self.mid, tiny))
        return np.linalg.solve(Y, I)[1]

    def analog(self):
        """(b, a) polynomials in s, highest power first, fitted exactly to the node solution."""
        w0 = 2 * np.pi * 1000.0
        freqs = np.geomspace(10, 20000, 40)
        s = 2j * np.pi * freqs / w0
        h = np.array([self.response(f) for f in freqs])
        cols = np.stack([s, s**2, s**3, -h * s, -h * s**2, -h * s**3], 1)
        m = np.vstack([cols.real, cols.imag])
        rhs = np.concatenate([h.real, h.imag])
        c = np.linalg.lstsq(m, rhs, rcond=None)[0]
        # No DC path through the network: the numerator has no constant term.
        b = np.array([c[2] / w0**3, c[1] / w0**2, c[0] / w0, 0.0])
        a = np.array([c[5] / w0**3, c[4] / w0**2, c[3] / w0, 1.0])
        return b, a

    def process(self, x, fs):
        b, a = self.analog()
        return self.makeup * F.run(F.analog_to_sos(b, a, fs, 1000.0), x)


@dataclass(frozen=True)
class PowerStage:
    drive: float
    knee: float  # exponent of the soft clipper; higher = harder knee
    presence: Tuple  # ("hs", fc, dB)
    resonance: Tuple  # ("peak", fc, dB, q)
    sag_depth: float
    sag_ms: float

    def process(self, x, fs):
        u = self.drive * _apply(build_filters([self.presence, self.resonance], fs), x)
        if self.sag_depth > 0:
            u = u / (1.0 + self.sag_depth * smooth(u * u, self.sag_ms, fs))
        return u / (1.0 + np.abs(u) ** self.knee) ** (1.0 / self.knee)


@dataclass(frozen=True)
class Rig:
    name: str
    input_eq: Tuple
    pre_eq: Tuple
    stages: Tuple
    tone: ToneStack
    power: PowerStage
    transformer_eq: Tuple
    cabinet_eq: Tuple
    level: float = 1.0
    description: str = field(default="", compare=False)

    def amp_head(self, x):
        """Input to the output transformer, at 48 kHz, without the cabinet."""
        x = _apply(build_filters(self.input_eq, RATE), np.asarray(x, float))
        x = _apply(build_filters(self.pre_eq, RATE), x)
        y = upsample(x)
        for stage in self.stages:
            y = stage.process(y, OS_RATE)
        y = self.tone.process(y, OS_RATE)
        y = self.power.process(y, OS_RATE)
        y = downsample(y)[: len(x)]
        return _apply(build_filters(self.transformer_eq, RATE), y)

    def render(self, x):
        """The full rig at 48 kHz: what the capture microphone records."""
        y = self.amp_head(x)
        return self.level * _apply(build_filters(self.cabinet_eq, RATE), y)

    def with_level(self, level):
        return Rig(self.name, self.input_eq, self.pre_eq, self.stages, self.tone, self.power,
                   self.transformer_eq, self.cabinet_eq, level, self.description)


# "High Gain": a British-style lead channel. Three stages with moderate coupling
# caps (full lows), a bright cap into the second stage and a partially bypassed
# first cathode for a mid-forward, singing drive; the third stage is a cold
# clipper (biased near cut-off) for the even-harmonic British crunch on top of
# the saturation. Marshall-like tone stack values with mids up. A looser power
# stage (soft knee, more sag) and a Greenback-like cabinet: lower presence peak
# and an earlier top roll-off.
HIGH_GAIN = Rig(
    name="High Gain",
    input_eq=(("hp1", 15.0), ("hs", 5000.0, -1.5)),
    pre_eq=(),
    stages=(
        Triode(drive=2.7, bias=-0.30, headroom=1.8, coupling_hz=20.0, miller_hz=14000.0,
               cathode_hz=250.0, cathode_low=0.45, shift_depth=0.25, shift_ms=6.0, level=1.0),
        Triode(drive=4.0, bias=-0.35, headroom=1.8, coupling_hz=35.0, miller_hz=10000.0,
               cathode_hz=80.0, cathode_low=0.6, shift_depth=0.3, shift_ms=8.0,
               extra=(("hs", 1500.0, 4.0),), level=0.8),
        Triode(drive=3.0, bias=-1.1, headroom=1.6, coupling_hz=30.0, miller_hz=8000.0,
               cathode_hz=500.0, cathode_low=0.7, shift_depth=0.2, shift_ms=10.0, level=0.7),
    ),
    tone=ToneStack(treble=0.65, mid=0.7, bass=0.35, r_treble=220e3, r_bass=1e6, r_mid=22e3,
                   r_slope=33e3, c_treble=470e-12, c_bass=22e-9, c_mid=22e-9, makeup=3.0),
    power=PowerStage(drive=1.6, knee=2.0, presence=("hs", 3500.0, 3.0),
                     resonance=("peak", 110.0, 2.0, 0.8), sag_depth=0.12, sag_ms=25.0),
    transformer_eq=(("hp2", 45.0, 0.6), ("lp2", 14000.0, 0.6)),
    cabinet_eq=(
        ("hp2", 85.0, 1.1), ("peak", 105.0, 4.0, 1.6), ("peak", 500.0, -2.0, 0.9),
        ("peak", 2000.0, 4.0, 1.6), ("peak", 3300.0, 2.5, 2.5), ("notch", 8200.0, 2.0),
        ("bl", 5000.0, 4), ("lp2", 6500.0, 0.7),
    ),
)

# "Modern Metal": a tight boost in front (low cut, upper-mid push), four
# stages with small coupling caps and nearly fully bypassed later cathodes, for
# more gain and more compression than High Gain; a deeply scooped tone stack (mid
# pot near zero, capacitor values that centre the scoop near 650 Hz, about 12 dB
# below bass and treble); a harder-kneed power stage without sag (a stiff,
# solid-state-rectified supply: tight) but with a strong resonance boost (firm low
# end); and a V30-like cabinet with a deeper box resonance and presence at 2.5
# and 4 kHz.
MODERN_METAL = Rig(
    name="Modern Metal",
    input_eq=(("hp1", 15.0), ("hs", 5000.0, -1.5)),
    pre_eq=(("hp1", 150.0), ("peak", 800.0, 3.0, 0.8)),
    stages=(
        Triode(drive=2.5, bias=-0.25, headroom=1.8, coupling_hz=20.0, miller_hz=15000.0,
               cathode_hz=120.0, cathode_low=0.5, shift_depth=0.2, shift_ms=5.0, level=1.0),
        Triode(drive=5.0, bias=-0.35, headroom=1.7, coupling_hz=140.0, miller_hz=9000.0,
               cathode_hz=30.0, cathode_low=0.8, shift_depth=0.2, shift_ms=6.0, level=0.7),
        Triode(drive=2.5, bias=-0.5, headroom=1.7, coupling_hz=90.0, miller_hz=8000.0,
               cathode_hz=30.0, cathode_low=0.9, shift_depth=0.15, shift_ms=8.0, level=0.6),
        Triode(drive=3.0, bias=-0.6, headroom=1.5, coupling_hz=40.0, miller_hz=7500.0,
               cathode_hz=300.0, cathode_low=0.8, shift_depth=0.1, shift_ms=8.0, level=0.6),
    ),
    tone=ToneStack(treble=0.75, mid=0.1, bass=0.6, r_treble=250e3, r_bass=1e6, r_mid=25e3,
                   r_slope=56e3, c_treble=500e-12, c_bass=33e-9, c_mid=15e-9, makeup=3.5),
    power=PowerStage(drive=1.8, knee=3.0, presence=("hs", 4000.0, 3.0),
                     resonance=("peak", 90.0, 5.0, 1.0), sag_depth=0.0, sag_ms=15.0),
    transformer_eq=(("hp2", 35.0, 0.6), ("lp2", 15000.0, 0.6)),
    cabinet_eq=(
        ("hp2", 75.0, 1.2), ("peak", 95.0, 5.0, 1.8), ("peak", 650.0, -2.5, 0.8),
        ("peak", 2500.0, 4.0, 1.8), ("peak", 4000.0, 3.0, 2.5), ("notch", 7800.0, 2.5),
        ("bl", 5800.0, 4), ("lp2", 7000.0, 0.7),
    ),
)

RIGS = {"high": HIGH_GAIN, "modern": MODERN_METAL}
