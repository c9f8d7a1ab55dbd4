"""The still artwork of the built-in face: definitions, case, plates, medallion,
markers, snow, holly and the string of lights.

Coordinates are those of the face's viewBox (1081.62 by 596). The places of
the cards, the countdown digits and the bulbs are fixed by their markers; the
rest of the drawing is laid out around them.
"""

import math
import random

import stroke_font as sf
import face_formulas as ff
from face_frames import AMPM_HALF_H, BULB_TOP, CARD_HALF_H, CARD_HALF_W, DIGIT_SCALE, SMALL
from svg_build import el, g, linear, num, polygon_path, radial, rounded_rect_path, translate

W, H = 1081.62, 596

HOUR = (255.5, 268)
MINUTE = (632.5, 268)
SECOND = (919.81, 344.68)
MEDALLION = (919.81, 174.6)

CARD_MARKERS = [
    ("hour_at", 255.5, 268), ("hour_single_at", 255.5, 268), ("hour_tens_at", 180.75, 268),
    ("hour_ones_at", 330.25, 268), ("ampm_at", 129.05, 268), ("minute_at", 632.5, 268),
    ("minute_tens_at", 557.75, 268), ("minute_ones_at", 707.25, 268), ("second_at", 919.81, 344.68),
    ("second_tens_at", 885.42, 344.68), ("second_ones_at", 954.19, 344.68),
    ("n1_0_at", 919.81, 174.6), ("n2_0_at", 901.18, 174.6), ("n2_1_at", 938.43, 174.6),
    ("n3_0_at", 882.56, 174.6), ("n3_1_at", 919.81, 174.6), ("n3_2_at", 957.06, 174.6),
]


def bulb_markers():
    x0, y0, x1, y1 = 105.56, 506.87, 972.22, 506.39
    out = []
    for k in range(ff.BULB_COUNT):
        t = k / (ff.BULB_COUNT - 1)
        x = x0 + (x1 - x0) * t
        y = y0 + (y1 - y0) * t + (15.3 if k % 3 == 1 else 0.0)
        out.append((f"bulb{k}_at", round(x, 2), round(y, 2)))
    return out


CASE = (40, 52, 1041.62, 452)  # outer edge of the gold case
PANEL = (64, 76, 1017.62, 428)  # the black lacquer inside it


def marker(id_, x, y):
    return el("circle", {"id": id_, "cx": num(x), "cy": num(y), "r": "1", "fill": "lime"})


# ---------------------------------------------------------------- definitions

BULB_COLOURS = [  # dim glass, lit glass, bright core, glow
    ("#4a0d0c", "#d8261f", "#ffd2b8", "#ff3a24"),
    ("#0c3416", "#1fae43", "#d8ffd0", "#2ee05a"),
    ("#4a3106", "#f0a21a", "#fff2c4", "#ffba2c"),
    ("#0b1a48", "#2f6cf0", "#d6e6ff", "#4d8bff"),
]


