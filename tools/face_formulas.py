"""The formulas of the built-in face, written out in full.

The formula language has no variables of its own and no functions a face can
define, so every value a card needs (the value shown before a turn, the value
now, the steps of the wave, the hour in 12/24-hour form) is spelt out again
wherever it is used. The builders below compose those texts from small pieces;
each piece returns a formula text that can stand as an operand (it is either a
single name or number, or enclosed in parentheses).

Slot symbols are written in two forms: `sym_wave` is the bare expression used
inside the wave, `sym_turn` wraps it in one more pair of parentheses for the
ordinary turn and the rest. The card formulas read the same either way.
"""

# Milliseconds of one ordinary turn step, and the length of a turn.
TURN_STEP_MS = 24
TURN_MS = 8 * TURN_STEP_MS  # 192

# The wave: nine steps of 88 ms, four phases of 22 ms each, then a last turn.
WAVE_STEP_MS = 88
WAVE_PHASE_MS = 22
WAVE_STEPS = 9
WAVE_SPIN_MS = WAVE_STEPS * WAVE_STEP_MS  # 792
WAVE_END_MS = WAVE_SPIN_MS + TURN_MS  # 984
WAVE_SECONDS = 3


class FrameSet:
    """A split-flap frame set with `symbols` symbols (the blank is the last)."""

    def __init__(self, symbols):
        self.s = symbols

    def upper(self, k):
        return k

    def lower(self, k):
        return self.s + k

    def above(self, k, p):
        return 2 * self.s + 4 * k + p

    def below(self, k, p):
        return 6 * self.s + 4 * k + p

    def rest(self, k):
        return 10 * self.s + k

    @property
    def count(self):
        return 11 * self.s


DIGITS = FrameSet(11)
AMPM = FrameSet(3)
PLATE = FrameSet(1)
BLANK_DIGIT = 10
BLANK_AMPM = 2


# ---------------------------------------------------------------- the slots

def hour_shown(e):
    """The hour as the card shows it: 24-hour, or 1 to 12 with the 12-hour format."""
    return f"(if($timeformat == 12, if(({e}) % 12 == 0, 12, ({e}) % 12), ({e})))"


def slot_hour_single(e):
    h = hour_shown(e)
    return f"(if({h} lt 10, {h}, {BLANK_DIGIT}))"


def slot_hour_tens(e):
    h = hour_shown(e)
    return f"(if({h} lt 10, {BLANK_DIGIT}, {h} / 10))"


def slot_hour_ones(e):
    h = hour_shown(e)
    return f"(if({h} lt 10, {BLANK_DIGIT}, {h} % 10))"


def slot_ampm(e):
    return f"(if($timeformat == 12, if(({e}) lt 12, 0, 1), {BLANK_AMPM}))"


def slot_tens(e):
    return f"(({e}) / 10)"


def slot_ones(e):
    return f"(({e}) % 10)"


def slot_plate(e):
    return "0"


class Slot:
    """One sprite slot of a card: how a value becomes its symbol, and its frame set."""

    def __init__(self, symbol, frames):
        self.symbol = symbol
        self.frames = frames

    def sym_wave(self, e):
        return self.symbol(e)

    def sym_turn(self, e):
        return f"({self.symbol(e)})"


# ---------------------------------------------------------------- the cards

class Card:
    """A card that turns when its value changes, and the wave it takes part in."""

    def __init__(self, value, previous, wave=None):
        self.value = value  # V
        self.previous = previous  # P
        self.wave = wave  # (start value P0, step, modulus, delay in ms) or None

    def turning(self):
        return f"({self.previous} != {self.value} and $millisecond lt {TURN_MS})"


SECONDS = Card("$second", "(($second + 59) % 60)")
MINUTES = Card("$minute", "(if($second == 0, ($minute + 59) % 60, $minute))",
               wave=("(($minute + 59) % 60)", 11, 60, 220))
HOURS = Card("$hour", "(if($second == 0 and $minute == 0, ($hour + 23) % 24, $hour))",
             wave=("(if($minute == 0, ($hour + 23) % 24, $hour))", 1, 24, 0))


