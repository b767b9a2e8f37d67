#!/usr/bin/python3
"""Alignment previews: the photographs placed as the editor places them, with a rough stand-in
for what the editor paints on top (tube glow or shade, ink, wells, keys, knobs, meters).

    /usr/bin/python3 tools/art/preview.py [RESOURCES] [OUT_DIR]

It is a check for the pictures, not a copy of the editor: positions and colours follow the
panel layout, the drawing is simplified. Writes panel_on.png, panel_off.png and tubes.png.
"""

import os
import sys

from PIL import Image, ImageDraw, ImageFont

S = 2  # preview pixels per panel unit
TUBES = [234.2221, 326.02975, 416.0942, 509.64502, 695.58453, 788.55426, 877.4566, 968.68317]
SHADE = [(70, 55), (1130, 55), (1130, 248), (906, 248), (839, 208), (730, 208), (612, 119), (591, 119),
         (474, 208), (363, 208), (294, 248), (70, 248)]
DARK = (0x19, 0x1A, 0x1C)
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def font(h):
    return ImageFont.truetype(FONT, int(h * S * 0.78))


def box(r):
    x, y, w, h = r
    return [x * S, y * S, (x + w) * S, (y + h) * S]


def text(d, s, r, h, colour=DARK, align="centre"):
    f = font(h)
    x, y, w, hh = r
    tw, th = d.textbbox((0, 0), s, font=f)[2:]
    if align == "centre":
        px = (x + w / 2) * S - tw / 2
    elif align == "left":
        px = x * S
    else:
        px = (x + w) * S - tw
    d.text((px, (y + hh / 2) * S - th / 2 - 1), s, font=f, fill=colour)


def glow(layer, cx, cy, r, colour, alpha):
    g = Image.new("L", (int(2 * r * S), int(2 * r * S)), 0)
    px = g.load()
    for j in range(g.size[1]):
        for i in range(g.size[0]):
            dist = ((i + 0.5 - r * S) ** 2 + (j + 0.5 - r * S) ** 2) ** 0.5 / (r * S)
            px[i, j] = int(255 * alpha * max(0.0, 1.0 - dist))
    solid = Image.new("RGBA", g.size, colour + (255,))
    solid.putalpha(g)
    layer.alpha_composite(solid, (int((cx - r) * S), int((cy - r) * S)))


def inset(d, r):
    x, y, w, h = r
    d.rounded_rectangle(box((x - 2, y - 2, w + 4, h + 4)), 6 * S, fill=(0xC0, 0xBC, 0xB8))
    d.rounded_rectangle(box(r), 5 * S, fill=(0x08, 0x08, 0x08))


def keycap(d, r, label, on=False, lamp=True, h=13):
    x, y, w, hh = r
    d.rounded_rectangle(box((x, y + 2, w, hh)), 4 * S, fill=(0x10, 0x10, 0x10))
    d.rounded_rectangle(box(r), 4 * S, fill=(0x28, 0x1B, 0x12) if on else (0x25, 0x25, 0x27),
                        outline=(0x86, 0x47, 0x1C) if on else (0x58, 0x58, 0x5B))
    if lamp:
        cx, cy = x + 13, y + hh / 2
        d.ellipse(box((cx - 2.7, cy - 2.7, 5.4, 5.4)), fill=(0xED, 0x69, 0x0A) if on else (0x42, 0x2A, 0x1B))
    if label:
        dx = 13 if lamp else 0
        text(d, label, (x + dx, y, w - dx, hh), h, (0xFF, 0xCB, 0x88) if on else (0xE4, 0xE3, 0xE3))


def knob(d, cx, cy, r):
    d.ellipse(box((cx - r - 1, cy - r + 1, 2 * r + 2, 2 * r + 2)), fill=(0, 0, 0))
    d.ellipse(box((cx - r, cy - r, 2 * r, 2 * r)), fill=(0x9A, 0x9B, 0x9E))
    c = 0.79 * r
    d.ellipse(box((cx - c, cy - c, 2 * c, 2 * c)), fill=(0x20, 0x20, 0x22))
    d.line([(cx * S, (cy - 0.25 * r) * S), (cx * S, (cy - 0.9 * r) * S)], fill=(255, 255, 255), width=int(2.6 * S))