def definitions():
    d = []
    for k in range(10):
        d.append(el("path", {"id": f"digit_{k}", "d": sf.path_data(sf.DIGITS[k], scale=DIGIT_SCALE)}))
    d.append(el("clipPath", {"id": "clip_upper"},
                el("rect", {"x": "-400", "y": "-400", "width": "800", "height": "398"})))
    d.append(el("clipPath", {"id": "clip_lower"},
                el("rect", {"x": "-400", "y": "2", "width": "800", "height": "398"})))
    # the cards, in the coordinates of a card about its hinge
    d.append(linear("card_top", 0, -CARD_HALF_H, 0, -2,
                    (0, "#3b3b41"), (0.08, "#34343a"), (0.75, "#2a2a2f"), (1, "#1f1f23"), user=True))
    d.append(linear("card_bottom", 0, 2, 0, CARD_HALF_H,
                    (0, "#19191c"), (0.18, "#232327"), (1, "#2e2e33"), user=True))
    d.append(linear("ampm_top", 0, -AMPM_HALF_H, 0, -2, (0, "#b3262c"), (0.8, "#8f1b21"), (1, "#741419"), user=True))
    d.append(linear("ampm_bottom", 0, 2, 0, AMPM_HALF_H, (0, "#5c0f13"), (0.25, "#7e171c"), (1, "#9a2026"), user=True))
    d.append(radial("axle", 0.4, 0.35, 0.7, (0, "#f4d98a"), (0.6, "#9a6c1e"), (1, "#4a3208")))
    # gold
    d.append(linear("gold_case", 0, 0, 0, 1,
                    (0, "#fff0b8"), (0.12, "#f0cf78"), (0.3, "#c8952f"), (0.46, "#f7dd8f"),
                    (0.62, "#d7a845"), (0.82, "#94621a"), (1, "#5e3c0c")))
    d.append(linear("gold_bevel", 0, 0, 0, 1,
                    (0, "#6b4510"), (0.25, "#a8792a"), (0.6, "#e9c670"), (1, "#fff1c0")))
    d.append(linear("gold_foot", 0, 0, 0, 1, (0, "#4a2f07"), (0.3, "#b98a34"), (0.7, "#f2d486"),
                    (1, "#8a5e1a")))
    d.append(linear("gold_line", 0, 0, 1, 1, (0, "#fbe7a6"), (0.5, "#c9963a"), (1, "#f3d68a")))
    d.append(radial("gold_ball", 0.35, 0.3, 0.75, (0, "#fff6d2"), (0.35, "#f0c865"), (0.8, "#a8741e"),
                    (1, "#6a4510")))
    d.append(linear("gold_ring", 0, 0, 1, 1,
                    (0, "#fff2c2"), (0.22, "#e8bf5c"), (0.45, "#9c6a1c"), (0.6, "#f4d582"),
                    (0.8, "#b07d28"), (1, "#6d470f")))
    # the lacquer: flat where the hinge squares lie, a sheen along the top
    d.append(linear("lacquer", 0, PANEL[1], 0, PANEL[3],
                    (0, "#1d1d22"), (0.11, "#0b0b0c"), (0.9, "#0b0b0c"), (1, "#070708"), user=True))
    d.append(linear("lacquer_sheen", 0, 0, 0, 1, (0, "#ffffff", 0.16), (1, "#ffffff", 0)))
    d.append(linear("slot", 0, 0, 0, 1, (0, "#020203"), (0.5, "#060607"), (1, "#0e0e10")))
    # the medallion
    d.append(radial("enamel", 0.45, 0.38, 0.7, (0, "#c8323a"), (0.55, "#98161f"), (1, "#5e0a10")))
    d.append(linear("letter_gold", 0, 0, 0, 1, (0, "#fff0bd"), (0.5, "#e9c56c"), (1, "#b9852d")))
    # holly
    d.append(linear("holly_leaf", 0, 0, 1, 1, (0, "#3f9a4e"), (0.45, "#1f6b32"), (1, "#0d3a19")))
    d.append(radial("berry", 0.36, 0.32, 0.7, (0, "#ff9d8a"), (0.3, "#e0252a"), (1, "#6e0a10")))
    # snow
    d.append(radial("flake", 0.5, 0.5, 0.5, (0, "#ffffff", 1), (0.45, "#f4f8ff", 0.85),
                    (1, "#e8f0ff", 0)))
    d.append(linear("snow_cap_fill", 0, 0, 0, 1, (0, "#ffffff"), (0.7, "#eef4fb"), (1, "#c9d6e6")))
    d.append(el("path", {"id": "flake_star", "d": snowflake_path(1.0), "fill": "none",
                         "stroke": "#ffffff", "stroke-linecap": "round", "stroke-linejoin": "round"}))
    # bulbs
    d.append(linear("socket", 0, 0, 1, 0, (0, "#6b5418"), (0.35, "#e8cf7e"), (0.6, "#b08a33"),
                    (1, "#4d3a0c")))
    for c, (dim, lit, core, glow) in enumerate(BULB_COLOURS):
        d.append(radial(f"bulb_glass_{c}_0", 0.4, 0.35, 0.7, (0, lit, 0.55), (0.5, dim), (1, "#070505")))
        d.append(radial(f"bulb_glass_{c}_1", 0.42, 0.38, 0.68, (0, core, 0.9), (0.35, lit), (1, dim)))
        d.append(radial(f"bulb_glass_{c}_2", 0.45, 0.42, 0.68, (0, "#ffffff"), (0.3, core), (0.75, lit),
                        (1, lit)))
        d.append(radial(f"bulb_glow_{c}_1", 0.5, 0.5, 0.5, (0, glow, 0.5), (0.45, glow, 0.18),
                        (1, glow, 0)))
        d.append(radial(f"bulb_glow_{c}_2", 0.5, 0.5, 0.5, (0, glow, 0.8), (0.35, glow, 0.34),
                        (0.7, glow, 0.1), (1, glow, 0)))
    return el("defs", {}, *d)


