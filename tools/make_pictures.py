#!/usr/bin/env python3
"""Writes the built-in pictures other than the face:

    assets/loading.svg                  the loading indicator's drawing (a template
                                        with {MIDDLE} and {OUTER} for the two angles)
    assets/logo.png                     512 x 512, shown above the message
    assets/badge.png                    804 x 112, drawn under the face
    windows/resources/quillmere.ico     the program's icon, 16 to 256 pixels

The PNG pictures are drawn as SVG and rasterised with rsvg-convert (librsvg2-bin),
which is needed only to run this tool: the pictures are committed.
"""

import math
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import stroke_font as sf  # noqa: E402
from face_art import holly_leaf_path, snowflake_path  # noqa: E402
from face_frames import DIGIT_SCALE  # noqa: E402
from pngio import read_png  # noqa: E402
from svg_build import el, g, linear, num, radial, translate  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SVG_NS = {"xmlns": "http://www.w3.org/2000/svg", "xmlns:xlink": "http://www.w3.org/1999/xlink"}


def rasterise(svg_text, width, height):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.svg")
        out = os.path.join(tmp, "out.png")
        with open(src, "w", encoding="utf-8") as f:
            f.write(svg_text)
        subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-o", out, src], check=True)
        with open(out, "rb") as f:
            return f.read()


# ---------------------------------------------------------------- loading indicator

def ring(r_out, r_in, start, sweep):
    """An open ring: a band between two circles about (202.08, 174.97), with a gap."""
    cx, cy = 202.08, 174.97
    a0, a1 = math.radians(start), math.radians(start + sweep)
    large = 1 if sweep > 180 else 0

    def p(r, a):
        return f"{num(cx + r * math.cos(a))} {num(cy + r * math.sin(a))}"

    return (f"M{p(r_out, a0)} A{num(r_out)} {num(r_out)} 0 {large} 1 {p(r_out, a1)} "
            f"L{p(r_in, a1)} A{num(r_in)} {num(r_in)} 0 {large} 0 {p(r_in, a0)} Z")


def loading_svg():
    middle = g({"transform": "rotate({MIDDLE} 202.08 174.97)"},
               el("path", {"d": ring(150, 124, -60, 300), "fill": "#0F98B7"}))
    arc = el("path", {"d": ring(98, 74, 120, 240), "fill": "#00C0E8"})
    outer = g({"transform": "rotate({OUTER} 202.08 174.97)"},
              el("path", {"d": ring(202, 178, 150, 290), "fill": "#1C7592"}))
    body = g({"transform": "translate(447.92 475.03)", "fill-rule": "evenodd"}, middle, arc, outer)
    return el("svg", {"xmlns": "http://www.w3.org/2000/svg", "viewBox": "0 0 1300 1300"}, body) + "\n"


# ---------------------------------------------------------------- shared pieces

def gold_defs():
    return [
        linear("gold", 0, 0, 0, 1, (0, "#fff0b8"), (0.14, "#f0cf78"), (0.34, "#c8952f"), (0.5, "#f7dd8f"),
               (0.68, "#d7a845"), (0.86, "#94621a"), (1, "#5e3c0c")),
        linear("gold_text", 0, 0, 0, 1, (0, "#fff3c6"), (0.45, "#f0cc6e"), (1, "#c08a2e")),
        linear("card_top", 0, 0, 0, 1, (0, "#3d3d43"), (1, "#222226")),
        linear("card_bottom", 0, 0, 0, 1, (0, "#1a1a1d"), (1, "#303035")),
        radial("berry", 0.36, 0.32, 0.7, (0, "#ff9d8a"), (0.3, "#e0252a"), (1, "#6e0a10")),
        linear("leaf", 0, 0, 1, 1, (0, "#3f9a4e"), (0.45, "#1f6b32"), (1, "#0d3a19")),
        radial("lacquer", 0.5, 0.3, 0.8, (0, "#1e1e24"), (1, "#060607")),
    ]


def card(cx, cy, half_w, half_h, digits, radius, stroke):
    """A split-flap card with digits, centred on (cx, cy)."""
    gap = max(half_h * 0.02, 0.6)
    parts = [
        el("rect", {"x": num(cx - half_w), "y": num(cy - half_h), "width": num(2 * half_w),
                    "height": num(half_h - gap), "rx": num(radius), "fill": "url(#card_top)"}),
        el("rect", {"x": num(cx - half_w), "y": num(cy + gap), "width": num(2 * half_w),
                    "height": num(half_h - gap), "rx": num(radius), "fill": "url(#card_bottom)"}),
    ]
    scale = half_h * 1.35 / 204 * DIGIT_SCALE / 0.84
    step = half_w * 2 / max(len(digits), 1)
    for i, d in enumerate(digits):
        x = cx - half_w + step * (i + 0.5)
        parts.append(el("path", {"d": sf.path_data(sf.DIGITS[d], dx=x, dy=cy, scale=scale * 0.84),
                                 "fill": "none", "stroke": "#f3ebd7", "stroke-width": num(stroke),
                                 "stroke-linejoin": "round"}))
    parts.append(el("rect", {"x": num(cx - half_w), "y": num(cy - gap), "width": num(2 * half_w),
                             "height": num(2 * gap), "fill": "#0b0b0c"}))
    return parts


def holly_sprig(x, y, size):
    parts = []
    for angle in (-160, -20, -95):
        parts.append(el("path", {"d": holly_leaf_path(0, 0, size, size * 0.36, 3),
                                 "transform": f"{translate(x, y)} rotate({angle})", "fill": "url(#leaf)",
                                 "stroke": "#08260f", "stroke-width": num(size * 0.014)}))
    for ox, oy in ((-0.1, 0.06), (0.1, 0.08), (0, -0.08)):
        parts.append(el("circle", {"cx": num(x + ox * size), "cy": num(y + oy * size), "r": num(size * 0.11),
                                   "fill": "url(#berry)"}))
    return parts


