"""The frame sets of the built-in face: the pictures its sprites show.

Every frame is drawn about its own origin: the middle of the hinge for the
cards, the centre for the countdown digits and the bulbs. The program centres
each frame on its marker by its visible pixels and puts the vertical middle of
the whole set on the marker, so:
- every digit and AM/PM frame carries two small dark squares on the hinge line
  at its left and right ends, which gives all frames of the set one visible
  width centred on the origin;
- the blank upper-half and blank rest frames carry two more squares, above and
  below, which make the set's extent symmetric about the hinge;
- the card frames of the plates are symmetric by their own shape.
The squares have the colour of the lacquer panel and of the hinge slit they
lie on, so they never show.

A turning flap is drawn as the card's half squashed towards the hinge by the
cosine of its angle; its free edge widens a little as it comes towards the
viewer. The digit frames of a turn carry their own piece of the flap, so that
the falling flap hides the new digit behind it even though the plate under
the digits is drawn first.
"""

import math

import stroke_font as sf
from svg_build import el, g, num, rounded_rect_path, translate
import face_formulas as ff

# The card of the hour and minute slots: two cells of 149.5 units, the hinge in
# the middle of its height.
CARD_HALF_W = 149.5
CARD_HALF_H = 128
CARD_RADIUS = 10
SLIT = 2  # half height of the hinge slit
PATCH_HALF_W = CARD_HALF_W / 2  # the piece of flap a digit frame carries: one cell
SQUARE = "#0b0b0c"  # the panel and the hinge slit
INK = "#f3ebd7"
DIGIT_INK_WIDTH = 22
DIGIT_SCALE = 0.84  # the outlines of stroke_font are drawn at this size on the cards

# AM/PM: a small red card of its own, in the left cell of the hour card. Its
# marker stands 23 units inside the hour card's left edge, so the card with its
# gold bezel stays within the plate, clear of the hour card's frame, and left of
# the tens digit of 10 to 12.
AMPM_HALF_W = 16
AMPM_HALF_H = 32
AMPM_RADIUS = 4
AMPM_CAP = 12
AMPM_BEZEL = 3  # the gap between the card and its bezel

ABOVE_ANGLES = (14, 34, 56, 76)
BELOW_ANGLES = (104, 124, 146, 166)
PERSPECTIVE = 1500.0  # viewing distance, for the widening of the free edge

SMALL = 0.46  # the seconds card

# The horizontal lines (y) the sets stand on, and the step between frames.
SET_LINES = {
    "plate": (2400, 360), "small_plate": (2750, 170), "digit": (3100, 200),
    "small_digit": (3460, 100), "ampm": (3820, 100), "day_digit": (4170, 60),
    "bulb": (4520, 100),
}


def squares(half_w):
    return [el("rect", {"x": num(-half_w), "y": "-1.5", "width": "3", "height": "3", "fill": SQUARE}),
            el("rect", {"x": num(half_w - 3), "y": "-1.5", "width": "3", "height": "3", "fill": SQUARE})]


def vertical_squares():
    return [el("rect", {"x": "-1.5", "y": "-140", "width": "3", "height": "3", "fill": SQUARE}),
            el("rect", {"x": "-1.5", "y": "137", "width": "3", "height": "3", "fill": SQUARE})]


def squash_above(c):
    return f"translate(0 {-SLIT}) scale(1 {num(c)}) translate(0 {SLIT})"


def squash_below(c):
    return f"translate(0 {SLIT}) scale(1 {num(c)}) translate(0 {-SLIT})"


def flap_shade(angle):
    """Black over the top flap as it turns away from the light, white over its back."""
    if angle < 90:
        return "#000000", {14: 0.05, 34: 0.14, 56: 0.27, 76: 0.42}[angle]
    return "#ffffff", {104: 0.13, 124: 0.08, 146: 0.04, 166: 0.015}[angle]


def widening(half_w, angle, half_h):
    """How far each side of the free edge moves out as it comes towards the viewer."""
    return half_w * (half_h * math.sin(math.radians(angle))) / PERSPECTIVE


