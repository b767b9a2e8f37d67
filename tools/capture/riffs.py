"""DI guitar nobody here played: MIDI riffs rendered by fluidsynth with sampled guitars.

Each riff class is written as MIDI (mido) from a seed, then rendered with the
General MIDI soundfont Debian ships (fluid-soundfont-gm) by the fluidsynth
command line at 48 kHz with reverb and chorus off, mixed to mono, stripped of
DC and trimmed. Three undistorted electric guitar programs play every riff:
jazz, clean and muted (GM 27, 28, 29; 26, 27, 28 counting from zero), so the
same notes come with three different pickups, attacks and decays.

Classes (what a player does in front of a high-gain amplifier):
- chugs: palm-muted low-string sixteenths and eighths, standard E and dropped
  D, C and B tunings, with power-chord accents;
- gallops: eighth-two-sixteenths on the low string, with accents;
- power_chords: root-fifth-octave shapes held and moved;
- lead: single-note lines in the upper octaves with bends (pitch wheel, the
  default two-semitone range) and vibrato;
- strums: open and barre chords, six strings struck in a 5-25 ms sweep, up
  and down;
- sustain: notes and chords left to ring and decay into silence;
- dynamics: repeated notes and chords from very soft to very hard picking.

The peak level is not set here: the caller scales each render (DI peaks from
-18 to +6 dBFS).
"""

import os
import subprocess
import tempfile

import mido
import numpy as np
from scipy.io import wavfile

RATE = 48000
FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
PROGRAMS = {"jazz": 26, "clean": 27, "muted": 28}
CLASSES = ("chugs", "gallops", "power_chords", "lead", "strums", "sustain", "dynamics")
TICKS = 480
LOW_STRINGS = {"E": 40, "D": 38, "C": 36, "B": 35}
# open and barre chord voicings, low string first (MIDI notes)
OPEN_CHORDS = ((40, 47, 52, 56, 59, 64), (45, 52, 57, 61, 64), (43, 47, 50, 55, 59, 67),
               (48, 52, 55, 60, 64), (50, 57, 62, 66), (40, 47, 52, 55, 59, 64), (45, 52, 57, 60, 64))
BARRE_SHAPES = ((0, 7, 12, 16, 19, 24), (0, 7, 12, 15, 19, 24), (0, 7, 12, 16, 19), (0, 7, 12, 15, 19))
PENTATONIC = (0, 3, 5, 7, 10)


class Score:
    """Timed MIDI events in seconds; written out as one track at a fixed tempo."""

    def __init__(self, program):
        self.events = []  # (time s, order, message)
        self.program = program

    def note(self, t, pitch, dur, velocity):
        pitch = int(np.clip(pitch, 24, 100))
        velocity = int(np.clip(velocity, 1, 127))
        self.events.append((t, 1, mido.Message("note_on", note=pitch, velocity=velocity)))
        self.events.append((t + dur, 0, mido.Message("note_off", note=pitch, velocity=0)))

    def chord(self, t, pitches, dur, velocity, spread=0.0, up=False):
        order = list(pitches)[::-1] if up else list(pitches)
        for i, p in enumerate(order):
            self.note(t + i * spread, p, dur - i * spread, velocity * (1.0 - 0.03 * i))

    def bend(self, t, value):
        self.events.append((t, 2, mido.Message("pitchwheel", pitch=int(np.clip(value, -8192, 8191)))))

    def midi(self, tail=1.5):
        f = mido.MidiFile(ticks_per_beat=TICKS)
        tr = mido.MidiTrack()
        f.tracks.append(tr)
        tempo = 500000  # 120 bpm: one tick = 1/960 s
        tr.append(mido.MetaMessage("set_tempo", tempo=tempo, time=0))
        tr.append(mido.Message("program_change", program=self.program, time=0))
        tr.append(mido.Message("control_change", control=91, value=0, time=0))
        tr.append(mido.Message("control_change", control=93, value=0, time=0))
        last = 0
        end = 0.0
        for t, _, msg in sorted(self.events, key=lambda e: (e[0], e[1])):
            tick = int(round(t * TICKS * 2))
            tr.append(msg.copy(time=max(tick - last, 0)))
            last = max(tick, last)
            end = max(end, t)
        tr.append(mido.MetaMessage("end_of_track", time=int(tail * TICKS * 2)))
        return f