# ---------------------------------------------------------------- logo

def logo_svg():
    c = 256
    parts = [el("defs", {}, *gold_defs()),
             el("circle", {"cx": c, "cy": c, "r": 240, "fill": "url(#gold)"}),
             el("circle", {"cx": c, "cy": c, "r": 226, "fill": "#3d2906"}),
             el("circle", {"cx": c, "cy": c, "r": 222, "fill": "url(#lacquer)"}),
             el("circle", {"cx": c, "cy": c, "r": 206, "fill": "none", "stroke": "url(#gold_text)",
                           "stroke-width": "2.5", "stroke-opacity": "0.7"})]
    parts += card(c, 268, 150, 104, [2, 5], 12, 20)
    for x, y, r in ((150, 126, 16), (372, 136, 12), (118, 380, 10), (400, 372, 14), (256, 420, 9)):
        parts.append(el("path", {"d": snowflake_path(r), "transform": translate(x, y), "fill": "none",
                                 "stroke": "#ffffff", "stroke-opacity": "0.85", "stroke-width": num(r * 0.16),
                                 "stroke-linecap": "round"}))
    parts += holly_sprig(256, 74, 62)
    return el("svg", dict(SVG_NS, width="512", height="512", viewBox="0 0 512 512"), *parts)


# ---------------------------------------------------------------- badge

def badge_svg():
    cap = 44
    weight = sf.stroke_for(cap) * 1.35
    left, lw = sf.word_path("QUILLMERE", cap, 1.22)
    right, rw = sf.word_path("TINDRAVEL", cap, 1.22)
    gap = 76
    total = lw + gap + rw
    x0 = 402 - total / 2
    parts = [el("defs", {}, *gold_defs())]
    for dy, paint, opacity in ((2.2, "#000000", 0.55), (0, "url(#gold_text)", 1)):
        parts.append(el("path", {"d": left, "transform": translate(x0 + lw / 2, 56 + dy), "fill": "none",
                                 "stroke": paint, "stroke-opacity": num(opacity), "stroke-width": num(weight),
                                 "stroke-linejoin": "round"}))
        parts.append(el("path", {"d": right, "transform": translate(x0 + lw + gap + rw / 2, 56 + dy),
                                 "fill": "none", "stroke": paint, "stroke-opacity": num(opacity),
                                 "stroke-width": num(weight), "stroke-linejoin": "round"}))
    parts.append(el("path", {"d": snowflake_path(22), "transform": translate(x0 + lw + gap / 2, 56), "fill": "none",
                             "stroke": "#ffffff", "stroke-width": "4.2", "stroke-linecap": "round"}))
    return el("svg", dict(SVG_NS, width="804", height="112", viewBox="0 0 804 112"), *parts)


# ---------------------------------------------------------------- icon

def icon_svg(size):
    """The icon: a gold-framed split-flap card; the small sizes drop the details."""
    small = size <= 32
    parts = [el("defs", {}, *gold_defs()),
             el("rect", {"x": "1", "y": "1", "width": "62", "height": "62", "rx": "12", "fill": "url(#gold)"}),
             el("rect", {"x": "5", "y": "5", "width": "54", "height": "54", "rx": "9", "fill": "#0b0b0c"})]
    if small:
        parts += card(32, 34, 22, 20, [2, 5], 3, 5.2)
    else:
        parts += card(32, 34, 23, 19, [2, 5], 3, 4.4)
        parts += holly_sprig(51, 12, 12)
    return el("svg", dict(SVG_NS, width="64", height="64", viewBox="0 0 64 64"), *parts)


def bmp_entry(width, height, rgba):
    """A 32-bit icon image: the bitmap header, BGRA rows from the bottom, the mask."""
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    mask = bytearray()
    mask_stride = ((width + 31) // 32) * 4
    for y in range(height - 1, -1, -1):
        row_mask = bytearray(mask_stride)
        for x in range(width):
            r, g_, b, a = rgba[(y * width + x) * 4:(y * width + x) * 4 + 4]
            pixels += bytes((b, g_, r, a))
            if a == 0:
                row_mask[x // 8] |= 0x80 >> (x % 8)
        mask += row_mask
    return header + bytes(pixels) + bytes(mask)


def icon_file():
    sizes = [16, 24, 32, 48, 64, 256]
    images = []
    for s in sizes:
        png = rasterise(icon_svg(s), s, s)
        if s == 256:
            images.append(png)  # large images are kept as PNG, as Windows reads them
        else:
            w, h, rgba = read_png(png)
            images.append(bmp_entry(w, h, rgba))
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        dim = 0 if s == 256 else s
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    with open(os.path.join(ROOT, "assets", "loading.svg"), "w", encoding="utf-8", newline="\n") as f:
        f.write(loading_svg())
    with open(os.path.join(ROOT, "assets", "logo.png"), "wb") as f:
        f.write(rasterise(logo_svg(), 512, 512))
    with open(os.path.join(ROOT, "assets", "badge.png"), "wb") as f:
        f.write(rasterise(badge_svg(), 804, 112))
    os.makedirs(os.path.join(ROOT, "windows", "resources"), exist_ok=True)
    with open(os.path.join(ROOT, "windows", "resources", "quillmere.ico"), "wb") as f:
        f.write(icon_file())
    print("wrote assets/loading.svg, assets/logo.png, assets/badge.png, windows/resources/quillmere.ico")


if __name__ == "__main__":
    main()
