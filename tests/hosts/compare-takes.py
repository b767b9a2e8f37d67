"""Compares what Ardour bounced with what tarnveil-render makes of the same take.

    compare-takes.py sound RATE LATENCY LEAD TAKE RENDER BOUNCE [panned]
    compare-takes.py alignment RATE LATENCY LEAD TAKE RENDER BYPASS RENDER_48K
    compare-takes.py switch BLOCK RENDERER SIGNAL TAKE WORKDIR
    compare-takes.py automation RATE CYCLE RENDERER TAKE RENDER BOUNCE LANES SWITCHED

All files are float WAVs; TAKE is the dry track with the riff after LEAD samples of silence,
RENDER the processor's output for it from tarnveil-render, which takes the reported latency
off as a host does.
  sound:      BOUNCE equals RENDER: the host compensated the latency it was told, as the renderer
              does, and the plug-in played as the processor does offline. At 48 kHz to -115 dB from the riff on (before it, the offline render starts
              from a fresh processor while the host's has been running). Where the engine
              resamples, the phase of its inner 48 kHz grid against the host's samples depends on
              how many samples it ran before the take, which neither side chooses (measured
              correlations 0.9988 to 0.9997 at the right shift; one sample off gives 0.955):
              there the bounce must match best with no shift, with a correlation of 0.995 or
              more, and in level to 0.1 dB. panned: the plug-in played one channel into Ardour's
              mono panner (a track with strict I/O), which sends it to both sides 3 dB down at its
              centre: each side's gain is fitted, must be -3 dB to 0.1 dB, and is taken off first.
  alignment:  RENDER lines up with RENDER_48K (the 48 kHz render of the same riff, where there is
              no latency, resampled to RATE and placed like the take): the latency taken off is the
              real delay; and BYPASS (power off) lines up with TAKE, so a bypassed track stays where
              the dry track is.
  switch:     TAKE is a live take (blocks of BLOCK at 48 kHz) of SIGNAL through a host that switched
              channels while playing, starting on channel I. It finds where each crossfade began,
              renders SIGNAL offline with RENDERER switching on the same blocks (--at), and wants
              at least two switches found, and at least two equal to that render to -60 dB over
              40 ms from the crossfade's start: a live switch, its capture brought up to date on
              the plug-in's own thread, sounds like the offline one. (A block the server ran late
              upsets what follows it for a while, and may spoil one switch.)
  automation: BOUNCE is TAKE exported with a Channel lane that has a point at 0 s on High Gain
              and one at 3 s on Modern Metal, RENDER the renderer's take that stays on High Gain.
              Ardour runs a plug-in with a MIDI input in whole cycles of CYCLE samples and applies
              automation at a cycle's start: the bounce must first leave RENDER in the first cycle
              that starts at 3 s or after it (not at 1.5 s, where a line from one point to the
              other would cross the middle), and from the riff on equal, to -115 dB, the renderer's
              take switched on that sample (--at), written to SWITCHED. LANES lists, one a line,
              each switch's or choice's symbol, port properties and the lane style Ardour chose: a
              toggle's must step (Discrete).
Prints one line per check and exits 1 when one fails.
"""
import os
import subprocess
import sys
import wave

import numpy as np


def read(path):
    with wave.open(path) as w:
        assert w.getsampwidth() == 4, path + ": not 32-bit"
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<f4").reshape(-1, w.getnchannels())
    return data.astype(np.float64)