def snowflake_path(r):
    """Six arms with two twigs each, radius r about the origin."""
    parts = []
    for i in range(6):
        a = math.radians(i * 60 - 90)
        ca, sa = math.cos(a), math.sin(a)
        parts.append(f"M0 0 L{num(ca * r)} {num(sa * r)}")
        for t, twig in ((0.55, 0.3), (0.8, 0.2)):
            bx, by = ca * r * t, sa * r * t
            for side in (-1, 1):
                b = a + side * math.radians(45)
                parts.append(f"M{num(bx)} {num(by)} L{num(bx + math.cos(b) * r * twig)} "
                             f"{num(by + math.sin(b) * r * twig)}")
    return " ".join(parts)


# ---------------------------------------------------------------- snow

# depth: flakes per layer, radius range, opacity range, share drawn as stars
SNOW_LOOK = {
    "distant": (95, (0.7, 1.3), (0.35, 0.6), 0.0),
    "far": (62, (1.2, 2.0), (0.5, 0.75), 0.0),
    "mid": (30, (1.8, 2.7), (0.6, 0.85), 0.0),
    "near": (13, (2.8, 4.0), (0.7, 0.9), 0.35),
    "close": (5, (5.0, 7.5), (0.55, 0.75), 0.6),
}


def snow_layer(name, index):
    """One layer of snow: a band of flakes that the layer's turn about the far
    centre carries down over the face.

    The three layers of a depth each hold a third of the turn's sweep, so that
    at every moment they tile the height the sweep covers; a flake stays far
    enough inside its band to be out of sight when its layer jumps back."""
    count, (r0, r1), (o0, o1), stars = SNOW_LOOK[name]
    rng = random.Random(f"{name}{index}")
    cx, cy = ff.SNOW_CENTER
    third = math.radians(2 * ff.SNOW_SWEEP_DEG) / 6  # half of a third of the sweep
    flakes = []
    for _ in range(count):
        r = r0 + (r1 - r0) * rng.random()
        radius = -cx - r + (W + 2 * r) * rng.random()
        limit = third - (r + 1.5) / radius
        angle = -limit + 2 * limit * rng.random()
        x = cx + radius * math.cos(angle)
        y = cy + radius * math.sin(angle)
        opacity = o0 + (o1 - o0) * rng.random()
        if rng.random() < stars:
            turn = 60 * rng.random()
            flakes.append(el("circle", {"cx": num(x), "cy": num(y), "r": num(r * 0.9), "fill": "url(#flake)",
                                        "fill-opacity": num(opacity * 0.5)}))
            flakes.append(el("use", {"xlink:href": "#flake_star",
                                     "transform": f"{translate(x, y)} rotate({num(turn)}) scale({num(r)})",
                                     "stroke-width": num(0.9 / r * max(1.0, r / 4)),
                                     "stroke-opacity": num(opacity)}))
        else:
            flakes.append(el("circle", {"cx": num(x), "cy": num(y), "r": num(r), "fill": "url(#flake)",
                                        "fill-opacity": num(opacity)}))
    return g({"id": f"snow_{name}{index}"}, *flakes)


def snow_groups(depths):
    return [snow_layer(name, i) for name in depths for i in range(3)]


# ---------------------------------------------------------------- case