def half_path(half_w, half_h, radius, top, extra=0.0):
    """One half of a card, from the hinge slit to its edge; `extra` widens the edge."""
    if top:
        pts = rounded_rect_path(-half_w, -half_h, half_w, -SLIT, radius, 0)
    else:
        pts = rounded_rect_path(-half_w, SLIT, half_w, half_h, 0, radius)
    if not extra:
        return pts
    # a trapezoid: the hinge side keeps its width, the free edge is wider
    w, e, r = half_w, half_w + extra, radius
    if top:
        return (f"M{num(-w)} {-SLIT} L{num(-e)} {num(-half_h + r)} Q{num(-e)} {num(-half_h)} "
                f"{num(-e + r)} {num(-half_h)} L{num(e - r)} {num(-half_h)} Q{num(e)} {num(-half_h)} "
                f"{num(e)} {num(-half_h + r)} L{num(w)} {-SLIT} Z")
    return (f"M{num(-w)} {SLIT} L{num(-e)} {num(half_h - r)} Q{num(-e)} {num(half_h)} "
            f"{num(-e + r)} {num(half_h)} L{num(e - r)} {num(half_h)} Q{num(e)} {num(half_h)} "
            f"{num(e)} {num(half_h - r)} L{num(w)} {SLIT} Z")


# ---------------------------------------------------------------- plates

def plate_half(top, extra=0.0):
    grad = "url(#card_top)" if top else "url(#card_bottom)"
    return el("path", {"d": half_path(CARD_HALF_W, CARD_HALF_H, CARD_RADIUS, top, extra), "fill": grad})


def plate_slit():
    w = CARD_HALF_W
    return g({},
             el("rect", {"x": num(-w), "y": num(-SLIT), "width": num(2 * w), "height": num(2 * SLIT),
                         "fill": SQUARE}),
             el("circle", {"cx": num(-w - 3), "cy": "0", "r": "3.2", "fill": "url(#axle)"}),
             el("circle", {"cx": num(w + 3), "cy": "0", "r": "3.2", "fill": "url(#axle)"}))


def plate_edge_highlight(top):
    """The thin light line along the top of the card where the light catches it."""
    w = CARD_HALF_W - CARD_RADIUS
    y = -CARD_HALF_H + 0.8 if top else CARD_HALF_H - 0.8
    colour, opacity = ("#8a8a92", 0.55) if top else ("#000000", 0.5)
    return el("path", {"d": f"M{num(-w)} {num(y)} L{num(w)} {num(y)}", "stroke": colour,
                       "stroke-opacity": num(opacity), "stroke-width": "1.2", "fill": "none"})


def plate_flap(angle):
    """The flap of the plate at an angle: squashed, shaded, with its free edge."""
    top = angle < 90
    c = abs(math.cos(math.radians(angle)))
    extra = widening(CARD_HALF_W, angle, CARD_HALF_H)
    colour, opacity = flap_shade(angle)
    path = half_path(CARD_HALF_W, CARD_HALF_H, CARD_RADIUS, top, extra)
    squash = squash_above(c) if top else squash_below(c)
    body = g({"transform": squash},
             el("path", {"d": path, "fill": "url(#card_top)" if top else "url(#card_bottom)"}),
             el("path", {"d": path, "fill": colour, "fill-opacity": num(opacity)}))
    # the edge of the card, seen as it comes towards the viewer
    edge_y = -SLIT - (CARD_HALF_H - SLIT) * c if top else SLIT + (CARD_HALF_H - SLIT) * c
    w = CARD_HALF_W + extra - CARD_RADIUS * 0.6
    edge = el("path", {"d": f"M{num(-w)} {num(edge_y)} L{num(w)} {num(edge_y)}",
                       "stroke": "#9a9aa2" if top else "#050506", "stroke-width": "1.4",
                       "stroke-opacity": "0.8", "fill": "none"})
    return [body, edge]


def plate_frame(n):
    fs = ff.PLATE
    parts = []
    if n == fs.upper(0):
        parts = [plate_half(True), plate_edge_highlight(True)]
    elif n == fs.lower(0):
        parts = [plate_half(False)]
    elif n == fs.rest(0):
        parts = [plate_half(True), plate_half(False), plate_edge_highlight(True), plate_slit()]
    else:
        p = (n - fs.above(0, 0)) if n < fs.below(0, 0) else (n - fs.below(0, 0))
        angle = ABOVE_ANGLES[p] if n < fs.below(0, 0) else BELOW_ANGLES[p]
        parts = [plate_half(True), plate_half(False), plate_edge_highlight(True), plate_slit()]
        parts += plate_flap(angle)
    return parts


# ---------------------------------------------------------------- digits

def digit_use(k, half):
    clip = "url(#clip_upper)" if half == "upper" else "url(#clip_lower)"
    return el("use", {"xlink:href": f"#digit_{k}", "clip-path": clip, "fill": "none", "stroke": INK,
                      "stroke-width": str(DIGIT_INK_WIDTH), "stroke-linejoin": "round"})