def compose(head, rack, power):
    canvas = Image.new("RGBA", (1200 * S, 726 * S), (0, 0, 0, 255))
    canvas.alpha_composite(head.convert("RGBA").resize((1172 * S, 453 * S), Image.LANCZOS), (14 * S, 0))
    over = Image.new("RGBA", canvas.size, (0, 0, 0, 0))
    if power:
        for x in TUBES:
            glow(over, x, 117, 45, (0xFF, 0x72, 0x0C), 0.85)
            if x not in (509.64502, 695.58453):
                glow(over, x, 188, 32, (0xFF, 0x53, 0x00), 0.82 * 0.85)
    else:
        ImageDraw.Draw(over).polygon([(x * S, y * S) for x, y in SHADE], fill=(0, 0, 0, int(0.82 * 255)))
    canvas.alpha_composite(over)
    d = ImageDraw.Draw(canvas)
    text(d, "TARNVEIL", (111, 253, 150, 29), 16.8)
    text(d, "TWO CHANNEL", (933, 253, 154, 29), 13.2)
    inset(d, (106, 293, 157, 72))
    keycap(d, (109, 296, 151, 30), "I   HIGH GAIN", on=power)
    keycap(d, (109, 330, 151, 30), "II  MODERN METAL")
    for k, label in enumerate(["GAIN", "BASS", "MID", "TREBLE", "PRESENCE", "DEPTH", "VOL I", "VOL II"]):
        x = 309 + 92 * k
        knob(d, x, 325, 26)
        text(d, label, (x - 44, 361, 88, 20), 14.2)
    inset(d, (1031, 294, 45, 63))
    text(d, "POWER" if power else "BYPASS", (1009, 361, 89, 20), 13.7)

    strip = rack.convert("RGBA").crop((0, 120, 2172, 605)).resize((1182 * S, 282 * S), Image.LANCZOS)
    canvas.alpha_composite(strip, (9 * S, 435 * S))
    d = ImageDraw.Draw(canvas)
    for x, label in ((185, "INPUT"), (887, "OUTPUT")):
        text(d, label, (x, 478, 65, 19), 13.5, align="left")
        text(d, "-3.0 dB", (x + 57, 478, 70, 19), 13.6, align="right")
        inset(d, (x, 502, 128, 17))
        for i in range(20):
            d.rounded_rectangle(box((x + 5 + 6 * i, 506, 4.2, 9)), 1, fill=(0xFF, 0xB7, 0x62) if i < 12 else (0x38, 0x32, 0x31))
    knob(d, 144, 501, 22)
    knob(d, 1056, 501, 22)
    keycap(d, (330, 484, 76, 34), "MIDI")
    keycap(d, (794, 484, 76, 34), "TUNER", on=True)
    inset(d, (430, 474, 340, 54))
    text(d, "1   CRUSHED RIFF", (475, 477, 250, 27), 18, (0xF4, 0xF3, 0xF0))
    for y0, y1, x in ((538, 538, None), (550, 678, 278), (558, 672, 574)):
        if x is None:
            d.line([(106 * S, 539 * S), (1094 * S, 539 * S)], fill=(255, 255, 255), width=S)
            d.line([(106 * S, 538 * S), (1094 * S, 538 * S)], fill=(0xA3, 0x9D, 0x97), width=S)
        else:
            d.line([((x + 0.6) * S, (y0 + 1) * S), ((x + 0.6) * S, (y1 + 1) * S)], fill=(255, 255, 255), width=S)
            d.line([(x * S, y0 * S), (x * S, y1 * S)], fill=(0xA3, 0x9D, 0x97), width=S)
    inset(d, (103, 547, 161, 136))
    for k, label in enumerate(["GATE  +  BOOST", "CABINET", "GRAPHIC EQ", "DELAY  +  REVERB"]):
        keycap(d, (106, 550 + 33 * k, 155, 29), label, on=(k == 0), h=12.5)
    keycap(d, (292, 590, 90, 34), "GATE", on=True)
    keycap(d, (595, 590, 92, 34), "BOOST")
    for x, label in ((431, "THRESHOLD"), (522, "RELEASE"), (741, "DRIVE"), (835, "LOW SHELF"),
                     (929, "FOCUS"), (1023, "BITE")):
        knob(d, x, 602, 23)
        text(d, label, (x - 44, 634, 88, 16), 13.5)
        text(d, "-40 dB", (x - 44, 650, 88, 15), 13.7, (0x46, 0x45, 0x47))
    return canvas.convert("RGB")


def build(resources, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    head = Image.open(os.path.join(resources, "Head.png"))
    rack = Image.open(os.path.join(resources, "Rack.png"))
    on = compose(head, rack, True)
    on.save(os.path.join(out_dir, "panel_on.png"))
    compose(head, rack, False).save(os.path.join(out_dir, "panel_off.png"))
    on.crop((150 * S, 40 * S, 700 * S, 300 * S)).save(os.path.join(out_dir, "tubes.png"))
    print("previews in", out_dir)


if __name__ == "__main__":
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    build(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources"),
          sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "build-art-preview"))