def case():
    x0, y0, x1, y1 = CASE
    px0, py0, px1, py1 = PANEL
    parts = [
        # feet and the hooks the lights hang from
        el("path", {"d": polygon_path([(96, 444), (176, 444), (168, 466), (104, 466)]),
                    "fill": "url(#gold_foot)"}),
        el("path", {"d": "M105 465.2 L167 465.2", "stroke": "#fff0bb", "stroke-opacity": "0.6",
                    "stroke-width": "1"}),
        el("path", {"d": polygon_path([(905.62, 444), (985.62, 444), (977.62, 466), (913.62, 466)]),
                    "fill": "url(#gold_foot)"}),
        el("path", {"d": "M914.62 465.2 L976.62 465.2", "stroke": "#fff0bb", "stroke-opacity": "0.6",
                    "stroke-width": "1"}),
        el("path", {"d": "M60 446 q-8 6 -2 14 q5 6 11 1", "fill": "none", "stroke": "url(#gold_line)",
                    "stroke-width": "3", "stroke-linecap": "round"}),
        el("path", {"d": "M1021.62 446 q8 6 2 14 q-5 6 -11 1", "fill": "none", "stroke": "url(#gold_line)",
                    "stroke-width": "3", "stroke-linecap": "round"}),
        # the body, a bevel, the lacquer panel
        el("rect", {"x": num(x0), "y": num(y0), "width": num(x1 - x0), "height": num(y1 - y0), "rx": "30",
                    "fill": "url(#gold_case)"}),
        el("rect", {"x": num(x0 + 2), "y": num(y0 + 2), "width": num(x1 - x0 - 4), "height": num(y1 - y0 - 4),
                    "rx": "28", "fill": "none", "stroke": "#fff4cc", "stroke-opacity": "0.5",
                    "stroke-width": "1.2"}),
        el("rect", {"x": num(px0 - 9), "y": num(py0 - 9), "width": num(px1 - px0 + 18),
                    "height": num(py1 - py0 + 18), "rx": "22", "fill": "url(#gold_bevel)"}),
        el("rect", {"x": num(px0 - 2), "y": num(py0 - 2), "width": num(px1 - px0 + 4),
                    "height": num(py1 - py0 + 4), "rx": "16", "fill": "#3d2906"}),
        el("rect", {"x": num(px0), "y": num(py0), "width": num(px1 - px0), "height": num(py1 - py0),
                    "rx": "14", "fill": "url(#lacquer)"}),
        el("path", {"d": rounded_rect_path(px0 + 3, py0 + 3, px1 - 3, py0 + 40, 12, 0),
                    "fill": "url(#lacquer_sheen)"}),
        el("rect", {"x": num(px0 + 9), "y": num(py0 + 9), "width": num(px1 - px0 - 18),
                    "height": num(py1 - py0 - 18), "rx": "9", "fill": "none", "stroke": "url(#gold_line)",
                    "stroke-opacity": "0.55", "stroke-width": "1"}),
    ]
    # screws at the corners of the panel
    for sx, sy in ((px0 + 22, py0 + 22), (px1 - 22, py0 + 22), (px0 + 22, py1 - 22), (px1 - 22, py1 - 22)):
        if sx > 800 and sy < 200:
            continue  # the medallion stands there
        parts.append(el("circle", {"cx": num(sx), "cy": num(sy), "r": "4.2", "fill": "url(#gold_ball)"}))
        parts.append(el("path", {"d": f"M{num(sx - 2.6)} {num(sy + 1.2)} L{num(sx + 2.6)} {num(sy - 1.2)}",
                                 "stroke": "#5a3c0c", "stroke-width": "0.9"}))
    # the colon between hours and minutes
    for cy in (226, 310):
        parts.append(el("path", {"d": polygon_path([(444, cy - 11), (455, cy), (444, cy + 11), (433, cy)]),
                                 "fill": "url(#gold_ball)"}))
    # the maker's line on the rim
    word, _ = sf.word_path("QUILLMERE", 8, 1.6)
    for dy, colour, opacity in ((0.8, "#2a1a03", 0.8), (0, "#f3d68a", 1)):
        parts.append(el("path", {"d": word, "transform": translate(540.81, 444.4 + dy), "fill": "none",
                                 "stroke": colour, "stroke-opacity": num(opacity),
                                 "stroke-width": num(sf.stroke_for(8) * 1.15)}))
    return g({"id": "case"}, *parts)


def slot(id_, cx, cy, scale):
    """The recess a card turns in, with its gold bezel."""
    m = 6
    w, h = CARD_HALF_W + m, CARD_HALF_H + m
    body = g({"transform": f"{translate(cx, cy)} scale({num(scale)})"},
             el("rect", {"x": num(-w - 3), "y": num(-h - 3), "width": num(2 * w + 6), "height": num(2 * h + 6),
                         "rx": "15", "fill": "url(#gold_bevel)"}),
             el("rect", {"x": num(-w), "y": num(-h), "width": num(2 * w), "height": num(2 * h), "rx": "13",
                         "fill": "url(#slot)"}),
             el("rect", {"x": num(-w + 1), "y": num(-h + 1), "width": num(2 * w - 2),
                         "height": num(2 * h - 2), "rx": "12", "fill": "none", "stroke": "#000000",
                         "stroke-opacity": "0.8", "stroke-width": "2"}))
    return g({"id": id_}, body)