def offset(n, term):
    return term if n == 0 else f"({n} + {term})"


def turn_flap(fs, q, sym_p, sym_v):
    """The flap of one ordinary turn, q counting its eight steps."""
    return (f"if({q} lt 4, ({2 * fs.s} + {sym_p} * 4 + {q}), "
            f"if({q} lt 8, ({6 * fs.s} + {sym_v} * 4 + {q} - 4), "
            f"({10 * fs.s} + {sym_v})))")


def turn_formula(card, slot, part):
    """The formula of one sprite without the wave: a turn, or the card at rest."""
    fs = slot.frames
    p = slot.sym_turn(card.previous)
    v = slot.sym_turn(card.value)
    q = f"($millisecond / {TURN_STEP_MS})"
    if part == "upper":
        return v
    if part == "lower":
        return f"if({card.turning()}, {offset(fs.s, p)}, {offset(fs.s, v)})"
    return (f"if({card.turning()}, {turn_flap(fs, q, p, v)}, "
            f"{offset(10 * fs.s, v)})")


def wave_formula(card, slot, part):
    """The formula of one sprite during the wave (the first seconds of a minute)."""
    fs = slot.frames
    start, step, modulus, delay = card.wave
    t = f"($second * 1000 + $millisecond - {delay})"
    k = f"({t} / {WAVE_STEP_MS})"
    u = f"(({t} % {WAVE_STEP_MS}) / {WAVE_PHASE_MS})"

    def v(n):
        return f"((({start}) + {n} * {step}) % {modulus})"

    sym = slot.sym_wave
    now = card.value
    last = v(WAVE_STEPS)
    if part == "upper":
        spin = sym(v(f"({k} + 1)"))
        settled = sym(now)
        body = f"if({t} lt {WAVE_SPIN_MS}, {spin}, {settled})"
        first = sym(start)
    elif part == "lower":
        spin = offset(fs.s, sym(v(k)))
        ending = offset(fs.s, sym(last))
        settled = offset(fs.s, sym(now))
        body = (f"if({t} lt {WAVE_SPIN_MS}, {spin}, "
                f"if({t} lt {WAVE_END_MS}, {ending}, {settled}))")
        first = offset(fs.s, sym(start))
    else:
        spin = (f"if({u} lt 2, ({2 * fs.s} + {sym(v(k))} * 4 + 2 * {u} + 1), "
                f"({6 * fs.s} + {sym(v(f'({k} + 1)'))} * 4 + 2 * ({u} - 2)))")
        q = f"(({t} - {WAVE_SPIN_MS}) / {TURN_STEP_MS})"
        ending = turn_flap(fs, q, sym(last), sym(now))
        settled = offset(10 * fs.s, sym(now))
        body = (f"if({t} lt {WAVE_SPIN_MS}, {spin}, "
                f"if({t} lt {WAVE_END_MS}, {ending}, {settled}))")
        first = offset(10 * fs.s, sym(start))
    if delay > 0:
        return f"if({t} lt 0, {first}, {body})"
    return body


def card_formula(card, slot, part):
    turn = turn_formula(card, slot, part)
    if card.wave is None:
        return turn
    return f"if($wave and $second lt {WAVE_SECONDS}, {wave_formula(card, slot, part)}, {turn})"


# ---------------------------------------------------------------- the sprites

HOUR_SLOTS = {
    "hour_single": Slot(slot_hour_single, DIGITS),
    "hour_tens": Slot(slot_hour_tens, DIGITS),
    "hour_ones": Slot(slot_hour_ones, DIGITS),
    "ampm": Slot(slot_ampm, AMPM),
    "hour": Slot(slot_plate, PLATE),
}
MINUTE_SLOTS = {
    "minute_tens": Slot(slot_tens, DIGITS),
    "minute_ones": Slot(slot_ones, DIGITS),
    "minute": Slot(slot_plate, PLATE),
}
SECOND_SLOTS = {
    "second_tens": Slot(slot_tens, DIGITS),
    "second_ones": Slot(slot_ones, DIGITS),
    "second": Slot(slot_plate, PLATE),
}

