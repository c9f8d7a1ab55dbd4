"""The lettering of the built-in pictures: digits and capitals drawn as strokes.

Every glyph is a list of strokes, each a list of segments in a box whose
origin is the glyph's centre (y grows downwards). Segments:
  ("M", x, y)                     start a stroke
  ("L", x, y)                     straight line
  ("A", cx, cy, r, a0, a1)        circular arc about (cx, cy) from angle a0 to
                                  a1 in degrees (0 = right, 90 = down), the
                                  stroke continuing from the arc's start point
  ("C", x1, y1, x2, y2, x, y)     cubic curve
  ("Z",)                          close the stroke
From these come the SVG path text and, by sampling, the extent of the ink, so
that the generators can place and centre lettering without a font.
"""

import math

# ---------------------------------------------------------------- digits
# Height 180 (y -90 to 90); drawn with a stroke of 24 (ink to -102..102).
DIGIT_STROKE = 24

DIGITS = {
    0: [[("M", -44, -46), ("A", 0, -46, 44, 180, 360), ("L", 44, 46),
         ("A", 0, 46, 44, 0, 180), ("Z",)]],
    1: [[("M", -10, -64), ("L", 12, -90), ("L", 12, 90)]],
    2: [[("M", -42, -50), ("A", 0, -46, 42, 186, 360), ("C", 42, -10, 8, 24, -42, 90),
         ("L", 44, 90)]],
    3: [[("M", -41, -58), ("A", 0, -47, 42, 195, 440), ("L", -8, -4)],
        [("M", -8, -4), ("L", 0, -4), ("A", 0, 43, 47, 270, 525)]],
    4: [[("M", 24, 90), ("L", 24, -90), ("L", -46, 42), ("L", 48, 42)]],
    5: [[("M", 40, -90), ("L", -34, -90), ("L", -40, -6), ("C", -28, -16, -14, -20, 0, -20),
         ("A", 0, 35, 55, 270, 450), ("A", 0, 35, 55, 90, 155)]],
    6: [[("M", 34, -84), ("C", 8, -94, -44, -86, -44, 30)],
        [("M", -44, 42), ("A", 0, 42, 44, 180, 540)]],
    7: [[("M", -44, -90), ("L", 44, -90), ("L", -4, 90)]],
    8: [[("M", -40, -50), ("A", 0, -50, 40, 180, 540)],
        [("M", -46, 44), ("A", 0, 44, 46, 180, 540)]],
    9: [[("M", -34, 84), ("C", -8, 94, 44, 86, 44, -30)],
        [("M", 44, -42), ("A", 0, -42, 44, 0, 360)]],
}

# ---------------------------------------------------------------- capitals
# Cap height 100 (y -50 to 50); each entry is (advance, strokes).
LETTER_STROKE = 13

LETTERS = {
    "A": (78, [[("M", -34, 50), ("L", 0, -50), ("L", 34, 50)], [("M", -22, 16), ("L", 22, 16)]]),
    "C": (80, [[("M", 34, -34), ("A", 0, 0, 50, -45, -315)]]),
    "D": (78, [[("M", -30, -50), ("L", -2, -50), ("A", -2, 0, 50, -90, 90), ("L", -30, 50), ("Z",)]]),
    "E": (64, [[("M", 28, -50), ("L", -28, -50), ("L", -28, 50), ("L", 28, 50)],
               [("M", -28, 0), ("L", 20, 0)]]),
    "H": (76, [[("M", -32, -50), ("L", -32, 50)], [("M", 32, -50), ("L", 32, 50)],
               [("M", -32, 0), ("L", 32, 0)]]),
    "I": (24, [[("M", 0, -50), ("L", 0, 50)]]),
    "L": (60, [[("M", -26, -50), ("L", -26, 50), ("L", 28, 50)]]),
    "M": (92, [[("M", -40, 50), ("L", -40, -50), ("L", 0, 32), ("L", 40, -50), ("L", 40, 50)]]),
    "N": (78, [[("M", -32, 50), ("L", -32, -50), ("L", 32, 50), ("L", 32, -50)]]),
    "O": (92, [[("M", -46, 0), ("A", 0, 0, 46, 180, 540)]]),
    "P": (68, [[("M", -28, 50), ("L", -28, -50), ("L", 4, -50), ("A", 4, -23, 27, -90, 90),
                ("L", -28, 4)]]),
    "Q": (92, [[("M", -46, 0), ("A", 0, 0, 46, 180, 540)], [("M", 12, 20), ("L", 44, 54)]]),
    "R": (70, [[("M", -28, 50), ("L", -28, -50), ("L", 4, -50), ("A", 4, -23, 27, -90, 90),
                ("L", -28, 4)], [("M", 0, 4), ("L", 30, 50)]]),
    "S": (70, [[("M", 30, -34), ("C", 22, -52, -30, -58, -30, -24), ("C", -30, 8, 31, -6, 31, 25),
                ("C", 31, 58, -24, 56, -32, 33)]]),
    "T": (70, [[("M", -34, -50), ("L", 34, -50)], [("M", 0, -50), ("L", 0, 50)]]),
    "U": (76, [[("M", -31, -50), ("L", -31, 18), ("A", 0, 18, 31, 180, 0), ("L", 31, -50)]]),
    "V": (76, [[("M", -35, -50), ("L", 0, 50), ("L", 35, -50)]]),
    "Y": (74, [[("M", -34, -50), ("L", 0, 2), ("L", 34, -50)], [("M", 0, 2), ("L", 0, 50)]]),
    " ": (44, []),
}


