"""Surface maps for the hardware scenes, made with numpy so the renders need no image files.

Each map is a grey PNG in the build folder; scene.py feeds them to Cycles as roughness,
bump and colour variation. A fixed seed keeps every rebuild identical.
"""

import os

import numpy as np
from PIL import Image
from scipy import ndimage

SIZE = 2048


def _save(path, a):
    a = np.clip(a, 0.0, 1.0)
    Image.fromarray((a * 65535).astype(np.uint16)).save(path)


def _normalise(a):
    a = a - a.min()
    return a / max(a.max(), 1e-12)


def brushed(rng):
    """Horizontal grain of a brushed aluminium plate: long streaks of varying contrast."""
    noise = rng.standard_normal((SIZE, SIZE))
    grain = ndimage.uniform_filter1d(noise, 181, axis=1, mode="wrap")
    grain += 0.6 * ndimage.uniform_filter1d(rng.standard_normal((SIZE, SIZE)), 41, axis=1, mode="wrap")
    grain = ndimage.gaussian_filter1d(grain, 0.6, axis=0, mode="wrap")
    # Rows of the same pass of the brush share a strength.
    bands = ndimage.gaussian_filter1d(rng.standard_normal(SIZE), 6, mode="wrap")[:, None]
    return _normalise(grain * (1.0 + 0.5 * bands))


def smudges(rng):
    """Low-frequency wear: handling marks and faint haze, plus sparse fine scratches."""
    base = ndimage.gaussian_filter(rng.standard_normal((SIZE // 4, SIZE // 4)), 18, mode="wrap")
    base = _normalise(np.kron(base, np.ones((4, 4))))
    base = ndimage.gaussian_filter(base, 3, mode="wrap")
    scratches = np.zeros((SIZE, SIZE))
    for _ in range(70):
        x0, y0 = rng.uniform(0, SIZE, 2)
        angle = rng.normal(0.0, 0.5) if rng.random() < 0.7 else rng.uniform(0, np.pi)
        length = rng.uniform(30, 260)
        t = np.linspace(0, 1, int(length * 2))
        bend = rng.normal(0, 0.08)
        xs = (x0 + np.cos(angle + bend * t) * length * t).astype(int) % SIZE
        ys = (y0 + np.sin(angle + bend * t) * length * t).astype(int) % SIZE
        scratches[ys, xs] = np.maximum(scratches[ys, xs], rng.uniform(0.3, 1.0) * np.sin(np.pi * t))
    scratches = ndimage.gaussian_filter(scratches, 0.7)
    return base, _normalise(scratches) if scratches.max() > 0 else scratches


def perforated(pitch=40, radius=13):
    """Hexagonal hole pattern of the vented chassis wall behind the tubes: 1 metal, 0 hole."""
    yy, xx = np.mgrid[0:SIZE, 0:SIZE].astype(float)
    row = np.floor(yy / (pitch * 0.866))
    cy = (row + 0.5) * pitch * 0.866
    cx = (np.floor(xx / pitch - 0.5 * (row % 2)) + 0.5 + 0.5 * (row % 2)) * pitch
    d = np.hypot(xx - cx, yy - cy)
    return np.clip((d - radius) / 1.5, 0.0, 1.0)


def build(folder):
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(20240611)
    _save(os.path.join(folder, "brushed.png"), brushed(rng))
    wear, scratches = smudges(rng)
    _save(os.path.join(folder, "wear.png"), wear)
    _save(os.path.join(folder, "scratches.png"), scratches)
    _save(os.path.join(folder, "perforated.png"), perforated())


if __name__ == "__main__":
    import sys
    build(sys.argv[1] if len(sys.argv) > 1 else "build-art-textures")