def read_any(path):
    # Python's wave module reads only integer PCM headers; float WAVs have format tag 3.
    with open(path, "rb") as f:
        raw = f.read()
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(raw):
        cid, size = raw[pos:pos + 4], int.from_bytes(raw[pos + 4:pos + 8], "little")
        body = raw[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = body
        elif cid == b"data":
            data = body
        pos += 8 + size + (size & 1)
    tag, channels = int.from_bytes(fmt[0:2], "little"), int.from_bytes(fmt[2:4], "little")
    bits = int.from_bytes(fmt[14:16], "little")
    if tag == 0xFFFE:
        tag = int.from_bytes(fmt[24:26], "little")
    assert tag == 3 and bits == 32, path + ": not a 32-bit float WAV"
    return np.frombuffer(data, dtype="<f4").reshape(-1, channels).astype(np.float64)


def db(x):
    return 20 * np.log10(max(x, 1e-30))


def lag_of(reference, other, limit):
    """The shift d (|d| <= limit) for which other[t] best matches reference[t - d]."""
    n = min(len(reference), len(other)) - 2 * limit
    best, best_d = -1.0, 0
    a = reference[limit:limit + n]
    for d in range(-limit, limit + 1):
        b = other[limit + d:limit + d + n]
        c = float(np.dot(a, b) / (np.linalg.norm(a) * np.linalg.norm(b) + 1e-30))
        if c > best:
            best, best_d = c, d
    return best_d, best


def switch(block, renderer, signal, take_path, work):
    def render(name, *extra):
        path = os.path.join(work, name)
        subprocess.run([renderer, "--quiet", "--block", str(block), "--channels", "2", *extra, signal, path],
                       check=True)
        return read_any(path)[:, 0]

    take = read_any(take_path)[:, 0]
    first, second = render("channel-1.wav", "--set", "channel=0"), render("channel-2.wav", "--set", "channel=1")
    # The take begins on the server's first sound: find that place in the render (a whole block),
    # from the first stretch of the take that no late block upset.
    offset = None
    for at in range(0, min(len(take) - 4800, 4 * 24000), 24000):
        head = take[at:at + 4800]
        offset = next((k for k in range(0, len(first) - len(take), block)
                       if np.max(np.abs(first[k + at:k + at + len(head)] - head)) < 1e-6), None)
        if offset is not None:
            break
    if offset is None:
        print("FAIL: the take's start is nowhere in the offline render of the signal on channel I")
        return 1
    n = (min(len(take), len(first) - offset) // block) * block
    take, one, two = take[:n], first[offset:offset + n], second[offset:offset + n]

    # Which channel each block sounds like (None: neither, as in a crossfade, or after a block the
    # server ran late, whose input upset the captures for a while). A switch is a long run of one
    # channel followed by a long run of the other; its crossfade began after the last block that
    # still sounded like the first.
    def like(b):
        part = slice(b * block, (b + 1) * block)
        if np.max(np.abs(take[part] - one[part])) < 1e-4:
            return 0
        if np.max(np.abs(take[part] - two[part])) < 1e-4:
            return 1
        return None
    heard = [like(b) for b in range(n // block)]
    runs, b = [], 0
    while b < len(heard):
        e = b
        while e < len(heard) and heard[e] == heard[b]:
            e += 1
        if heard[b] is not None and e - b >= 100:
            runs.append((heard[b], b, e))
        b = e
    starts = [(max(b for b in range(r[1], s[1]) if heard[b] == r[0]) + 1) * block
              for r, s in zip(runs, runs[1:]) if r[0] != s[0]]
    changes = []
    for i, start in enumerate(starts):
        changes += ["--at", f"{(start + offset) / 48000:.10f}:channel={1 - i % 2}"]
    switched = render("switched.wav", "--set", "channel=0", *changes)[offset:offset + n]

    # Live against offline over eight 5 ms windows from each crossfade's start.
    clean = 0
    for start in starts:
        windows = []
        for w in range(8):
            part = slice(start + w * 240, start + (w + 1) * 240)
            windows.append(db(np.sqrt(np.mean((take[part] - switched[part]) ** 2) / np.mean(switched[part] ** 2))))
        clean += max(windows) <= -60
        print(f"  switch at block {(start + offset) // block}: live against offline per 5 ms window (dB): " +
              " ".join(f"{w:.1f}" for w in windows))
    ok = len(starts) >= 2 and clean >= 2
    print(("PASS: " if ok else "FAIL: ") + f"{len(starts)} live switches found, {clean} of them sound like the "
          f"offline switch on the same block to -60 dB or better (a block the server ran late can spoil one)")
    return 0 if ok else 1


def automation(rate, cycle, renderer, take, render_path, bounce_path, lanes, switched_path):
    plain, bounce = read_any(render_path)[:, 0], read_any(bounce_path)[:, 0]
    failures = 0
    # The switches and the channel are toggles, which Ardour gives stepped (Discrete) lanes; the
    # cabinet's four values cannot be a toggle, and Ardour 7.3 draws its lane as a line.
    for line in open(lanes):
        symbol, props, style = line.split()
        stepped = "toggled" not in props.split(",") or style == "Discrete"
        print(("  " if stepped else "FAIL: ") + f"Ardour's lane for {symbol} ({props}): {style}")
        failures += not stepped
    lead = rate  # the riff starts after a second of silence
    n = min(len(plain), len(bounce))
    peak = np.max(np.abs(plain[lead:n]))
    # Where the bounce first leaves the take that stays on High Gain: the switch's first sample.
    apart = np.nonzero(np.abs(bounce[lead:n] - plain[lead:n]) > 1e-4 * peak)[0]
    if len(apart) == 0:
        print("FAIL: the automated bounce never switches to Modern Metal")
        return 1
    at = lead + int(apart[0])
    ok = 3 * rate <= at < 3 * rate + cycle
    print(("PASS" if ok else "FAIL") + f": the automated bounce switches to Modern Metal at {at / rate:.4f} s "
          f"(sample {at}; points at 0 s and 3 s, cycles of {cycle} samples)")
    failures += not ok
    subprocess.run([renderer, "--quiet", "--at", f"{at / rate:.10f}:channel=1", take, switched_path], check=True)
    switched = read_any(switched_path)[:, 0]
    n = min(n, len(switched))
    error = np.max(np.abs(bounce[lead:n] - switched[lead:n])) / peak
    ok = db(error) <= -115
    print(("PASS" if ok else "FAIL") + f": from the riff on it equals tarnveil-render's take switched on that "
          f"sample: largest difference {db(error):.1f} dB below the peak")
    failures += not ok
    return 1 if failures else 0


def main():
    if sys.argv[1] == "switch":
        return switch(int(sys.argv[2]), *sys.argv[3:7])
    if sys.argv[1] == "automation":
        return automation(int(sys.argv[2]), int(sys.argv[3]), *sys.argv[4:10])
    mode, rate, latency, lead = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    take, render, other = (read_any(p) for p in sys.argv[5:8])
    failures = 0

    def check(ok, text):
        nonlocal failures
        print(("PASS: " if ok else "FAIL: ") + text)
        failures += 0 if ok else 1

    if mode == "sound":
        expected = render
        n = min(len(expected), len(other))
        a, b = expected[lead:n, :2], other[lead:n, :2]
        if len(sys.argv) > 8 and sys.argv[8] == "panned":
            gains = [float(np.dot(a[:, c], b[:, c]) / (np.dot(a[:, c], a[:, c]) + 1e-30)) for c in range(2)]
            for c, g in enumerate(gains):
                check(abs(db(abs(g)) + 3.0) <= 0.1 and g > 0,
                      f"{rate} Hz: the mono panner sends the plug-in's one channel to side {c + 1} at {db(abs(g)):+.2f} dB")
            b = b / np.array([g if g > 0 else 1.0 for g in gains])
            other = other[:, :2] / np.array([g if g > 0 else 1.0 for g in gains])
        if rate == 48000:
            error = np.max(np.abs(b - a)) / np.max(np.abs(a))
            check(db(error) <= -115, f"{rate} Hz: Ardour's bounce equals tarnveil-render's output: largest "
                                     f"difference {db(error):.1f} dB below the peak")
        else:
            d, c = lag_of(render[:, 0], other[:, 0], 200)
            level = db(np.sqrt(np.mean(b ** 2)) / np.sqrt(np.mean(a ** 2)))
            check(d == 0 and c >= 0.995 and abs(level) <= 0.1,
                  f"{rate} Hz: Ardour's bounce is tarnveil-render's output shifted by {-d} samples (both took "
                  f"the reported latency of {latency} off), correlation {c:.5f}, level {level:+.3f} dB")
    else:
        reference = read_any(sys.argv[8])[:, 0]
        d, c = lag_of(reference, render[:, 0], 200)
        check(d == 0 and c > 0.99, f"{rate} Hz: with the reported latency of {latency} samples taken off, the "
                                   f"output lags the 48 kHz render by {d} samples (correlation {c:.4f})")
        dry = take[:, 0]
        d, c = lag_of(dry, other[:, 0], 200)
        n = min(len(dry), len(other))
        residual = np.max(np.abs(other[:n, 0] - dry[:n])) / np.max(np.abs(dry))
        check(d == 0, f"{rate} Hz: the bypassed bounce lines up with the dry take (lag {d} samples, correlation "
                      f"{c:.4f}, largest difference {db(residual):.1f} dB)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
