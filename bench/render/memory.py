#!/usr/bin/env python3
"""Resident memory and wall time of tarnveil-render on long takes.

Loops the demo riff with sox into takes of the lengths asked for (minutes), renders each through
preset 1 and prints the peak resident memory and the wall time of every render. The renderer
streams, so memory must not follow the length: the run fails when the longest take needs more than
64 MB over the shortest. The takes and renders live in a scratch folder that is removed afterwards
(a 2-hour take is about 1 GB in and 2.8 GB out).

    bench/render/memory.py build/tarnveil-render            # 1 and 20 minutes
    bench/render/memory.py build/tarnveil-render 1 20 120   # and a 2-hour take
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RIFF = os.path.join(ROOT, "resources", "demo-riff.wav")
ALLOWED_GROWTH_MB = 64.0


def make_take(folder, minutes):
    path = os.path.join(folder, f"take-{minutes:g}min.wav")
    seconds = minutes * 60.0
    riff_seconds = float(subprocess.check_output(["soxi", "-D", RIFF], text=True))
    repeats = int(seconds // riff_seconds) + 1
    subprocess.check_call(["sox", RIFF, path, "repeat", str(repeats), "trim", "0", f"{seconds:.3f}"])
    return path


def render(renderer, take, out):
    started = time.monotonic()
    child = subprocess.Popen([renderer, "--quiet", take, out])
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - started
    if status != 0:
        sys.exit(f"memory: {renderer} failed on {take} (status {status})")
    return usage.ru_maxrss / 1024.0, wall  # ru_maxrss is in KB on Linux


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    renderer = os.path.abspath(sys.argv[1])
    lengths = [float(m) for m in sys.argv[2:]] or [1.0, 20.0]
    if shutil.which("sox") is None or shutil.which("soxi") is None:
        print("memory: skipped, sox is not installed")
        return 0
    folder = tempfile.mkdtemp(prefix="tarnveil-render-memory-")
    try:
        rows = []
        for minutes in lengths:
            take = make_take(folder, minutes)
            out = os.path.join(folder, "out.wav")
            rss, wall = render(renderer, take, out)
            rows.append((minutes, rss, wall))
            print(f"{minutes:8g} min take: {rss:8.1f} MB resident, {wall:8.1f} s wall, "
                  f"{minutes * 60.0 / wall:6.1f}x real time", flush=True)
            os.remove(take)
            os.remove(out)
        shortest = min(rows, key=lambda r: r[0])
        longest = max(rows, key=lambda r: r[0])
        growth = longest[1] - shortest[1]
        print(f"memory: {longest[0]:g} min needs {growth:+.1f} MB over {shortest[0]:g} min "
              f"(at most {ALLOWED_GROWTH_MB:g} MB allowed)")
        return 0 if growth <= ALLOWED_GROWTH_MB else 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