def _velocity(rng, lo=60, hi=120):
    return rng.uniform(lo, hi)


def chugs(s, rng, seconds):
    tuning = LOW_STRINGS[("E", "D", "C", "B")[rng.integers(0, 4)]]
    bpm = rng.uniform(90, 190)
    sixteenth = 60.0 / bpm / 4
    t = 0.1
    base_v = rng.uniform(50, 120)
    while t < seconds:
        if rng.random() < 0.15:
            fret = (0, 1, 3, 5, 7)[rng.integers(0, 5)]
            s.chord(t, (tuning + fret, tuning + fret + 7, tuning + fret + 12), 2 * sixteenth * 0.95,
                    min(base_v + 20, 127), spread=0.004)
            t += 2 * sixteenth
            continue
        n = (1, 1, 2)[rng.integers(0, 3)]
        if rng.random() < 0.1:
            t += sixteenth * n  # a rest
            continue
        s.note(t, tuning + (0 if rng.random() < 0.85 else 1), sixteenth * n * rng.uniform(0.5, 0.9),
               base_v + rng.uniform(-15, 10))
        t += sixteenth * n


def gallops(s, rng, seconds):
    tuning = LOW_STRINGS[("E", "D", "C")[rng.integers(0, 3)]]
    bpm = rng.uniform(100, 200)
    e = 60.0 / bpm / 2
    t = 0.1
    v = rng.uniform(60, 120)
    while t < seconds:
        fret = 0 if rng.random() < 0.7 else (3, 5, 7)[rng.integers(0, 3)]
        if rng.random() < 0.2:
            s.chord(t, (tuning + fret, tuning + fret + 7), e * 0.9, min(v + 15, 127), spread=0.003)
        else:
            s.note(t, tuning + fret, e * 0.7, v + 10)
        s.note(t + e, tuning, e / 2 * 0.7, v - 5)
        s.note(t + 1.5 * e, tuning, e / 2 * 0.7, v - 5)
        t += 2 * e


def power_chords(s, rng, seconds):
    tuning = LOW_STRINGS[("E", "D")[rng.integers(0, 2)]]
    t = 0.1
    while t < seconds:
        root = tuning + int(rng.integers(0, 10)) + (5 if rng.random() < 0.3 else 0)
        dur = (0.25, 0.5, 1.0, 1.5)[rng.integers(0, 4)]
        shape = (0, 7, 12) if rng.random() < 0.7 else (0, 7)
        s.chord(t, [root + k for k in shape], dur * 0.95, _velocity(rng, 70, 127), spread=rng.uniform(0.002, 0.012))
        t += dur


def lead(s, rng, seconds):
    key = 40 + int(rng.integers(0, 7))
    scale = [key + 12 * o + p for o in (1, 2, 3) for p in PENTATONIC]
    t = 0.1
    i = int(rng.integers(4, 10))
    while t < seconds:
        i = int(np.clip(i + rng.integers(-2, 3), 0, len(scale) - 1))
        dur = (0.125, 0.25, 0.25, 0.5, 1.0)[rng.integers(0, 5)]
        v = _velocity(rng, 55, 125)
        s.note(t, scale[i], dur * 0.98, v)
        kind = rng.random()
        if kind < 0.3 and dur >= 0.25:  # bend up a tone (or a semitone) and maybe back
            amount = 8191 if rng.random() < 0.6 else 4096
            steps = 12
            for k in range(steps + 1):
                s.bend(t + 0.05 + k * dur * 0.4 / steps, amount * k / steps)
            if rng.random() < 0.5:
                for k in range(steps + 1):
                    s.bend(t + 0.05 + dur * 0.5 + k * dur * 0.3 / steps, amount * (1 - k / steps))
            s.bend(t + dur * 0.99, 0)
        elif kind < 0.6 and dur >= 0.25:  # vibrato, 5-7 Hz
            rate = rng.uniform(5, 7)
            depth = rng.uniform(600, 2000)
            n = int(dur * 60)
            for k in range(n):
                tt = k / 60
                s.bend(t + tt, depth * np.sin(2 * np.pi * rate * tt) * min(1.0, tt * 4))
            s.bend(t + dur * 0.99, 0)
        t += dur