def digit_patch(top, angle):
    """The piece of flap behind the digit of a turning card."""
    colour, opacity = flap_shade(angle)
    # rounded like the card where it meets the card's corners; elsewhere it lies
    # on the plate's flap of the same colour, so its corners do not show
    d = half_path(PATCH_HALF_W, CARD_HALF_H, CARD_RADIUS, top)
    return (el("path", {"d": d, "fill": "url(#card_top)" if top else "url(#card_bottom)"}),
            el("path", {"d": d, "fill": colour, "fill-opacity": num(opacity)}))


def digit_frame(n):
    fs = ff.DIGITS
    blank = ff.BLANK_DIGIT
    parts = []
    if n < fs.lower(0):
        k = n
        parts = [digit_use(k, "upper")] if k != blank else vertical_squares()
    elif n < fs.above(0, 0):
        k = n - fs.lower(0)
        parts = [digit_use(k, "lower")] if k != blank else []
    elif n < fs.below(0, 0):
        k, p = divmod(n - fs.above(0, 0), 4)
        if k != blank:
            c = math.cos(math.radians(ABOVE_ANGLES[p]))
            patch, shade = digit_patch(True, ABOVE_ANGLES[p])
            parts = [g({"transform": squash_above(c)}, patch, digit_use(k, "upper"), shade),
                     digit_use(k, "lower")]
    elif n < fs.rest(0):
        k, p = divmod(n - fs.below(0, 0), 4)
        if k != blank:
            c = abs(math.cos(math.radians(BELOW_ANGLES[p])))
            patch, shade = digit_patch(False, BELOW_ANGLES[p])
            parts = [digit_use(k, "upper"),
                     g({"transform": squash_below(c)}, patch, digit_use(k, "lower"), shade)]
    else:
        k = n - fs.rest(0)
        parts = [digit_use(k, "upper"), digit_use(k, "lower")] if k != blank else vertical_squares()
    return parts + squares(89.5)


# ---------------------------------------------------------------- AM/PM

def ampm_letters(k, half):
    path, _ = sf.word_path("AM" if k == 0 else "PM", AMPM_CAP, 1.2)
    clip = "url(#clip_upper)" if half == "upper" else "url(#clip_lower)"
    return el("path", {"d": path, "clip-path": clip, "fill": "none", "stroke": INK,
                       "stroke-width": num(sf.stroke_for(AMPM_CAP) * 1.4),
                       "stroke-linejoin": "miter"})


def ampm_half(top, extra=0.0, shade=None):
    path = half_path(AMPM_HALF_W, AMPM_HALF_H, AMPM_RADIUS, top, extra)
    out = [el("path", {"d": path, "fill": "url(#ampm_top)" if top else "url(#ampm_bottom)"})]
    if shade:
        out.append(el("path", {"d": path, "fill": shade[0], "fill-opacity": num(shade[1])}))
    return out


def ampm_bezel(half):
    """The gold frame the little card turns in, one half of it."""
    w, h, r = AMPM_HALF_W + AMPM_BEZEL, AMPM_HALF_H + AMPM_BEZEL, AMPM_RADIUS + 1
    if half == "upper":
        d = f"M{num(-w)} -3 L{num(-w)} {num(-h + r)} Q{num(-w)} {num(-h)} {num(-w + r)} {num(-h)} " \
            f"L{num(w - r)} {num(-h)} Q{num(w)} {num(-h)} {num(w)} {num(-h + r)} L{num(w)} -3"
    else:
        d = f"M{num(-w)} 3 L{num(-w)} {num(h - r)} Q{num(-w)} {num(h)} {num(-w + r)} {num(h)} " \
            f"L{num(w - r)} {num(h)} Q{num(w)} {num(h)} {num(w)} {num(h - r)} L{num(w)} 3"
    return el("path", {"d": d, "fill": "none", "stroke": "url(#gold_line)", "stroke-width": "1.6"})


