"""A small evaluator for the face formulas, used only by the tools.

It reads the part of the formula language that the built-in face uses
(numbers, $variables, the words and/or/not/lt/le/gt/ge, arithmetic,
comparisons, `if`) with the language's rules: whole numbers divide to whole
numbers rounded toward zero, a remainder takes the sign of the dividend, whole
numbers and truth values never mix, and `if` evaluates all three arguments.
The program has its own evaluator; this one lets the generator check its
formulas without it.
"""

import math
import re

WORDS = {"and": "&&", "or": "||", "not": "!", "lt": "<", "le": "<=", "gt": ">", "ge": ">="}
BINARY = {"^": 120, "*": 100, "/": 100, "%": 100, "+": 95, "-": 95,
          "==": 80, "!=": 80, "<": 80, ">": 80, "<=": 80, ">=": 80, "&&": 75, "||": 70}

_TOKEN = re.compile(r"\s*(?:(\$[A-Za-z0-9_:]+)|([0-9]*\.[0-9]+|[0-9]+)|([A-Za-z_][A-Za-z0-9_:]*)|"
                    r"(==|!=|<=|>=|&&|\|\||[-+*/%^()<>!,]))")


class FormulaError(Exception):
    pass


def tokenize(text):
    pos, out = 0, []
    text = text.rstrip()
    while pos < len(text):
        m = _TOKEN.match(text, pos)
        if not m:
            raise FormulaError(f"cannot read {text[pos:pos + 20]!r}")
        pos = m.end()
        var, num, word, sign = m.groups()
        if var:
            out.append(("var", var[1:]))
        elif num:
            out.append(("num", float(num) if "." in num else int(num)))
        elif word:
            if word in WORDS:
                out.append(("op", WORDS[word]))
            elif word in ("true", "false"):
                out.append(("num", word == "true"))
            else:
                out.append(("name", word))
        else:
            out.append(("op", sign))
    return out


class Parser:
    def __init__(self, tokens):
        self.t = tokens
        self.i = 0

    def peek(self):
        return self.t[self.i] if self.i < len(self.t) else ("end", None)

    def take(self):
        tok = self.peek()
        self.i += 1
        return tok

    def expect(self, op):
        tok = self.take()
        if tok != ("op", op):
            raise FormulaError(f"expected {op}, got {tok}")

    def expression(self, min_prec=0):
        left = self.unary()
        while True:
            kind, op = self.peek()
            if kind != "op" or op not in BINARY or BINARY[op] < min_prec:
                return left
            self.take()
            right = self.expression(BINARY[op] + 1)  # left to right at equal precedence
            left = ("bin", op, left, right)

    def unary(self):
        kind, val = self.peek()
        if kind == "op" and val in ("-", "!"):
            self.take()
            # negation binds tighter than * but looser than ^
            return ("neg" if val == "-" else "not", self.expression(110))
        return self.primary()

    def primary(self):
        kind, val = self.take()
        if kind == "num":
            return ("const", val)
        if kind == "var":
            return ("var", val)
        if kind == "name":
            self.expect("(")
            args = [self.expression(41)]
            while self.peek() == ("op", ","):
                self.take()
                args.append(self.expression(41))
            self.expect(")")
            return ("call", val, args)
        if (kind, val) == ("op", "("):
            inner = self.expression(41)
            self.expect(")")
            return inner
        raise FormulaError(f"unexpected {kind} {val!r}")


def compile_formula(text):
    p = Parser(tokenize(text))
    tree = p.expression(41)
    if p.peek()[0] != "end":
        raise FormulaError(f"trailing {p.peek()}")
    return tree


def _number(v):
    if isinstance(v, bool) or not isinstance(v, (int, float)):
        raise FormulaError(f"not a number: {v!r}")
    return v


def _boolean(v):
    if not isinstance(v, bool):
        raise FormulaError(f"not a truth value: {v!r}")
    return v


def _binary(op, a, b):
    if op in ("&&", "||"):
        a, b = _boolean(a), _boolean(b)
        return (a and b) if op == "&&" else (a or b)
    if op in ("==", "!="):
        same = type(a) is type(b) and a == b
        return same if op == "==" else not same
    a, b = _number(a), _number(b)
    both_int = isinstance(a, int) and isinstance(b, int)
    if op == "+":
        return a + b
    if op == "-":
        return a - b
    if op == "*":
        return a * b
    if op == "^":
        return float(a) ** float(b)
    if op == "/":
        if both_int:
            if b == 0:
                raise FormulaError(f"Error dividing {a} / {b}")
            q = abs(a) // abs(b)
            return q if (a >= 0) == (b >= 0) else -q
        return a / b if b != 0 else (math.copysign(math.inf, a) if a else math.nan)
    if op == "%":
        if both_int:
            if b == 0:
                raise FormulaError(f"Error modulating {a} % {b}")
            return int(math.fmod(a, b))
        return math.fmod(a, b)
    if op == "<":
        return a < b
    if op == ">":
        return a > b
    if op == "<=":
        return a <= b
    if op == ">=":
        return a >= b
    raise FormulaError(op)


def evaluate(tree, variables):
    kind = tree[0]
    if kind == "const":
        return tree[1]
    if kind == "var":
        if tree[1] not in variables:
            raise FormulaError(f"unknown variable ${tree[1]}")
        return variables[tree[1]]
    if kind == "neg":
        return -_number(evaluate(tree[1], variables))
    if kind == "not":
        return not _boolean(evaluate(tree[1], variables))
    if kind == "bin":
        return _binary(tree[1], evaluate(tree[2], variables), evaluate(tree[3], variables))
    if kind == "call":
        args = [evaluate(a, variables) for a in tree[2]]  # every argument, as the language does
        if tree[1] == "if":
            if len(args) != 3:
                raise FormulaError("if needs three arguments")
            return args[1] if _boolean(args[0]) else args[2]
        raise FormulaError(f"unknown function {tree[1]}")
    raise FormulaError(kind)


def time_variables(year, month, day, hour, minute, second, millisecond):
    import datetime
    date = datetime.date(year, month, day)
    return {
        "year": year, "month": month, "day": day, "hour": hour, "minute": minute,
        "second": second, "millisecond": millisecond, "hour12": (hour + 11) % 12 + 1,
        "weekday": date.isoweekday(), "yearday": date.timetuple().tm_yday,
    }


def run(text, variables):
    return evaluate(compile_formula(text), variables)