def wreath(cx, cy, r):
    rng = random.Random("wreath")
    parts = [el("circle", {"cx": num(cx), "cy": num(cy), "r": num(r), "fill": "none", "stroke": "#123d1c",
                           "stroke-width": "9"})]
    for i in range(26):
        a = i * 360 / 26
        t = math.radians(a)
        x, y = cx + r * math.cos(t), cy + r * math.sin(t)
        side = 1 if i % 2 else -1
        parts.append(el("path", {"d": holly_leaf_path(0, 0, 15, 7, 3),
                                 "transform": f"{translate(x, y)} rotate({num(a + 90 + side * 35)})",
                                 "fill": "url(#holly_leaf)", "stroke": "#0a2a12", "stroke-width": "0.5"}))
    for i in range(7):
        a = math.radians(i * 360 / 7 + 20 + 10 * rng.random())
        x, y = cx + (r + 2) * math.cos(a), cy + (r + 2) * math.sin(a)
        parts.append(el("circle", {"cx": num(x), "cy": num(y), "r": "3.6", "fill": "url(#berry)"}))
    # the bow
    bx, by = cx, cy + r + 2
    parts.append(el("path", {"d": f"M{num(bx)} {num(by)} c-10 -10 -20 -4 -16 4 c3 6 12 2 16 -4 "
                                  f"c10 -10 20 -4 16 4 c-3 6 -12 2 -16 -4 Z",
                             "fill": "#c3232b", "stroke": "#7a1014", "stroke-width": "0.8"}))
    parts.append(el("path", {"d": f"M{num(bx - 2)} {num(by + 2)} l-7 16 M{num(bx + 2)} {num(by + 2)} l7 16",
                             "stroke": "#c3232b", "stroke-width": "3.4", "stroke-linecap": "round"}))
    parts.append(el("circle", {"cx": num(bx), "cy": num(by), "r": "3", "fill": "#e23a40"}))
    return parts


def bases():
    return [
        slot("hour_base", *HOUR, 1.0),
        slot("minute_base", *MINUTE, 1.0),
        slot("second_base", *SECOND, SMALL),
        g({"id": "emblem_second"}, *wreath(SECOND[0], SECOND[1] - 6, 34)),
    ]


# ---------------------------------------------------------------- medallion

def star_path(cx, cy, r_out, r_in, points=5, rotation=-90):
    pts = []
    for i in range(points * 2):
        r = r_out if i % 2 == 0 else r_in
        a = math.radians(rotation + i * 180 / points)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return polygon_path(pts)


def lettering(text, cx, cy, cap, spacing=1.2, weight=1.0, fill="url(#letter_gold)"):
    path, _ = sf.word_path(text, cap, spacing)
    return el("path", {"d": path, "transform": translate(cx, cy), "fill": "none", "stroke": fill,
                       "stroke-width": num(sf.stroke_for(cap) * weight), "stroke-linejoin": "miter"})