# (sprite id, slot name, part) in metadata order, per card.
HOUR_SPRITES = [
    ("hour_single_upper", "hour_single", "upper"),
    ("hour_tens_upper", "hour_tens", "upper"),
    ("hour_ones_upper", "hour_ones", "upper"),
    ("ampm_upper", "ampm", "upper"),
    ("hour_single_lower", "hour_single", "lower"),
    ("hour_tens_lower", "hour_tens", "lower"),
    ("hour_ones_lower", "hour_ones", "lower"),
    ("ampm_lower", "ampm", "lower"),
    ("hour_flap", "hour", "flap"),
    ("hour_single_flap", "hour_single", "flap"),
    ("hour_tens_flap", "hour_tens", "flap"),
    ("hour_ones_flap", "hour_ones", "flap"),
    ("ampm_flap", "ampm", "flap"),
]


def _two_digit_sprites(name):
    return [
        (f"{name}_tens_upper", f"{name}_tens", "upper"),
        (f"{name}_ones_upper", f"{name}_ones", "upper"),
        (f"{name}_tens_lower", f"{name}_tens", "lower"),
        (f"{name}_ones_lower", f"{name}_ones", "lower"),
        (f"{name}_flap", name, "flap"),
        (f"{name}_tens_flap", f"{name}_tens", "flap"),
        (f"{name}_ones_flap", f"{name}_ones", "flap"),
    ]


MINUTE_SPRITES = _two_digit_sprites("minute")
SECOND_SPRITES = _two_digit_sprites("second")


def _glyphs(slot_name, frames_small):
    if slot_name in ("hour", "minute"):
        return "plate"
    if slot_name == "second":
        return "small_plate"
    if slot_name == "ampm":
        return "ampm"
    return "small_digit" if frames_small else "digit"


def card_sprites():
    """(id, formula, glyphs prefix, marker) of every card sprite, in metadata order."""
    out = []
    for card, slots, sprites, small in ((HOURS, HOUR_SLOTS, HOUR_SPRITES, False),
                                        (MINUTES, MINUTE_SLOTS, MINUTE_SPRITES, False),
                                        (SECONDS, SECOND_SLOTS, SECOND_SPRITES, True)):
        for sprite_id, slot_name, part in sprites:
            formula = card_formula(card, slots[slot_name], part)
            out.append((sprite_id, formula, _glyphs(slot_name, small), f"{slot_name}_at"))
    return out


# ---------------------------------------------------------------- countdown

def _leap(year):
    return f"({year} % 4 == 0 and {year} % 100 != 0 or {year} % 400 == 0)"


# Days until 25 December (its day of the year is 359, or 360 in a leap year).
DAYS_TO_CHRISTMAS = (
    "(if($month == 12 and $day gt 25, 31 - $day + "
    f"if({_leap('($year + 1)')}, 360, 359), "
    f"if({_leap('$year')}, 360, 359) - $yearday))")

COUNTDOWN_SPRITES = [
    ("n1_0", f"{DAYS_TO_CHRISTMAS} % 10"),
    ("n2_0", f"{DAYS_TO_CHRISTMAS} / 10"),
    ("n2_1", f"{DAYS_TO_CHRISTMAS} % 10"),
    ("n3_0", f"{DAYS_TO_CHRISTMAS} / 100"),
    ("n3_1", f"{DAYS_TO_CHRISTMAS} / 10 % 10"),
    ("n3_2", f"{DAYS_TO_CHRISTMAS} % 10"),
]
COUNTDOWN_FADE_MS = 800

D = DAYS_TO_CHRISTMAS
COUNTDOWN_SHOWS = [
    ("n3_0 n3_1 n3_2", f"$countdown and {D} ge 100"),
    ("n2_0 n2_1", f"$countdown and {D} ge 10 and {D} lt 100"),
    ("n1_0", f"$countdown and {D} ge 1 and {D} lt 10"),
    ("label_days", f"$countdown and {D} ge 2"),
    ("label_day", f"$countdown and {D} == 1"),
    ("greeting", f"$countdown and {D} == 0"),
    ("emblem_medallion", "not $countdown"),
]


