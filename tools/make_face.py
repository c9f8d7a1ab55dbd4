#!/usr/bin/env python3
"""Writes assets/face.svg, the built-in clock face, from its description in
tools/face_formulas.py (the metadata), tools/face_art.py (the drawing) and
tools/face_frames.py (the frame sets).

    tools/make_face.py           write assets/face.svg
    tools/make_face.py --check   fail when assets/face.svg is not what this writes
"""

import decimal
import os
import re
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import face_art as art  # noqa: E402
import face_formulas as ff  # noqa: E402
from face_frames import all_frame_sets  # noqa: E402
from svg_build import el, num  # noqa: E402

FACE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "face.svg")


def metadata():
    children = [el(tag, attrs) for tag, attrs in ff.metadata_children()]
    return el("metadata", {}, el("quillmere", {"size": "$size"}, *children))


def face_svg():
    cards_and_days = [art.marker(*m) for m in art.CARD_MARKERS]
    bulbs = art.bulb_markers()
    body = [
        metadata(),
        art.definitions(),
        *art.snow_groups(["distant", "far"]),
        art.case(),
        *art.bases(),
        *art.medallion_groups(),
        *cards_and_days,
        art.snow_cap(),
        art.holly(),
        art.wire(bulbs),
        *[art.marker(*m) for m in bulbs],
        *art.snow_groups(["mid", "near", "close"]),
        *all_frame_sets(),
    ]
    root = el("svg", {"xmlns": "http://www.w3.org/2000/svg", "xmlns:xlink": "http://www.w3.org/1999/xlink",
                      "viewBox": f"0 0 {num(art.W)} {num(art.H)}", "width": num(art.W),
                      "height": num(art.H)}, *body)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            "<!-- The built-in face of Quillmere / Tindravel. Written by tools/make_face.py: "
            "change the generator, not this file. -->\n" + root + "\n")


SVG = "{http://www.w3.org/2000/svg}"
# Where the cards and the countdown digits are drawn.
MARKER_CENTRES = {
    "hour_at": (255.5, 268), "hour_single_at": (255.5, 268), "hour_tens_at": (180.75, 268),
    "hour_ones_at": (330.25, 268), "ampm_at": (129.05, 268), "minute_at": (632.5, 268),
    "minute_tens_at": (557.75, 268), "minute_ones_at": (707.25, 268), "second_at": (919.81, 344.68),
    "second_tens_at": (885.42, 344.68), "second_ones_at": (954.19, 344.68), "n1_0_at": (919.81, 174.6),
    "n2_0_at": (901.18, 174.6), "n2_1_at": (938.43, 174.6), "n3_0_at": (882.56, 174.6),
    "n3_1_at": (919.81, 174.6), "n3_2_at": (957.06, 174.6),
}
FRAME_COUNTS = {"plate": 11, "small_plate": 11, "digit": 121, "small_digit": 121, "ampm": 33,
                "day_digit": 10, "bulb": 12}