def ampm_frame(n):
    fs = ff.AMPM
    blank = ff.BLANK_AMPM

    def upper(k):
        return [ampm_bezel("upper")] + ampm_half(True) + [ampm_letters(k, "upper")]

    def lower(k):
        return [ampm_bezel("lower")] + ampm_half(False) + [ampm_letters(k, "lower")]

    parts = []
    if n < fs.lower(0):
        k = n
        parts = upper(k) if k != blank else vertical_squares()
    elif n < fs.above(0, 0):
        k = n - fs.lower(0)
        parts = lower(k) if k != blank else []
    elif n < fs.below(0, 0):
        k, p = divmod(n - fs.above(0, 0), 4)
        if k != blank:
            angle = ABOVE_ANGLES[p]
            c = math.cos(math.radians(angle))
            extra = widening(AMPM_HALF_W, angle, AMPM_HALF_H)
            parts = lower(k) + [ampm_bezel("upper"),
                                g({"transform": squash_above(c)},
                                  *ampm_half(True, extra, flap_shade(angle)), ampm_letters(k, "upper"))]
    elif n < fs.rest(0):
        k, p = divmod(n - fs.below(0, 0), 4)
        if k != blank:
            angle = BELOW_ANGLES[p]
            c = abs(math.cos(math.radians(angle)))
            extra = widening(AMPM_HALF_W, angle, AMPM_HALF_H)
            parts = upper(k) + [ampm_bezel("lower"),
                                g({"transform": squash_below(c)},
                                  *ampm_half(False, extra, flap_shade(angle)), ampm_letters(k, "lower"))]
    else:
        k = n - fs.rest(0)
        parts = upper(k) + lower(k) if k != blank else vertical_squares()
    return parts + squares(37.06)


# ---------------------------------------------------------------- countdown digits

DAY_DIGIT_SCALE = 0.26
DAY_INK = "#f7e6b0"


def day_digit_frame(k):
    return [el("use", {"xlink:href": f"#digit_{k}", "transform": f"scale({DAY_DIGIT_SCALE})",
                       "fill": "none", "stroke": DAY_INK, "stroke-width": "26",
                       "stroke-linejoin": "round"})]


# ---------------------------------------------------------------- bulbs

BULB_LIFT = 5  # the glass is drawn this much above the socket's path below
BULB_TOP = -21 - BULB_LIFT  # where the wire meets the socket
BULB_GLASS = "M0 -8 C8.5 -8 11 3 8.6 10 C6.6 16 2.8 19 0 19 C-2.8 19 -6.6 16 -8.6 10 C-11 3 -8.5 -8 0 -8 Z"


def bulb_frame(n):
    c, level = divmod(n, 3)
    glow = []
    if level > 0:
        glow.append(el("circle", {"cx": "0", "cy": "0", "r": "36" if level == 2 else "27",
                                  "fill": f"url(#bulb_glow_{c}_{level})"}))
    parts = []
    parts.append(el("path", {"d": BULB_GLASS, "fill": f"url(#bulb_glass_{c}_{level})"}))
    parts.append(el("path", {"d": "M-3.6 -3 C-6.5 1 -6.2 8 -4.2 11", "fill": "none", "stroke": "#ffffff",
                             "stroke-opacity": num(0.25 + 0.2 * level), "stroke-width": "1.6",
                             "stroke-linecap": "round"}))
    parts.append(el("path", {"d": rounded_rect_path(-5.2, -21, 5.2, -7, 1.5, 0.8), "fill": "url(#socket)"}))
    parts.append(el("path", {"d": "M-5.2 -17 L5.2 -17 M-5.2 -12.5 L5.2 -12.5", "stroke": "#3a2a0c",
                             "stroke-width": "0.9", "fill": "none"}))
    # the glass centred on the glow, so that the set's middle is the bulb's centre
    return glow + [g({"transform": f"translate(0 {-BULB_LIFT})"}, *parts)]


# ---------------------------------------------------------------- the sets

def frame_set(prefix, count, builder, scale=1.0):
    y, step = SET_LINES[prefix]
    frames = []
    for n in range(count):
        t = translate(n * step, y) + (f" scale({num(scale)})" if scale != 1.0 else "")
        frames.append(g({"id": f"{prefix}_{n}", "transform": t}, *builder(n)))
    return g({"id": f"{prefix}_frames"}, *frames)


def all_frame_sets():
    return [
        frame_set("plate", ff.PLATE.count, plate_frame),
        frame_set("small_plate", ff.PLATE.count, plate_frame, SMALL),
        frame_set("digit", ff.DIGITS.count, digit_frame),
        frame_set("small_digit", ff.DIGITS.count, digit_frame, SMALL),
        frame_set("ampm", ff.AMPM.count, ampm_frame),
        frame_set("day_digit", 10, day_digit_frame),
        frame_set("bulb", 3 * ff.BULB_COLOURS, bulb_frame),
    ]
