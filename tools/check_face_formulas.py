#!/usr/bin/env python3
"""Checks the formulas of the built-in face against their intended values.

Not a project test: a tool to run after changing tools/face_formulas.py. It
evaluates every formula with tools/formula_eval.py and compares it with a
direct model of the cards, the countdown, the lights and the snow, at the
times worth checking and over a sweep of times; prints what differs.
"""

import datetime
import sys

import face_formulas as ff
from formula_eval import compile_formula, evaluate, time_variables

REPRESENTATIVE = {
    "second_tens_upper": "((($second) / 10))",
    "second_tens_lower": "if(((($second + 59) % 60) != $second and $millisecond lt 192), (11 + ((((($second + 59) % 60)) / 10))), (11 + ((($second) / 10))))",
    "second_flap": "if(((($second + 59) % 60) != $second and $millisecond lt 192), if(($millisecond / 24) lt 4, (2 + (0) * 4 + ($millisecond / 24)), if(($millisecond / 24) lt 8, (6 + (0) * 4 + ($millisecond / 24) - 4), (10 + (0)))), (10 + (0)))",
    "second_tens_flap": "if(((($second + 59) % 60) != $second and $millisecond lt 192), if(($millisecond / 24) lt 4, (22 + ((((($second + 59) % 60)) / 10)) * 4 + ($millisecond / 24)), if(($millisecond / 24) lt 8, (66 + ((($second) / 10)) * 4 + ($millisecond / 24) - 4), (110 + ((($second) / 10))))), (110 + ((($second) / 10))))",
    "minute_tens_upper": "if($wave and $second lt 3, if(($second * 1000 + $millisecond - 220) lt 0, (((($minute + 59) % 60)) / 10), if(($second * 1000 + $millisecond - 220) lt 792, ((((((($minute + 59) % 60)) + ((($second * 1000 + $millisecond - 220) / 88) + 1) * 11) % 60)) / 10), (($minute) / 10))), ((($minute) / 10)))",
    "n2_0": "(if($month == 12 and $day gt 25, 31 - $day + if((($year + 1) % 4 == 0 and ($year + 1) % 100 != 0 or ($year + 1) % 400 == 0), 360, 359), if(($year % 4 == 0 and $year % 100 != 0 or $year % 400 == 0), 360, 359) - $yearday)) / 10",
    "bulb0": "0 + if((($second / 1 + 2) % 4) == 3, 1, (($second / 1 + 2) % 4))",
    "snow_distant0": "-1.296830 + (($minute * 60 + $second) * 1000 + $millisecond + 0) % 64000 * 0.0000405259",
}


# ------------------------------------------------------------ the model

def shown_hour(h, twelve):
    return (h % 12 or 12) if twelve else h