def strums(s, rng, seconds):
    t = 0.1
    bpm = rng.uniform(70, 140)
    beat = 60.0 / bpm
    while t < seconds:
        if rng.random() < 0.5:
            chord = OPEN_CHORDS[rng.integers(0, len(OPEN_CHORDS))]
        else:
            root = 40 + int(rng.integers(1, 10))
            chord = [root + k for k in BARRE_SHAPES[rng.integers(0, len(BARRE_SHAPES))]]
        pattern = ((1.0,), (0.5, 0.5), (0.5, 0.25, 0.25), (1.0, 0.5, 0.5))[rng.integers(0, 4)]
        for j, d in enumerate(pattern):
            up = j % 2 == 1
            s.chord(t, chord, d * beat * 0.97, _velocity(rng, 50, 120) * (0.8 if up else 1.0),
                    spread=rng.uniform(0.005, 0.025), up=up)
            t += d * beat


def sustain(s, rng, seconds):
    t = 0.1
    while t < seconds:
        ring = rng.uniform(2.5, 5.0)
        if rng.random() < 0.5:
            s.note(t, 40 + int(rng.integers(0, 36)), ring, _velocity(rng, 40, 127))
        else:
            s.chord(t, OPEN_CHORDS[rng.integers(0, len(OPEN_CHORDS))], ring, _velocity(rng, 40, 127), spread=0.012)
        t += ring + rng.uniform(0.8, 1.5)  # the release tail decays into silence


def dynamics(s, rng, seconds):
    t = 0.1
    n = max(8, int(seconds / 0.25))
    note = 40 + int(rng.integers(0, 20))
    rising = rng.random() < 0.5
    for k in range(n):
        frac = k / (n - 1)
        v = 8 + 119 * (frac if rising else 1 - frac) ** rng.uniform(0.7, 1.5)
        if k % 8 == 7:
            s.chord(t, (note, note + 7, note + 12), 0.22, v, spread=0.005)
        else:
            s.note(t, note + (0, 0, 7, 12)[rng.integers(0, 4)], 0.2, v)
        t += 0.25
        if t > seconds:
            break


WRITERS = {"chugs": chugs, "gallops": gallops, "power_chords": power_chords, "lead": lead,
           "strums": strums, "sustain": sustain, "dynamics": dynamics}


def render_midi(mid, tail=1.0):
    """fluidsynth at 48 kHz, reverb and chorus off; mono, DC-free, silence trimmed at both ends."""
    with tempfile.TemporaryDirectory() as tmp:
        mpath = os.path.join(tmp, "riff.mid")
        wpath = os.path.join(tmp, "riff.wav")
        mid.save(mpath)
        subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-r", str(RATE), "-g", "0.5",
                        "-F", wpath, FONT, mpath], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        rate, x = wavfile.read(wpath)
    assert rate == RATE, rate
    x = np.asarray(x, np.float64) / (32768.0 if x.dtype == np.int16 else 1.0)
    if x.ndim == 2:
        x = x.mean(axis=1)
    x = x - np.mean(x)
    # a gentle DC blocker (a few Hz) for the slow offsets a sample's start can leave
    from scipy import signal
    b, a = signal.butter(1, 5.0, "highpass", fs=RATE)
    x = signal.lfilter(b, a, x)
    loud = np.nonzero(np.abs(x) > 1e-4 * np.max(np.abs(x)))[0]
    x = x[max(loud[0] - 48, 0): loud[-1] + int(tail * RATE)]
    return x


def riff(kind, program, seconds, seed):
    """One riff of class `kind` on guitar `program` (a PROGRAMS key): float64 DI, peak 1."""
    rng = np.random.default_rng(seed)
    s = Score(PROGRAMS[program])
    WRITERS[kind](s, rng, seconds)
    x = render_midi(s.midi())
    return x / np.max(np.abs(x))


if __name__ == "__main__":
    import sys
    out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/riffs"
    os.makedirs(out, exist_ok=True)
    for kind in CLASSES:
        for prog in PROGRAMS:
            x = riff(kind, prog, 6.0, 1)
            wavfile.write(os.path.join(out, f"{kind}-{prog}.wav"), RATE, (0.5 * x).astype(np.float32))
            print(kind, prog, len(x) / RATE)
