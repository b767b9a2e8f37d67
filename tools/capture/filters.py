"""Small linear-filter toolkit shared by the rigs and the guitar synthesizer.

Everything returns second-order sections (scipy "sos" arrays) so that cascades
run with one numerically robust `sosfilt` call. Analog prototypes go through the
bilinear transform with the corner pre-warped, so the corner frequencies quoted
in the rigs are the ones the digital filters really have even at 48 kHz.
Biquads follow the usual audio-EQ cookbook definitions.
"""

import numpy as np
from scipy import signal


def _warp(f, fs):
    return 2.0 * fs * np.tan(np.pi * f / fs)


def _first_order(b1, b0, a1, a0, fs, f_warp):
    """Bilinear transform of (b1 s + b0) / (a1 s + a0), exact at f_warp."""
    k = 2 * np.pi * f_warp / np.tan(np.pi * f_warp / fs)
    # s -> k (1 - z^-1) / (1 + z^-1)
    nb = np.array([b1 * k + b0, b0 - b1 * k])
    na = np.array([a1 * k + a0, a0 - a1 * k])
    nb, na = nb / na[0], na / na[0]
    return np.array([[nb[0], nb[1], 0.0, 1.0, na[1], 0.0]])


def highpass1(fc, fs):
    w = 2 * np.pi * fc
    return _first_order(1.0, 0.0, 1.0, w, fs, fc)


def lowpass1(fc, fs):
    w = 2 * np.pi * fc
    return _first_order(0.0, w, 1.0, w, fs, fc)


def shelf1(fc, low_ratio, fs):
    """First-order shelf whose gain is low_ratio at DC and 1 far above fc.

    This is the shape of a partially bypassed cathode: below the corner the
    cathode resistor's feedback lowers the gain, above it the capacitor shorts it.
    """
    w = 2 * np.pi * fc
    return _first_order(1.0, low_ratio * w, 1.0, w, fs, fc)


def _biquad(b, a):
    b = np.asarray(b, float) / a[0]
    a = np.asarray(a, float) / a[0]
    return np.array([[b[0], b[1], b[2], 1.0, a[1], a[2]]])


def peak(fc, gain_db, q, fs):
    A = 10 ** (gain_db / 40)
    w0 = 2 * np.pi * fc / fs
    al = np.sin(w0) / (2 * q)
    c = np.cos(w0)
    return _biquad([1 + al * A, -2 * c, 1 - al * A], [1 + al / A, -2 * c, 1 - al / A])


def highshelf(fc, gain_db, fs, slope=1.0):
    A = 10 ** (gain_db / 40)
    w0 = 2 * np.pi * fc / fs
    c, s = np.cos(w0), np.sin(w0)
    al = s / 2 * np.sqrt((A + 1 / A) * (1 / slope - 1) + 2)
    sa = 2 * np.sqrt(A) * al
    b = [A * ((A + 1) + (A - 1) * c + sa), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - sa)]
    a = [(A + 1) - (A - 1) * c + sa, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - sa]
    return _biquad(b, a)


def lowshelf(fc, gain_db, fs, slope=1.0):
    A = 10 ** (gain_db / 40)
    w0 = 2 * np.pi * fc / fs
    c, s = np.cos(w0), np.sin(w0)
    al = s / 2 * np.sqrt((A + 1 / A) * (1 / slope - 1) + 2)
    sa = 2 * np.sqrt(A) * al
    b = [A * ((A + 1) - (A - 1) * c + sa), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - sa)]
    a = [(A + 1) + (A - 1) * c + sa, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - sa]
    return _biquad(b, a)


def lowpass2(fc, q, fs):
    w0 = 2 * np.pi * fc / fs
    al = np.sin(w0) / (2 * q)
    c = np.cos(w0)
    return _biquad([(1 - c) / 2, 1 - c, (1 - c) / 2], [1 + al, -2 * c, 1 - al])


def highpass2(fc, q, fs):
    w0 = 2 * np.pi * fc / fs
    al = np.sin(w0) / (2 * q)
    c = np.cos(w0)
    return _biquad([(1 + c) / 2, -(1 + c), (1 + c) / 2], [1 + al, -2 * c, 1 - al])


def notch(fc, q, fs):
    w0 = 2 * np.pi * fc / fs
    al = np.sin(w0) / (2 * q)
    c = np.cos(w0)
    return _biquad([1, -2 * c, 1], [1 + al, -2 * c, 1 - al])


def butter_lowpass(fc, order, fs):
    return signal.butter(order, fc, "low", fs=fs, output="sos")


def butter_highpass(fc, order, fs):
    return signal.butter(order, fc, "high", fs=fs, output="sos")


def analog_to_sos(b, a, fs, f_warp):
    """Bilinear transform of an analog polynomial transfer function, exact at f_warp."""
    bz, az = signal.bilinear(*_prewarped(b, a, fs, f_warp), fs=fs)
    return signal.tf2sos(bz, az)


def _prewarped(b, a, fs, f_warp):
    # Scaling s by w_analog / w_warped makes the bilinear map exact at f_warp.
    scale = (2 * np.pi * f_warp) / _warp(f_warp, fs)
    nb, na = len(b) - 1, len(a) - 1
    b = np.array([c * scale ** (nb - i) for i, c in enumerate(b)])
    a = np.array([c * scale ** (na - i) for i, c in enumerate(a)])
    return b, a


def chain(*sections):
    return np.vstack(sections)


def run(sos, x):
    return signal.sosfilt(sos, x)


def response_db(sos, freqs, fs):
    _, h = signal.sosfreqz(sos, worN=np.asarray(freqs, float), fs=fs)
    return 20 * np.log10(np.abs(h) + 1e-30)