def _fmt(v):
    s = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def _arc_point(cx, cy, r, a):
    t = math.radians(a)
    return cx + r * math.cos(t), cy + r * math.sin(t)


def path_data(strokes, dx=0.0, dy=0.0, scale=1.0):
    """The SVG path text of a glyph, moved by (dx, dy) after scaling."""
    out = []

    def pt(x, y):
        return f"{_fmt(x * scale + dx)} {_fmt(y * scale + dy)}"

    for stroke in strokes:
        for seg in stroke:
            kind = seg[0]
            if kind == "M":
                out.append(f"M{pt(seg[1], seg[2])}")
            elif kind == "L":
                out.append(f"L{pt(seg[1], seg[2])}")
            elif kind == "C":
                out.append(f"C{pt(seg[1], seg[2])} {pt(seg[3], seg[4])} {pt(seg[5], seg[6])}")
            elif kind == "Z":
                out.append("Z")
            elif kind == "A":
                _, cx, cy, r, a0, a1 = seg
                sx, sy = _arc_point(cx, cy, r, a0)
                out.append(f"L{pt(sx, sy)}")
                # split into pieces below 180 degrees so the arc flags stay simple
                pieces = max(1, math.ceil(abs(a1 - a0) / 170))
                for i in range(1, pieces + 1):
                    a = a0 + (a1 - a0) * i / pieces
                    x, y = _arc_point(cx, cy, r, a)
                    sweep = 1 if a1 > a0 else 0
                    rr = _fmt(r * scale)
                    out.append(f"A{rr} {rr} 0 0 {sweep} {pt(x, y)}")
    return " ".join(out)


def sample(strokes, steps=24):
    """Points along the centre lines of a glyph."""
    pts = []
    cur = (0.0, 0.0)
    for stroke in strokes:
        for seg in stroke:
            kind = seg[0]
            if kind in ("M", "L"):
                cur = (seg[1], seg[2])
                pts.append(cur)
            elif kind == "C":
                x0, y0 = cur
                x1, y1, x2, y2, x3, y3 = seg[1:]
                for i in range(1, steps + 1):
                    t = i / steps
                    mt = 1 - t
                    pts.append((mt ** 3 * x0 + 3 * mt * mt * t * x1 + 3 * mt * t * t * x2 + t ** 3 * x3,
                                mt ** 3 * y0 + 3 * mt * mt * t * y1 + 3 * mt * t * t * y2 + t ** 3 * y3))
                cur = pts[-1]
            elif kind == "A":
                _, cx, cy, r, a0, a1 = seg
                for i in range(0, steps + 1):
                    pts.append(_arc_point(cx, cy, r, a0 + (a1 - a0) * i / steps))
                cur = pts[-1]
    return pts


def ink_box(strokes, stroke_width):
    """(x0, y0, x1, y1) of a glyph's ink, near enough for placing it."""
    pts = sample(strokes)
    h = stroke_width / 2
    return (min(p[0] for p in pts) - h, min(p[1] for p in pts) - h,
            max(p[0] for p in pts) + h, max(p[1] for p in pts) + h)


def word_path(text, cap_height, spacing=1.0):
    """Path text of a word in capitals centred on (0, 0), and its width.

    The letters sit on a cap height of `cap_height` units, centred vertically
    on the origin; the stroke width to draw them with is stroke_for(cap_height)."""
    scale = cap_height / 100.0
    advances = [LETTERS[ch][0] * spacing for ch in text]
    total = sum(advances) * scale
    x = -total / 2
    parts = []
    for ch, adv in zip(text, advances):
        strokes = LETTERS[ch][1]
        if strokes:
            parts.append(path_data(strokes, dx=x + adv * scale / 2, dy=0, scale=scale))
        x += adv * scale
    return " ".join(parts), total


def stroke_for(cap_height):
    return LETTER_STROKE * cap_height / 100.0