def validate(text):
    """What the program relies on in the face, checked on the written text; the
    list of faults (empty when there are none)."""
    faults = []
    if "<text" in text or "<tspan" in text:
        faults.append("the face holds <text or <tspan, which makes the program load the system fonts")
    root = ET.fromstring(text.encode("utf-8"))
    if (root.get("viewBox"), root.get("width"), root.get("height")) != ("0 0 1081.62 596", "1081.62", "596"):
        faults.append("the root is not 1081.62 by 596")
    top = [(c.tag.replace(SVG, ""), c.get("id")) for c in root]
    bulbs = art.bulb_markers()
    snow = [f"snow_{d}{i}" for d in ("distant", "far", "mid", "near", "close") for i in range(3)]
    want = ([("metadata", None), ("defs", None)] + [("g", i) for i in snow[:6]] +
            [("g", i) for i in ("case", "hour_base", "minute_base", "second_base", "emblem_second",
                                "medallion", "label_days", "label_day", "greeting", "emblem_medallion")] +
            [("circle", m) for m in MARKER_CENTRES] +
            [("g", "snow_cap"), ("g", "holly"), ("g", "wire")] + [("circle", m[0]) for m in bulbs] +
            [("g", i) for i in snow[6:]] + [("g", f"{p}_frames") for p in FRAME_COUNTS])
    if top != want:
        faults.append(f"the drawing's order is {top}")
    for c in root:
        if c.tag == SVG + "circle":
            if (c.get("r"), c.get("fill")) != ("1", "lime"):
                faults.append(f"marker {c.get('id')} is not a circle of radius 1 filled lime")
    centres = dict(MARKER_CENTRES)
    centres.update({m[0]: (m[1], m[2]) for m in bulbs})
    for c in root.iter(SVG + "circle"):
        if c.get("id") in centres and (float(c.get("cx")), float(c.get("cy"))) != centres[c.get("id")]:
            faults.append(f"marker {c.get('id')} is not at {centres[c.get('id')]}")
    for prefix, count in FRAME_COUNTS.items():
        group = next((c for c in root if c.get("id") == f"{prefix}_frames"), None)
        ids = [f.get("id") for f in group] if group is not None else []
        if ids != [f"{prefix}_{n}" for n in range(count)]:
            faults.append(f"the frames of {prefix} are {ids[:3]}... ({len(ids)})")
    seen = {}  # the drawing's ids (the metadata's elements carry ids of their own)
    for e in (e for c in root if c.tag != SVG + "metadata" for e in c.iter()):
        if e.get("id"):
            seen[e.get("id")] = seen.get(e.get("id"), 0) + 1
    twice = {i for i, n in seen.items() if n > 1}
    if twice != {f"digit_{k}" for k in range(10)}:
        faults.append(f"ids used more than once: {sorted(twice)}")
    for ref in set(re.findall(r'(?:href="#|url\(#)([^")]+)', text)):
        if ref not in seen:
            faults.append(f"#{ref} names nothing")
    for name, period, rate, _ in ff.SNOW_DEPTHS:
        exact = 2 * decimal.Decimal(f"{ff.SNOW_SWEEP_DEG:.6f}") / period
        if rate != str(exact.quantize(decimal.Decimal("1e-10"), rounding=decimal.ROUND_DOWN)):
            faults.append(f"the {name} snow rate {rate} is not {exact} cut to ten decimal places")
    meta = root.find(SVG + "metadata").find(SVG + "quillmere")
    tags = [c.tag.replace(SVG, "") for c in meta]
    counts = {t: tags.count(t) for t in ("option", "sprite", "show", "rotate")}
    if len(tags) != 85 or counts != {"option": 8, "sprite": 51, "show": 11, "rotate": 15}:
        faults.append(f"the metadata holds {len(tags)} elements: {counts}")
    sprite_ids = set()
    for c in meta:
        tag = c.tag.replace(SVG, "")
        if tag == "sprite":
            sprite_ids.add(c.get("id"))
            if c.get("glyphs") not in FRAME_COUNTS or c.get("at") not in centres:
                faults.append(f"sprite {c.get('id')} has glyphs {c.get('glyphs')} at {c.get('at')}")
        elif tag == "rotate" and c.get("id") not in snow:
            faults.append(f"rotate {c.get('id')} turns no snow layer")
    for c in meta:
        if c.tag == SVG + "show":
            for i in c.get("id").split():
                if i not in seen and i not in sprite_ids:
                    faults.append(f"show {i} names nothing")
    return faults


def main(argv):
    text = face_svg()
    faults = validate(text)
    if faults:
        for f in faults:
            print(f"make_face: {f}", file=sys.stderr)
        return 1
    path = os.path.normpath(FACE)
    if "--check" in argv:
        try:
            with open(path, encoding="utf-8") as f:
                current = f.read()
        except OSError as e:
            print(f"{path}: {e}", file=sys.stderr)
            return 1
        if current != text:
            print(f"{path} is not what tools/make_face.py writes: run tools/make_face.py", file=sys.stderr)
            return 1
        print(f"{path} is up to date")
        return 0
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    print(f"wrote {path} ({len(text.encode('utf-8'))} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
