#!/usr/bin/env python3
"""Writes tests/support/decimal_literals.inc: decimal literals of every shape, one
LITERAL(text) a line, for real_literal_test to compare the project's decimal conversion
with the compiler's rounding of the same literals. Fixed seed: rerunning gives the same file.

  short        1-21 digits, powers of ten within ±30 (the constants' kind)
  whole range  1-25 digits, from the subnormals to near the largest finite value
  halves       the exact decimal value halfway between two neighbouring extended reals,
               and the same a digit above and below it (the hardest cases to round)
  edges        the largest finite, the smallest normal, subnormals
"""
import random
import sys

random.seed(20240601)


def literal(digits, power):
    """digits · 10^power as d.ddd…e±N."""
    digits = digits.lstrip("0") or "0"
    exponent = power + len(digits) - 1
    rest = digits[1:] or "0"
    return f"{digits[0]}.{rest}e{exponent:+d}"


def random_digits(count):
    return str(random.randint(1, 9)) + "".join(random.choice("0123456789") for _ in range(count - 1))


def halfway(significand, power):
    """(significand + ½) · 2^power exactly, as digits and a power of ten."""
    odd = 2 * significand + 1
    power -= 1
    if power >= 0:
        return str(odd << power), 0
    return str(odd * 5 ** -power), power


lines = []
for _ in range(120):
    lines.append(literal(random_digits(random.randint(1, 21)), random.randint(-30, 30)))
for _ in range(100):
    count = random.randint(1, 25)
    lines.append(literal(random_digits(count), random.randint(-4945 - count, 4931 - count)))
for _ in range(80):
    significand = random.getrandbits(63) | (1 << 63)
    digits, power = halfway(significand, random.randint(-600, 600) - 63)
    lines.append(literal(digits, power))
    lines.append(literal(digits + "1", power - 1))  # just above the half
    below = str(int(digits) - 1) + "9"  # just below it
    lines.append(literal(below, power - 1))
lines += [
    "1.18973149535723176502e+4932",  # the largest finite value
    "1.189731495357231765e+4932",
    "3.36210314311209350626e-4932",  # the smallest normal
    "3.36210314311209350625e-4932",
    "3.64519953188247460253e-4951",  # the smallest subnormal
    "2e-4951",                       # rounds up to it
    "1.8e-4950",
    "6.0e-4940",
]

with open(sys.argv[1] if len(sys.argv) > 1 else "decimal_literals.inc", "w") as out:
    out.write("// Made by tests/support/make_decimal_literals.py; see there.\n")
    for text in lines:
        out.write(f"LITERAL({text})\n")