# ---------------------------------------------------------------- lights

BULB_COUNT = 18
BULB_COLOURS = 4
BULB_FADE_MS = 900
# Seconds per brightness step and phase of each bulb along the string.
BULB_TIMING = [(1, 2), (1, 1), (1, 1), (1, 2), (1, 1), (1, 0), (1, 0), (1, 1), (1, 3),
               (1, 2), (1, 0), (2, 2), (1, 3), (1, 1), (1, 0), (2, 1), (2, 3), (1, 0)]


def bulb_formula(k):
    r, p = BULB_TIMING[k]
    c = k % BULB_COLOURS
    step = f"(($second / {r} + {p}) % 4)"
    # dim, half, bright, half: the fourth step comes back to half.
    return f"{3 * c} + if({step} == 3, 1, {step})"


# ---------------------------------------------------------------- snow

SNOW_CENTER = (-20000, 298)
SNOW_SWEEP_DEG = 1.296830
# depth name, period P in ms, rate k in degrees per ms, offsets of its three
# layers. k is 2 * SNOW_SWEEP_DEG / P cut, not rounded, to ten decimal places:
# the mid depth's 0.00009975615... is 0.0000997561.
SNOW_DEPTHS = [
    ("distant", 64000, "0.0000405259", (0, 21333, 42666)),
    ("far", 42000, "0.0000617538", (0, 14000, 28000)),
    ("mid", 26000, "0.0000997561", (0, 8666, 17333)),
    ("near", 16000, "0.0001621037", (0, 5333, 10666)),
    ("close", 10000, "0.0002593660", (0, 3333, 6666)),
]


def snow_layers():
    """(group id, formula) of every snow layer, far to near."""
    out = []
    for name, period, rate, offsets in SNOW_DEPTHS:
        for i, o in enumerate(offsets):
            out.append((f"snow_{name}{i}",
                        f"-{SNOW_SWEEP_DEG:.6f} + (($minute * 60 + $second) * 1000 + "
                        f"$millisecond + {o}) % {period} * {rate}"))
    return out


# ---------------------------------------------------------------- options

OPTIONS = [
    ("backgroundcolor", "#000000"),
    ("seconds", "true"),
    ("timeformat", "24"),
    ("wave", "true"),
    ("countdown", "true"),
    ("lights", "true"),
    ("snow", "true"),
    ("size", "90"),
]


def metadata_children():
    """The metadata elements in order, as (tag, attributes) pairs."""
    out = [("option", {"name": n, "value": v}) for n, v in OPTIONS]
    for sprite_id, formula, glyphs, marker in card_sprites():
        out.append(("sprite", {"id": sprite_id, "value": formula, "glyphs": glyphs, "at": marker}))
    seconds_ids = [s[0] for s in SECOND_SPRITES] + ["second_base"]
    out.append(("show", {"id": " ".join(seconds_ids), "value": "$seconds"}))
    out.append(("show", {"id": "emblem_second", "value": "not $seconds"}))
    for sprite_id, formula in COUNTDOWN_SPRITES:
        out.append(("sprite", {"id": sprite_id, "value": formula, "glyphs": "day_digit",
                               "at": f"{sprite_id}_at", "fade": str(COUNTDOWN_FADE_MS)}))
    for ids, formula in COUNTDOWN_SHOWS:
        out.append(("show", {"id": ids, "value": formula}))
    for k in range(BULB_COUNT):
        out.append(("sprite", {"id": f"bulb{k}", "value": bulb_formula(k), "glyphs": "bulb",
                               "at": f"bulb{k}_at", "fade": str(BULB_FADE_MS)}))
    out.append(("show", {"id": " ".join(["wire"] + [f"bulb{k}" for k in range(BULB_COUNT)]),
                         "value": "$lights"}))
    layers = snow_layers()
    for group, formula in layers:
        out.append(("rotate", {"id": group, "value": formula,
                               "center-x": str(SNOW_CENTER[0]), "center-y": str(SNOW_CENTER[1])}))
    out.append(("show", {"id": " ".join(g for g, _ in layers), "value": "$snow"}))
    return out
