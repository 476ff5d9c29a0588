"""The tables' exact values (Decimal) in arithmetic that stays exact, and rounded to float64 as
the float64 tables are."""

from __future__ import annotations

import decimal
import fractions
import numbers

import numpy as np

from ._native import _orlenda

# Magnitudes that an 80-bit real rounds to infinity (the largest plus half its last place) and
# to 0 (half the smallest subnormal, a tie rounded to even).
_PAST_LARGEST = fractions.Fraction(2 ** 65 - 1, 2 ** 65) * 2 ** 16384
_ROUNDS_TO_ZERO = fractions.Fraction(1, 2 ** 16446)


def _missing(value):
    """Missing as pandas counts it: None, pandas.NA, or NaN of any kind."""
    if value is None or (type(value).__name__ == "NAType" and
                         type(value).__module__.startswith("pandas")):
        return True
    if isinstance(value, decimal.Decimal):
        return value.is_nan()
    return isinstance(value, (float, np.floating)) and value != value


def _infinite(value):
    """+1 or -1 for an infinite value, else 0."""
    if isinstance(value, decimal.Decimal):
        return 0 if not value.is_infinite() else (1 if value > 0 else -1)
    if isinstance(value, (float, np.floating)) and value in (np.inf, -np.inf):
        return 1 if value > 0 else -1
    return 0


def _extended(value):
    """A Decimal as the 80-bit value its digits read back to; refused where they name no finite
    80-bit value other than 0 (past the largest, or a nonzero value below the smallest)."""
    if value and abs(value.adjusted()) > 4900:  # near the ends of the range: checked exactly
        size = abs(fractions.Fraction(value))
        if size >= _PAST_LARGEST or size <= _ROUNDS_TO_ZERO:
            where = "past" if size >= _PAST_LARGEST else "below"
            raise ValueError(f"values: Decimal('{value}') is {where} the range of 80-bit reals; "
                             "the exact tables' Decimals stand for 80-bit values")
    return _orlenda.real_values([str(value)])[0]


def _fraction(value):
    """A value exactly; a Decimal as the 80-bit value its digits stand for (the tables write the
    fewest digits that read back to it, which are not its exact value)."""
    if isinstance(value, decimal.Decimal):
        value = _extended(value)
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
    numbers. Missing values (None, pandas.NA, NaN) are left out, as pandas leaves them out; an
    infinite value makes the sum ``Decimal('Infinity')`` (or ``-Infinity``, or ``NaN`` for
    both). A DataFrame gives each column's sum, as a Series. (Python's own sum of Decimals adds
    their digits, not the 80-bit values, and rounds to 28 digits.)

    Examples
    --------
    >>> import decimal, orlenda
    >>> orlenda.exact_sum([0.1, 0.2]) == 0.1 + 0.2
    False
    >>> orlenda.exact_sum([decimal.Decimal("0.5"), 1, None])
    Fraction(3, 2)
    """
    if _is_frame(values):
        return _each_column(exact_sum, values)
    return _total(values)[0]


def exact_mean(values):
    """The mean of exact values, exactly.

    Parameters
    ----------
    values : iterable of exact values, pandas.Series or pandas.DataFrame
        Decimals of the exact tables, Fractions, ints, floats, longdoubles; missing values (None,
        NaN, pandas.NA) are left out, as pandas leaves them.

    Returns
    -------
    fractions.Fraction, or pandas.Series for a DataFrame
        ``exact_sum`` over the count of values present; ``Decimal('NaN')``, which pandas counts as
        missing, where none is. A DataFrame gives each column's mean.

    Examples
    --------
    >>> import orlenda
    >>> orlenda.exact_mean([1, 2, None])
    Fraction(3, 2)

    A table's Decimal stands for the 80-bit value its digits read back to, not for the decimal
    itself:

    >>> import decimal
    >>> orlenda.exact_mean([decimal.Decimal("0.1")]) == decimal.Decimal("0.1")
    False

    For groupby and pivot_table, where pandas' own mean gives float64:
    ``table.groupby("threshold").max_mean.agg(orlenda.exact_mean)``.
    """
    if _is_frame(values):
        return _each_column(exact_mean, values)
    total, count = _total(values)
    if not count:
        return decimal.Decimal("NaN")
    return total if isinstance(total, decimal.Decimal) else total / count


def _each_column(function, values):
    """`function` of each column of a DataFrame, as a Series by column name."""
    return values.apply(function)


def _is_frame(values):
    return hasattr(values, "columns") and hasattr(values, "apply")


def _total(values):
    """(The exact sum, the count of values present); an infinite sum as Decimal."""
    if isinstance(values, (str, bytes)) or not hasattr(values, "__iter__"):
        raise TypeError(f"values: numbers (a column, a list) are wanted, not {type(values).__name__}")
    if isinstance(values, (dict, set, frozenset)):
        raise TypeError(f"values: numbers in order (a column, a list) are wanted, not "
                        f"{type(values).__name__} (for a dict's values: d.values())")
    # Binary values add as integers over their common power of two; the rest as fractions.
    numerator, shift = 0, 0
    others = fractions.Fraction(0)
    count = 0
    infinities = set()
    for value in values:
        if _missing(value):
            continue
        count += 1
        if _infinite(value):
            infinities.add(_infinite(value))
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
    if infinities:
        return decimal.Decimal("NaN" if len(infinities) == 2 else
                               "Infinity" if 1 in infinities else "-Infinity"), count
    return fractions.Fraction(numerator, 1 << shift) + others, count


def to_float64(values):
    """Exact values rounded to float64 once, as the float64 tables round the 80-bit values.

    A table's Decimal gives exactly that table's float64 (``float(Decimal)`` rounds the shortest
    decimal digits instead, which may differ in the last bit).

    Parameters
    ----------
    values : exact value, or iterable of them
        A number, or a column or a list; missing values give NaN.

    Returns
    -------
    float or numpy.ndarray of float64

    Examples
    --------
    >>> import fractions, orlenda
    >>> orlenda.to_float64(fractions.Fraction(1, 3))
    0.3333333333333333
    """
    if isinstance(values, (str, bytes)):
        raise TypeError("values: a number or numbers are wanted, not text")
    if isinstance(values, (dict, set, frozenset)):
        raise TypeError(f"values: numbers in order (a column, a list) are wanted, not "
                        f"{type(values).__name__} (for a dict's values: d.values())")
    if _is_frame(values):
        return values.apply(to_float64)
    if not hasattr(values, "__iter__") or isinstance(values, np.ndarray) and values.ndim == 0:
        return _float64(values)
    return np.array([_float64(value) for value in values], dtype=np.float64)


def _float64(value):
    if _missing(value):
        return float("nan")
    if _infinite(value):
        return float(value)
    if isinstance(value, decimal.Decimal):
        # The tables' digits read back to their 80-bit value, which rounds once to float64.
        return float(_extended(value))
    if isinstance(value, np.ndarray):
        value = value[()]
    if isinstance(value, (np.floating, np.integer)):
        return float(value)
    return float(_fraction(value))