def medallion_groups():
    cx, cy = MEDALLION
    parts = [
        el("circle", {"cx": num(cx + 1.5), "cy": num(cy + 3), "r": "86", "fill": "#000000",
                      "fill-opacity": "0.55"}),
        el("circle", {"cx": num(cx), "cy": num(cy), "r": "84", "fill": "url(#gold_ring)"}),
        el("circle", {"cx": num(cx), "cy": num(cy), "r": "78.5", "fill": "#5a3a0a"}),
        el("circle", {"cx": num(cx), "cy": num(cy), "r": "77", "fill": "url(#enamel)"}),
        el("circle", {"cx": num(cx), "cy": num(cy), "r": "66", "fill": "none", "stroke": "url(#gold_line)",
                      "stroke-width": "1.1"}),
    ]
    for i in range(40):
        a = math.radians(i * 9)
        parts.append(el("circle", {"cx": num(cx + 71.5 * math.cos(a)), "cy": num(cy + 71.5 * math.sin(a)),
                                   "r": "1.5", "fill": "url(#gold_ball)"}))
    parts.append(el("path", {"d": star_path(cx, cy - 51, 8, 3.4), "fill": "url(#letter_gold)"}))
    medallion = g({"id": "medallion"}, *parts)
    label_days = g({"id": "label_days"}, lettering("DAYS", cx, cy + 34, 10, 1.3),
                   lettering("TO CHRISTMAS", cx, cy + 48, 6, 1.15))
    label_day = g({"id": "label_day"}, lettering("DAY", cx, cy + 34, 10, 1.3),
                  lettering("TO CHRISTMAS", cx, cy + 48, 6, 1.15))
    greeting = g({"id": "greeting"}, lettering("MERRY", cx, cy - 12, 15, 1.15, 1.05),
                 lettering("CHRISTMAS", cx, cy + 14, 11, 1.15, 1.05),
                 el("path", {"d": holly_leaf_path(cx - 13, cy + 38, 16, 7, 3), "fill": "url(#holly_leaf)",
                             "transform": f"rotate(-160 {num(cx - 13)} {num(cy + 38)})"}),
                 el("path", {"d": holly_leaf_path(cx + 13, cy + 38, 16, 7, 3), "fill": "url(#holly_leaf)",
                             "transform": f"rotate(-20 {num(cx + 13)} {num(cy + 38)})"}),
                 el("circle", {"cx": num(cx - 3), "cy": num(cy + 40), "r": "3.4", "fill": "url(#berry)"}),
                 el("circle", {"cx": num(cx + 3.5), "cy": num(cy + 41.5), "r": "3.4", "fill": "url(#berry)"}),
                 el("circle", {"cx": num(cx), "cy": num(cy + 35.5), "r": "3.4", "fill": "url(#berry)"}))
    emblem = g({"id": "emblem_medallion"},
               el("path", {"d": snowflake_path(40), "transform": translate(cx, cy + 4), "fill": "none",
                           "stroke": "url(#letter_gold)", "stroke-width": "4.2", "stroke-linecap": "round"}),
               el("circle", {"cx": num(cx), "cy": num(cy + 4), "r": "6", "fill": "url(#gold_ball)"}))
    return [medallion, label_days, label_day, greeting, emblem]


# ---------------------------------------------------------------- holly, snow cap, wire

def holly_leaf_path(x, y, length, width, spikes):
    """A holly leaf from (x, y) along +x: spiky points joined by hollow curves."""
    pts_top, pts_bottom = [], []
    n = spikes * 2
    for i in range(1, n):
        t = i / n
        w = width * math.sin(math.pi * t) ** 0.7
        if i % 2:
            pts_top.append((x + length * t, y - w * 1.15))
            pts_bottom.append((x + length * t, y + w * 1.15))
        else:
            pts_top.append((x + length * t, y - w * 0.55))
            pts_bottom.append((x + length * t, y + w * 0.55))
    d = [f"M{num(x)} {num(y)}"]
    for px, py in pts_top:
        d.append(f"Q{num(px - length / n * 0.6)} {num((py + y) / 2 - 0.2 * width)} {num(px)} {num(py)}")
    d.append(f"Q{num(x + length * 0.97)} {num(y - width * 0.2)} {num(x + length)} {num(y)}")
    for px, py in reversed(pts_bottom):
        d.append(f"Q{num(px + length / n * 0.6)} {num((py + y) / 2 + 0.2 * width)} {num(px)} {num(py)}")
    d.append(f"Q{num(x + length / n * 0.4)} {num(y + width * 0.3)} {num(x)} {num(y)} Z")
    return " ".join(d)


