"""Compares what Ardour bounced with what tarnveil-render makes of the same take.

    compare-takes.py sound RATE LATENCY LEAD TAKE RENDER BOUNCE
    compare-takes.py alignment RATE LATENCY LEAD TAKE RENDER BYPASS RENDER_48K

All files are float WAVs; TAKE is the dry track with the riff after LEAD samples of silence,
RENDER the processor's output for it without any latency compensation.
  sound:      BOUNCE equals RENDER moved earlier by the latency Ardour was told: the host
              compensated the reported latency and the plug-in played as the processor does
              offline. At 48 kHz to -115 dB from the riff on (before it, the offline render starts
              from a fresh processor while the host's has been running). Where the engine
              resamples, the phase of its inner 48 kHz grid against the host's samples depends on
              how many samples it ran before the take, which neither side chooses (measured
              correlations 0.9988 to 0.9997 at the right shift; one sample off gives 0.955):
              there the bounce must match best at exactly that shift, with a correlation of 0.995
              or more, and in level to 0.1 dB.
  alignment:  RENDER lags RENDER_48K (the 48 kHz render of the same riff, resampled to RATE and
              placed like the take) by the reported latency, so the reported latency is the real
              delay; and BYPASS (power off) lines up with TAKE, so a bypassed track stays where the
              dry track is.
Prints one line per check and exits 1 when one fails.
"""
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


def main():
    mode, rate, latency, lead = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    take, render, other = (read_any(p) for p in sys.argv[5:8])
    failures = 0

    def check(ok, text):
        nonlocal failures
        print(("PASS: " if ok else "FAIL: ") + text)
        failures += 0 if ok else 1

    if mode == "sound":
        expected = render[latency:]
        n = min(len(expected), len(other))
        a, b = expected[lead:n, :2], other[lead:n, :2]
        if rate == 48000:
            error = np.max(np.abs(b - a)) / np.max(np.abs(a))
            check(db(error) <= -115, f"{rate} Hz: Ardour's bounce equals tarnveil-render's output: largest "
                                     f"difference {db(error):.1f} dB below the peak")
        else:
            d, c = lag_of(render[:, 0], other[:, 0], 200)
            level = db(np.sqrt(np.mean(b ** 2)) / np.sqrt(np.mean(a ** 2)))
            check(d == -latency and c >= 0.995 and abs(level) <= 0.1,
                  f"{rate} Hz: Ardour's bounce is tarnveil-render's output {-d} samples earlier (reported latency "
                  f"{latency}), correlation {c:.5f}, level {level:+.3f} dB")
    else:
        reference = read_any(sys.argv[8])[:, 0]
        d, c = lag_of(reference, render[:, 0], 200)
        check(d == latency and c > 0.99, f"{rate} Hz: the processor's output lags the 48 kHz render by {d} samples "
                                         f"(correlation {c:.4f}); reported latency {latency}")
        dry = take[:, 0]
        d, c = lag_of(dry, other[:, 0], 200)
        n = min(len(dry), len(other))
        residual = np.max(np.abs(other[:n, 0] - dry[:n])) / np.max(np.abs(dry))
        check(d == 0, f"{rate} Hz: the bypassed bounce lines up with the dry take (lag {d} samples, correlation "
                      f"{c:.4f}, largest difference {db(residual):.1f} dB)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
