#!/usr/bin/env python3
"""Writes assets/face.svg, the built-in clock face, from its description in
tools/face_formulas.py (the metadata), tools/face_art.py (the drawing) and
tools/face_frames.py (the frame sets).

    tools/make_face.py           write assets/face.svg
    tools/make_face.py --check   fail when assets/face.svg is not what this writes
"""

import os
import sys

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


def main(argv):
    text = face_svg()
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
