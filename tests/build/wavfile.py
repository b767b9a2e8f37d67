"""The WAV files the render checks read and write: the renderer's 32-bit float output, the
24-bit PCM demo riff, and float clips cut from it."""
import array
import math
import struct
import sys
import wave


def read_float_wav(path):
    data = open(path, "rb").read()
    fmt, samples, at = None, None, 12
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if chunk == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif chunk == b"data":
            samples = array.array("f")
            samples.frombytes(body[:len(body) // 4 * 4])
        at += 8 + size + (size & 1)
    if fmt is None or samples is None or fmt[0] not in (3, 0xFFFE) or fmt[5] != 32:
        sys.exit(f"{path}: not a 32-bit float WAV")
    return fmt[1], fmt[2], samples


def read_pcm24_wav(path):
    with wave.open(path) as w:
        if w.getsampwidth() != 3:
            sys.exit(f"{path}: expected 24-bit PCM")
        raw = w.readframes(w.getnframes())
        values = array.array("f", (int.from_bytes(raw[i:i + 3], "little", signed=True) / 8388608.0
                                    for i in range(0, len(raw), 3)))
        return w.getnchannels(), w.getframerate(), values


def write_float_wav(path, rate, samples):
    body = samples.tobytes()
    fmt = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(body)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(body)) + body)


def difference_db(got, expected):
    """The largest sample difference between two renders in dB below the expected one's peak
    (-inf when equal); None when they differ in length or the expected one is silent."""
    peak = max((abs(v) for v in expected), default=0.0)
    if len(got) != len(expected) or peak <= 0.0:
        return None
    diff = max(abs(a - b) for a, b in zip(got, expected))
    return 20 * math.log10(diff / peak) if diff > 0 else -math.inf