def holly():
    bx, by = 74, 62
    leaves = [(-168, 58, 20), (-118, 54, 19), (-14, 60, 20), (40, 50, 18), (100, 40, 15)]
    parts = []
    for angle, length, width in leaves:
        parts.append(el("path", {"d": holly_leaf_path(0, 0, length, width, 3),
                                 "transform": f"{translate(bx, by)} rotate({angle})",
                                 "fill": "url(#holly_leaf)", "stroke": "#08260f", "stroke-width": "0.8"}))
        parts.append(el("path", {"d": f"M2 0 L{num(length * 0.9)} 0",
                                 "transform": f"{translate(bx, by)} rotate({angle})",
                                 "stroke": "#7fc48a", "stroke-opacity": "0.55", "stroke-width": "1.1",
                                 "fill": "none"}))
    for ox, oy, r in ((0, -2, 6.2), (9, 5, 5.8), (-6, 7, 5.6), (4, -11, 5.2)):
        parts.append(el("circle", {"cx": num(bx + ox + 0.8), "cy": num(by + oy + 1.2), "r": num(r),
                                   "fill": "#2a0506", "fill-opacity": "0.5"}))
        parts.append(el("circle", {"cx": num(bx + ox), "cy": num(by + oy), "r": num(r), "fill": "url(#berry)"}))
        parts.append(el("circle", {"cx": num(bx + ox - r * 0.35), "cy": num(by + oy - r * 0.38),
                                   "r": num(r * 0.22), "fill": "#ffffff", "fill-opacity": "0.7"}))
    return g({"id": "holly"}, *parts)


def snow_cap():
    x0, y0, x1, _ = CASE
    rng = random.Random("snow_cap")
    left, right = x0 + 14, x1 - 14
    n = 90
    top = []
    for i in range(n + 1):
        t = i / n
        x = left + (right - left) * t
        taper = min(1.0, t * 9, (1 - t) * 9)
        h = taper * (7 + 3.5 * math.sin(t * 23.0) + 2.5 * math.sin(t * 61.0 + 1.3) + 2.2 * rng.random())
        top.append((x, y0 - h))
    d = [f"M{num(left)} {num(y0 + 3)}"]
    d.append(f"L{num(top[0][0])} {num(top[0][1])}")
    for (xa, ya), (xb, yb) in zip(top, top[1:]):
        d.append(f"Q{num(xa + (xb - xa) * 0.5)} {num(min(ya, yb) - 1.4)} {num(xb)} {num(yb)}")
    d.append(f"L{num(right)} {num(y0 + 3)}")
    # the lower edge along the rim, with drops hanging over it
    drops = [(0.07, 9), (0.19, 6), (0.33, 11), (0.46, 7), (0.58, 10), (0.7, 6), (0.78, 12), (0.93, 8)]
    for t, depth in reversed(drops):
        x = left + (right - left) * t
        d.append(f"L{num(x + 7)} {num(y0 + 3)}")
        d.append(f"C{num(x + 6)} {num(y0 + depth)} {num(x + 2)} {num(y0 + depth + 3)} {num(x)} "
                 f"{num(y0 + depth + 3)}")
        d.append(f"C{num(x - 2)} {num(y0 + depth + 3)} {num(x - 5)} {num(y0 + depth)} {num(x - 5)} "
                 f"{num(y0 + 3)}")
    d.append("Z")
    path = " ".join(d)
    return g({"id": "snow_cap"},
             el("path", {"d": path, "fill": "#9fb2c8", "fill-opacity": "0.5", "transform": "translate(0 1.6)"}),
             el("path", {"d": path, "fill": "url(#snow_cap_fill)"}))


def wire(markers):
    """The string of lights: a wire through the tops of the sockets, from hook to hook."""
    pts = [(64, 459)] + [(x, y + BULB_TOP) for _, x, y in markers] + [(1017.62, 459)]
    # a smooth curve through the points (Catmull-Rom as cubic pieces)
    d = [f"M{num(pts[0][0])} {num(pts[0][1])}"]
    for i in range(len(pts) - 1):
        p0 = pts[max(i - 1, 0)]
        p1, p2 = pts[i], pts[i + 1]
        p3 = pts[min(i + 2, len(pts) - 1)]
        c1 = (p1[0] + (p2[0] - p0[0]) / 6, p1[1] + (p2[1] - p0[1]) / 6 + 2.5)
        c2 = (p2[0] - (p3[0] - p1[0]) / 6, p2[1] - (p3[1] - p1[1]) / 6 + 2.5)
        d.append(f"C{num(c1[0])} {num(c1[1])} {num(c2[0])} {num(c2[1])} {num(p2[0])} {num(p2[1])}")
    path = " ".join(d)
    return g({"id": "wire"},
             el("path", {"d": path, "fill": "none", "stroke": "#0c1f10", "stroke-width": "3.2",
                         "stroke-linecap": "round"}),
             el("path", {"d": path, "fill": "none", "stroke": "#2f5d38", "stroke-width": "1.3",
                         "stroke-linecap": "round", "transform": "translate(0 -0.6)"}))
