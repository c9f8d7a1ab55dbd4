#!/usr/bin/env python3
"""Draws the built-in face as the clock shows it at a given time, for looking at.

    tools/preview_face.py 10:25:00.800 [--date 2025-12-01] [--12] [--wave]
        [--no-seconds] [--no-countdown] [--no-lights] [--no-snow]
        [--size 1920x1080] [-o out.png]

It evaluates the face's own metadata (tools/formula_eval.py), puts the chosen
frame of every sprite on its marker, turns the snow layers, hides what the
shows hide, and renders the result with rsvg-convert into a window-sized
picture with the face fitted at 90 %, the badge under it. Not used by the
build; the program draws the face itself.
"""

import argparse
import datetime
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import stroke_font as sf  # noqa: E402
from face_frames import DAY_DIGIT_SCALE, DIGIT_SCALE  # noqa: E402
from formula_eval import run, time_variables  # noqa: E402

SVG = "http://www.w3.org/2000/svg"
XLINK = "http://www.w3.org/1999/xlink"
ET.register_namespace("", SVG)
ET.register_namespace("xlink", XLINK)
HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "..", "assets")


def q(tag):
    return f"{{{SVG}}}{tag}"


def set_centre(prefix):
    """Where the program puts a frame of the set relative to its origin:
    (visible middle across, the set's vertical middle), in set-local units."""
    if prefix == "day_digit":
        boxes = [sf.ink_box(sf.DIGITS[k], 26 / DIGIT_SCALE) for k in range(10)]
        mid = (min(b[1] for b in boxes) + max(b[3] for b in boxes)) / 2
        s = DIGIT_SCALE * DAY_DIGIT_SCALE
        return lambda n: ((boxes[n][0] + boxes[n][2]) / 2 * s, mid * s)
    return lambda n: (0.0, 0.0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("time", help="hh:mm:ss.mmm")
    ap.add_argument("--date", default="2025-12-01")
    ap.add_argument("--12", dest="twelve", action="store_true")
    ap.add_argument("--wave", action="store_true")
    for flag in ("seconds", "countdown", "lights", "snow"):
        ap.add_argument(f"--no-{flag}", action="store_true")
    ap.add_argument("--size", default="1920x1080")
    ap.add_argument("-o", "--out", default="/tmp/face_preview.png")
    args = ap.parse_args()

    h, m, rest = args.time.split(":")
    s, ms = (rest.split(".") + ["0"])[:2]
    date = datetime.date.fromisoformat(args.date)
    variables = time_variables(date.year, date.month, date.day, int(h), int(m), int(s), int(ms))
    variables.update(timeformat=12 if args.twelve else 24, wave=args.wave, size=90,
                     backgroundcolor="#000000", seconds=not args.no_seconds,
                     countdown=not args.no_countdown, lights=not args.no_lights, snow=not args.no_snow)

    tree = ET.parse(os.path.join(ASSETS, "face.svg"))
    root = tree.getroot()
    meta = root.find(q("metadata")).find(q("quillmere"))
    hidden, sprites, turns = set(), {}, {}
    for child in meta:
        tag = child.tag.split("}")[1]
        value = child.get("value")
        if tag == "show" and run(value, variables) is False:
            hidden.update(child.get("id").split())
        elif tag == "sprite":
            sprites.setdefault(child.get("at"), []).append(
                (child.get("id"), child.get("glyphs"), int(run(value, variables))))
        elif tag == "rotate":
            turns[child.get("id")] = run(value, variables)

    parents = {c: p for p in root.iter() for c in p}
    frame_pos = {}
    for fs in root.findall(q("g")):
        fid = fs.get("id") or ""
        if fid.endswith("_frames"):
            for frame in fs:
                x, y = map(float, re.match(r"translate\(([-\d.]+) ([-\d.]+)\)", frame.get("transform")).groups())
                frame_pos[frame.get("id")] = (x, y)
                frame.set("id", "pv_" + frame.get("id"))
    for el in list(root.iter()):
        eid = el.get("id")
        if eid is None or el.tag == q("metadata") or el in meta.iter():
            continue
        parent = parents.get(el)
        if eid in hidden and parent is not None:
            parent.remove(el)
        elif eid in turns:
            el.set("transform", f"rotate({turns[eid]:.5f} -20000 298)")
        elif eid in sprites or eid.endswith("_at"):
            x, y = float(el.get("cx")), float(el.get("cy"))
            group = ET.Element(q("g"))
            for sprite_id, prefix, n in sprites.get(eid, []):
                if sprite_id in hidden:
                    continue
                fx, fy = frame_pos[f"{prefix}_{n}"]
                cx, cy = set_centre(prefix)(n)
                use = ET.SubElement(group, q("use"))
                use.set(f"{{{XLINK}}}href", f"#pv_{prefix}_{n}")
                use.set("transform", f"translate({x - fx - cx:.3f} {y - fy - cy:.3f})")
            index = list(parent).index(el)
            parent.remove(el)
            parent.insert(index, group)

    ww, wh = map(int, args.size.split("x"))
    dw, dh = 1081.62, 596
    scale = min(ww * 0.9 / dw, wh * 0.9 / dh)
    vx, vy = -(ww - dw * scale) / 2 / scale, -(wh - dh * scale) / 2 / scale
    root.set("viewBox", f"{vx:.3f} {vy:.3f} {ww / scale:.3f} {wh / scale:.3f}")
    root.set("width", str(ww))
    root.set("height", str(wh))
    badge = os.path.join(ASSETS, "badge.png")
    if os.path.exists(badge):
        bh = max(1, round(min(ww, wh) * 0.019))
        bw = round(804 * bh / 112)
        margin = wh - round(wh * 0.9)
        bx, by = round((ww - bw) / 2), round(wh - margin * 0.25 - 0.5 * bh)
        img = ET.SubElement(root, q("image"))
        # rsvg-convert reads pictures only from beside the drawing
        shutil.copy(badge, "/tmp/face_preview_badge.png")
        img.set(f"{{{XLINK}}}href", "face_preview_badge.png")
        for k, v in (("x", vx + bx / scale), ("y", vy + by / scale), ("width", bw / scale),
                     ("height", bh / scale)):
            img.set(k, f"{v:.3f}")
    composite = "/tmp/face_preview.svg"
    tree.write(composite, encoding="utf-8", xml_declaration=True)
    subprocess.run(["rsvg-convert", "-b", "black", "-o", args.out, composite], check=True)
    print(args.out)


if __name__ == "__main__":
    main()
