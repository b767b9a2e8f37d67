"""Target magnitude responses of the three cabinet character filters.

The amplifier captures already contain the cabinet they were recorded through, so
these filters do not model a loudspeaker from scratch. Each one describes how a
different cabinet and microphone pair would sound *relative to* that captured
cabinet: a few dB of resonance, mid shaping and two-microphone comb colour, with
unity gain at DC and no steep roll-off at either end (the capture already has
its own).

A target is the sum, in dB, of a few terms:

* ``peaks``: second-order peaking sections (centre Hz, gain dB, Q). Their
  magnitude is exactly 0 dB at DC and at Nyquist, so they shape the band without
  moving the low-frequency gain.
* ``shelves``: second-order high shelves (corner Hz, gain dB, slope). Also 0 dB
  at DC.
* ``mic``: the second microphone of the blend, heard ``delay_us`` later than the
  SM57 because it sits further from the cone, at ``level`` relative to the 57.
  Its own colour is a first-order roll-off above ``rolloff_hz`` (ribbons and the
  58's grille are softer at the top). The blend is normalised to 0 dB at DC, so
  it shows up as a comb whose first notch lies at 1 / (2 * delay).
* ``air``: a broad high shelf whose gain the designer solves for, so that the
  first tap of the finished filter lands on ``first_tap`` (the first tap of a
  minimum-phase filter is the geometric mean of its magnitude, so this is how
  the overall brightness is pinned down).
"""

SAMPLE_RATE = 48000
TAPS = 2048

CABINETS = [
    {
        "file": "cab0.fir",
        "name": "V30 2x12",
        "mics": "57 + R121",
        # Open-back 2x12: the rear wave cancels part of the low end, so the
        # thump is leaner than a closed 4x12; the Vintage 30 cones push the
        # upper mids forward. The R121 ribbon, 3 cm behind the 57, adds a little
        # low-mid body and a soft comb around 5-6 kHz.
        "peaks": [
            (92.0, -3.2, 0.9),     # open-back cancellation: tighter lows
            (230.0, 1.0, 1.1),     # ribbon proximity body just above it
            (620.0, -1.0, 1.2),    # slight hollow before the forward mids
            (1650.0, 3.8, 1.1),    # forward upper mids
            (3300.0, 1.6, 1.8),    # cone break-up edge
        ],
        "shelves": [],
        "mic": {"level": 0.32, "delay_us": 87.0, "rolloff_hz": 7000.0},
        "air": {"corner_hz": 6500.0},
        "first_tap": 1.078,
    },
    {
        "file": "cab1.fir",
        "name": "Oversize 4x12",
        "mics": "57 + M160",
        # Deep, oversized closed 4x12: a large low resonance that thumps below
        # the low E string, a scooped low-mid and a smooth, darker top from the
        # hypercardioid M160 ribbon placed 4.4 cm behind the 57 (first comb notch
        # near 3.9 kHz).
        "peaks": [
            (84.0, 4.2, 1.3),      # big cabinet resonance: deeper thump
            (175.0, -1.2, 1.4),    # the resonance's shoulder, keeps it from booming
            (420.0, -1.6, 0.9),    # low-mid scoop
            (1900.0, 1.2, 1.3),    # modest upper-mid presence
            (4200.0, -1.0, 1.5),   # softer bite than the V30s
        ],
        "shelves": [(7500.0, -1.0, 0.8)],
        "mic": {"level": 0.24, "delay_us": 128.0, "rolloff_hz": 5500.0},
        "air": {"corner_hz": 6500.0},
        "first_tap": 0.964,
    },
    {
        "file": "cab2.fir",
        "name": "V30 4x12",
        "mics": "57 + 58",
        # The classic closed-back 4x12 with Vintage 30s: a firm resonance near
        # 110 Hz, a tight low-mid, and the 2-3 kHz presence bite; the two Shure
        # dynamics, the 58 about 2 cm further back, comb a notch in near 8.6 kHz
        # that keeps the bite from turning into fizz.
        "peaks": [
            (108.0, 2.4, 1.6),     # closed-back resonance
            (300.0, -1.2, 1.2),    # tight low-mid
            (800.0, -0.6, 1.4),
            (2500.0, 4.0, 1.4),    # presence bite
                    ],
        "shelves": [],
        "mic": {"level": 0.36, "delay_us": 58.0, "rolloff_hz": 12000.0},
        "air": {"corner_hz": 6500.0},
        "first_tap": 0.959,
    },
]