def hour_symbols(h, twelve):
    """Symbols of the slots hour_single, hour_tens, hour_ones, ampm and the plate."""
    hs = shown_hour(h, twelve)
    single, tens, ones = (hs, 10, 10) if hs < 10 else (10, hs // 10, hs % 10)
    ampm = (0 if h < 12 else 1) if twelve else 2
    return {"hour_single": single, "hour_tens": tens, "hour_ones": ones, "ampm": ampm, "hour": 0}


def two_digit_symbols(name, v):
    return {f"{name}_tens": v // 10, f"{name}_ones": v % 10, name: 0}


def frame_set(slot):
    if slot in ("hour", "minute", "second"):
        return ff.PLATE
    return ff.AMPM if slot == "ampm" else ff.DIGITS


def turn_frames(slots_p, slots_v, ms):
    """Frames of every sprite of a card: turning from P to V, or at rest."""
    out = {}
    turning = slots_p != slots_v or None
    for slot in slots_v:
        fs = frame_set(slot)
        p, v = slots_p[slot], slots_v[slot]
        out[(slot, "upper")] = fs.upper(v)
        if turning and ms < 192:
            q = ms // 24
            out[(slot, "lower")] = fs.lower(p)
            out[(slot, "flap")] = fs.above(p, q) if q < 4 else fs.below(v, q - 4)
        else:
            out[(slot, "lower")] = fs.lower(v)
            out[(slot, "flap")] = fs.rest(v)
    return out


def wave_frames(symbols, start, step, modulus, delay, now, sec, ms):
    t = sec * 1000 + ms - delay
    v = lambda k: (start + k * step) % modulus
    out = {}
    for slot in symbols(now):
        fs = frame_set(slot)
        sym = lambda value: symbols(value)[slot]
        if t < 0:
            out[(slot, "upper")] = fs.upper(sym(start))
            out[(slot, "lower")] = fs.lower(sym(start))
            out[(slot, "flap")] = fs.rest(sym(start))
        elif t < 792:
            k, u = t // 88, (t % 88) // 22
            out[(slot, "upper")] = fs.upper(sym(v(k + 1)))
            out[(slot, "lower")] = fs.lower(sym(v(k)))
            out[(slot, "flap")] = (fs.above(sym(v(k)), 2 * u + 1) if u < 2
                                   else fs.below(sym(v(k + 1)), 2 * (u - 2)))
        elif t < 984:
            q = (t - 792) // 24
            out[(slot, "upper")] = fs.upper(sym(now))
            out[(slot, "lower")] = fs.lower(sym(v(9)))
            out[(slot, "flap")] = fs.above(sym(v(9)), q) if q < 4 else fs.below(sym(now), q - 4)
        else:
            out[(slot, "upper")] = fs.upper(sym(now))
            out[(slot, "lower")] = fs.lower(sym(now))
            out[(slot, "flap")] = fs.rest(sym(now))
    return out


def days_to_christmas(date):
    def leap(y):
        return y % 4 == 0 and y % 100 != 0 or y % 400 == 0
    yday = date.timetuple().tm_yday
    if date.month == 12 and date.day > 25:
        return 31 - date.day + (360 if leap(date.year + 1) else 359)
    return (360 if leap(date.year) else 359) - yday


def expected(date, h, m, s, ms, options):
    twelve = options["timeformat"] == 12
    hours = lambda value: hour_symbols(value, twelve)
    minutes = lambda value: two_digit_symbols("minute", value)
    seconds = lambda value: two_digit_symbols("second", value)
    frames = {}
    if options["wave"] and s < 3:
        frames.update(wave_frames(hours, h if m else (h + 23) % 24, 1, 24, 0, h, s, ms))
        frames.update(wave_frames(minutes, (m + 59) % 60, 11, 60, 220, m, s, ms))
    else:
        hp = (h + 23) % 24 if s == 0 and m == 0 else h
        mp = (m + 59) % 60 if s == 0 else m
        frames.update(turn_frames(hours(hp), hours(h), ms))
        frames.update(turn_frames(minutes(mp), minutes(m), ms))
    frames.update(turn_frames(seconds((s + 59) % 60), seconds(s), ms))
    values = {}
    for sprite_id, _, _, marker in ff.card_sprites():
        slot = marker[:-3]
        part = sprite_id.rsplit("_", 1)[1]
        values[sprite_id] = frames[(slot, part)]
    d = days_to_christmas(date)
    values.update({"n1_0": d % 10, "n2_0": d // 10, "n2_1": d % 10,
                   "n3_0": d // 100, "n3_1": d // 10 % 10, "n3_2": d % 10})
    for k in range(ff.BULB_COUNT):
        r, p = ff.BULB_TIMING[k]
        values[f"bulb{k}"] = 3 * (k % 4) + [0, 1, 2, 1][(s // r + p) % 4]
    for name, period, rate_text, offsets in ff.SNOW_DEPTHS:
        rate = float(rate_text)
        for i, o in enumerate(offsets):
            values[f"snow_{name}{i}"] = -ff.SNOW_SWEEP_DEG + ((m * 60 + s) * 1000 + ms + o) % period * rate
    shows = {
        "$seconds": options["seconds"], "not $seconds": not options["seconds"],
        "$lights": options["lights"], "$snow": options["snow"],
        "not $countdown": not options["countdown"],
    }
    c = options["countdown"]
    show_values = []
    for tag, attrs in ff.metadata_children():
        if tag != "show":
            continue
        ids, value = attrs["id"], attrs["value"]
        if value in shows:
            show_values.append(shows[value])
        else:
            show_values.append(c and {
                "n3_0 n3_1 n3_2": d >= 100, "n2_0 n2_1": 10 <= d < 100, "n1_0": 1 <= d < 10,
                "label_days": d >= 2, "label_day": d == 1, "greeting": d == 0}[ids])
    return values, show_values


# ------------------------------------------------------------ the check

def main():
    children = ff.metadata_children()
    failures = []
    formulas = {a["id"]: a["value"] for t, a in children if t in ("sprite", "rotate")}
    show_formulas = [a["value"] for t, a in children if t == "show"]
    for name, text in REPRESENTATIVE.items():
        if formulas[name] != text:
            failures.append(f"{name} is written\n  {formulas[name]}\nnot\n  {text}")
    compiled = {k: compile_formula(v) for k, v in formulas.items()}
    compiled_shows = [compile_formula(v) for v in show_formulas]

    def check(date, h, m, s, ms, options, label):
        variables = time_variables(date.year, date.month, date.day, h, m, s, ms)
        variables.update(options)
        want, want_shows = expected(date, h, m, s, ms, options)
        for name, tree in compiled.items():
            got = evaluate(tree, variables)
            if abs(got - want[name]) > 1e-9 or (not name.startswith("snow") and got != want[name]):
                failures.append(f"{label}: {name} gives {got}, wants {want[name]}")
        for i, tree in enumerate(compiled_shows):
            if evaluate(tree, variables) != want_shows[i]:
                failures.append(f"{label}: show {i} gives {evaluate(tree, variables)}")

    base = dict(seconds=True, countdown=True, lights=True, snow=True, size=90,
                backgroundcolor="#000000")
    dates = [datetime.date(2000, 1, 1), datetime.date(2025, 12, 24), datetime.date(2025, 12, 25),
             datetime.date(2024, 12, 26), datetime.date(2024, 2, 29), datetime.date(2026, 9, 16),
             datetime.date(2026, 9, 17), datetime.date(2023, 12, 31), datetime.date(2100, 3, 1)]
    for tf in (12, 24):
        for wave in (False, True):
            options = dict(base, timeformat=tf, wave=wave)
            for h in range(24):
                for m in (0, 1, 9, 10, 25, 59):
                    for s in (0, 1, 2, 3, 7, 59):
                        for ms in (0, 23, 24, 50, 100, 191, 192, 219, 220, 300, 800, 983, 984, 1030 % 1000, 999):
                            check(dates[(h + m + s) % len(dates)], h, m, s, ms, options,
                                  f"{h:02}:{m:02}:{s:02}.{ms:03} {tf}h wave={wave}")
    for flag in ("seconds", "countdown", "lights", "snow"):
        options = dict(base, timeformat=24, wave=False, **{flag: False})
        for date in dates:
            check(date, 9, 5, 7, 100, options, f"{date} {flag} off")

    # The spot values named for the built-in face.
    def value(name, date, h, m, s, ms, **opts):
        options = dict(base, timeformat=24, wave=False)
        options.update(opts)
        variables = time_variables(date.year, date.month, date.day, h, m, s, ms)
        variables.update(options)
        return evaluate(compiled[name], variables)

    day = datetime.date(2025, 3, 3)
    spots = [
        (("hour_single_upper", day, 9, 5, 7, 100), 9), (("hour_tens_upper", day, 9, 5, 7, 100), 10),
        (("hour_ones_upper", day, 9, 5, 7, 100), 10), (("ampm_upper", day, 9, 5, 7, 100), 2),
        (("hour_single_flap", day, 9, 5, 7, 100), 119), (("second_ones_upper", day, 9, 5, 7, 100), 7),
        (("second_ones_lower", day, 9, 5, 7, 100), 17), (("second_flap", day, 9, 5, 7, 100), 6),
        (("second_tens_flap", day, 9, 5, 7, 100), 66), (("second_ones_flap", day, 9, 5, 7, 100), 94),
    ]
    t12 = dict(timeformat=12)
    spots += [((n, day, 12, 0, 0, 50), v) for n, v in (
        ("hour_single_upper", 10), ("hour_tens_upper", 1), ("hour_ones_upper", 2),
        ("hour_tens_lower", 12), ("hour_ones_lower", 12), ("hour_flap", 4), ("hour_tens_flap", 28),
        ("hour_ones_flap", 28), ("ampm_upper", 1), ("ampm_lower", 3), ("ampm_flap", 8),
        ("minute_tens_flap", 44))]
    for (args, want) in spots:
        opts = t12 if args[2] == 12 and args[3] == 0 else {}
        got = value(*args, **opts)
        if got != want:
            failures.append(f"{args}: {got}, wants {want}")
    wave = dict(wave=True)
    for (n, h, m, s, ms, want) in [
            ("hour_ones_upper", 10, 25, 0, 800, 0), ("hour_ones_lower", 10, 25, 0, 800, 20),
            ("hour_ones_flap", 10, 25, 0, 800, 58), ("minute_flap", 10, 25, 0, 800, 6),
            ("minute_tens_upper", 10, 25, 1, 30, 2), ("minute_ones_upper", 10, 25, 1, 30, 5),
            ("minute_tens_lower", 10, 25, 1, 30, 11), ("minute_ones_lower", 10, 25, 1, 30, 14),
            ("minute_tens_flap", 10, 25, 1, 30, 22), ("minute_ones_flap", 10, 25, 1, 30, 34),
            ("minute_tens_flap", 10, 25, 1, 204, 112), ("minute_ones_flap", 10, 25, 1, 204, 115)]:
        got = value(n, day, h, m, s, ms, **wave)
        if got != want:
            failures.append(f"{n} at {h}:{m}:{s}.{ms} with the wave: {got}, wants {want}")
    for date, want in [(datetime.date(2025, 12, 24), 1), (datetime.date(2024, 12, 26), 364),
                       (datetime.date(2024, 2, 29), 300), (datetime.date(2026, 9, 16), 100),
                       (datetime.date(2026, 9, 17), 99), (datetime.date(2000, 1, 1), 359)]:
        got = days_to_christmas(date)
        if got != want:
            failures.append(f"days to Christmas on {date}: {got}, wants {want}")

    lengths = sorted(((len(v), k) for k, v in formulas.items()), reverse=True)[:3]
    print("longest formulas:", ", ".join(f"{k} {n}" for n, k in lengths))
    for f in failures[:40]:
        print(f)
    print(f"{len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
