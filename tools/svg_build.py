"""Small helpers for writing SVG text by hand, deterministically."""


def num(v):
    """A number in the shortest form with at most three decimals."""
    if isinstance(v, int):
        return str(v)
    s = f"{v:.3f}".rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def _escape(text):
    return (str(text).replace("&", "&amp;").replace("<", "&lt;")
            .replace(">", "&gt;").replace('"', "&quot;"))


def attrs(pairs):
    out = []
    for k, v in pairs.items():
        if v is None:
            continue
        if isinstance(v, float):
            v = num(v)
        out.append(f' {k}="{_escape(v)}"')
    return "".join(out)


def el(tag, pairs=None, *children):
    """An element; children are texts (already SVG) and are put one per line."""
    a = attrs(pairs or {})
    kids = [c for c in children if c]
    if not kids:
        return f"<{tag}{a}/>"
    return f"<{tag}{a}>\n" + "\n".join(kids) + f"\n</{tag}>"


def g(pairs=None, *children):
    return el("g", pairs, *children)


def translate(x, y):
    return f"translate({num(x)} {num(y)})"


def stops(*pairs):
    """Gradient stops from (offset, colour) or (offset, colour, opacity)."""
    out = []
    for p in pairs:
        a = {"offset": num(p[0]), "stop-color": p[1]}
        if len(p) > 2:
            a["stop-opacity"] = num(p[2])
        out.append(el("stop", a))
    return out


def linear(id_, x1, y1, x2, y2, *stop_pairs, user=False, href=None):
    a = {"id": id_, "x1": num(x1), "y1": num(y1), "x2": num(x2), "y2": num(y2)}
    if user:
        a["gradientUnits"] = "userSpaceOnUse"
    if href:
        a["xlink:href"] = "#" + href
    return el("linearGradient", a, *stops(*stop_pairs))


def radial(id_, cx, cy, r, *stop_pairs, user=False, fx=None, fy=None):
    a = {"id": id_, "cx": num(cx), "cy": num(cy), "r": num(r)}
    if fx is not None:
        a["fx"] = num(fx)
        a["fy"] = num(fy)
    if user:
        a["gradientUnits"] = "userSpaceOnUse"
    return el("radialGradient", a, *stops(*stop_pairs))


def rounded_rect_path(x0, y0, x1, y1, r_top, r_bottom):
    """A rectangle with separately rounded top and bottom corners, as path data."""
    p = []
    p.append(f"M{num(x0)} {num(y1 - r_bottom)}")
    p.append(f"L{num(x0)} {num(y0 + r_top)}")
    if r_top:
        p.append(f"Q{num(x0)} {num(y0)} {num(x0 + r_top)} {num(y0)}")
    p.append(f"L{num(x1 - r_top)} {num(y0)}")
    if r_top:
        p.append(f"Q{num(x1)} {num(y0)} {num(x1)} {num(y0 + r_top)}")
    p.append(f"L{num(x1)} {num(y1 - r_bottom)}")
    if r_bottom:
        p.append(f"Q{num(x1)} {num(y1)} {num(x1 - r_bottom)} {num(y1)}")
    p.append(f"L{num(x0 + r_bottom)} {num(y1)}")
    if r_bottom:
        p.append(f"Q{num(x0)} {num(y1)} {num(x0)} {num(y1 - r_bottom)}")
    p.append("Z")
    return " ".join(p)


def polygon_path(points):
    return "M" + " L".join(f"{num(x)} {num(y)}" for x, y in points) + " Z"
