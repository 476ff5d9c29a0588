"""The tables' exact values (Decimal) in arithmetic that stays exact, and rounded to float64 as
the float64 tables are."""

from __future__ import annotations

import decimal
import fractions
import numbers

import numpy as np


def _missing(value):
    """Missing as pandas counts it: None, or NaN of any kind."""
    if value is None:
        return True
    if isinstance(value, decimal.Decimal):
        return value.is_nan()
    return isinstance(value, (float, np.floating)) and value != value


def _fraction(value):
    """A value exactly; a Decimal as the 80-bit value its digits stand for (the tables write the
    fewest digits that read back to it, which are not its exact value)."""
    if isinstance(value, decimal.Decimal):
        value = np.longdouble(str(value))
    if isinstance(value, np.floating):
        return fractions.Fraction(*value.as_integer_ratio())
    if isinstance(value, (numbers.Rational, float, decimal.Decimal)) and not isinstance(value, bool):
        return fractions.Fraction(value)
    if isinstance(value, np.integer):
        return fractions.Fraction(int(value))
    raise TypeError(f"values: a number is wanted, not {type(value).__name__}")


def exact_sum(values):
    """The sum of exact values, exactly, as a ``fractions.Fraction``: the Decimal of
    ``statistics_exact``, ``passage_exact`` and ``runs_exact`` (each the 80-bit value its digits
    read back to, as ``np.longdouble(str(value))`` gives it), ints, Fractions, floats and numpy
    numbers. Missing values (None, NaN) are left out, as pandas leaves them out. (Python's own
    sum of Decimals adds their digits, not the 80-bit values, and rounds to 28 digits.)"""
    return _total(values)[0]


def exact_mean(values):
    """The mean of exact values, exactly, as a ``fractions.Fraction`` (``exact_sum`` over the
    count of values present); ``Decimal('NaN')``, which pandas counts as missing, where none
    is. For groupby and pivot_table, where pandas' own mean gives float64:
    ``table.groupby("threshold").max_mean.agg(orlenda.exact_mean)``,
    ``table.pivot_table(..., aggfunc=orlenda.exact_mean)``; ``orlenda.to_float64`` rounds the
    result once."""
    total, count = _total(values)
    return total / count if count else decimal.Decimal("NaN")


def _total(values):
    if isinstance(values, (str, bytes)) or not hasattr(values, "__iter__"):
        raise TypeError(f"values: numbers (a column, a list) are wanted, not {type(values).__name__}")
    # Binary values add as integers over their common power of two; the rest as fractions.
    numerator, shift = 0, 0
    others = fractions.Fraction(0)
    count = 0
    for value in values:
        if _missing(value):
            continue
        value = _fraction(value)
        denominator = value.denominator
        if denominator & (denominator - 1) == 0:
            power = denominator.bit_length() - 1
            if power > shift:
                numerator <<= power - shift
                shift = power
            numerator += value.numerator << (shift - power)
        else:
            others += value
        count += 1
    return fractions.Fraction(numerator, 1 << shift) + others, count


def to_float64(values):
    """Exact values rounded to float64 once, as the float64 tables round the 80-bit values: a
    table's Decimal gives exactly that table's float64 (``float(Decimal)`` rounds the shortest
    decimal digits instead, which may differ in the last bit). Takes a number (gives a float)
    or numbers (a column or a list: gives a float64 numpy array); missing values give NaN."""
    if isinstance(values, (str, bytes)):
        raise TypeError("values: a number or numbers are wanted, not text")
    if not hasattr(values, "__iter__") or isinstance(values, np.ndarray) and values.ndim == 0:
        return _float64(values)
    return np.array([_float64(value) for value in values], dtype=np.float64)


def _float64(value):
    if _missing(value):
        return float("nan")
    if isinstance(value, decimal.Decimal):
        if value.is_infinite():
            return float(value)
        # The tables' digits read back to their 80-bit value, which rounds once to float64.
        return float(np.longdouble(str(value)))
    if isinstance(value, np.ndarray):
        value = value[()]
    if isinstance(value, (np.floating, np.integer)):
        return float(value)
    return float(_fraction(value))
