"""Arguments checked and written as the texts of the command line's options, for the compiled
part's readers of each option, whose refusals name the arguments as the caller wrote them."""

from __future__ import annotations

import decimal
import numbers

import numpy as np

from ._native import _orlenda

# The longest side of a lattice.
LONGEST_SIDE = 2 ** 28


def whole(name, value, allow_none=False):
    """A whole number's text, or TypeError naming the argument."""
    if value is None and allow_none:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name}: a whole number is wanted, not {type(value).__name__}")
    return str(int(value))


def side(name, value):
    """A lattice's side, from 1 to LONGEST_SIDE."""
    count = int(whole(name, value))
    if not 1 <= count <= LONGEST_SIDE:
        raise ValueError(f"{name}: '{count}' is not a whole number from 1 to {LONGEST_SIDE}")
    return count


def real(name, value):
    """A real number as float, or TypeError naming the argument."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name}: a number is wanted, not {type(value).__name__}")
    return float(value)


def _threshold_text(value, name="thresholds"):
    """A threshold as the command line reads one: a decimal number with every digit of the
    double (no exponent), nan, inf or -inf."""
    if isinstance(value, numbers.Integral) and not isinstance(value, (bool, np.bool_)):
        return f"{int(value)}.0"  # every digit, however large: read as the command line reads it
    value = real(name, value)
    if value != value:
        return "nan"
    if value in (float("inf"), float("-inf")):
        return "inf" if value > 0 else "-inf"
    text = format(decimal.Decimal(repr(value)), "f")
    return text if "." in text else text + ".0"


def _numbers_text(values, name, wanted):
    """A number or a list of numbers as the command line reads them (a text as it stands);
    `wanted` says what else is taken, for the TypeError."""
    if isinstance(values, str):
        return values
    if isinstance(values, (numbers.Real, np.floating)) and not isinstance(values, bool):
        return _threshold_text(values, name)
    try:
        items = list(values)
    except TypeError:
        raise TypeError(f"{name}: {wanted} is wanted, not {type(values).__name__}") from None
    if not items:
        raise ValueError(f"{name}: the list is empty")
    return ",".join(_threshold_text(item, name) for item in items)


def _thresholds_text(thresholds):
    return _numbers_text(thresholds, "thresholds",
                         "a number, a list of numbers or a text such as '2:6:0.5'")


def fractions_text(fractions, name="passage_fractions"):
    """Fractions of the cells as the command line reads them: a number, a list of numbers, or a
    text (a range such as '0.5:0.7:0.01')."""
    return _numbers_text(fractions, name,
                         "a number, a list of numbers or a text such as '0.5:0.7:0.01'")


def _is_whole(value):
    return isinstance(value, numbers.Integral) and not isinstance(value, (bool, np.bool_))


def _size_text(size):
    """One size: (columns, rows) or n for n x n."""
    if isinstance(size, str):
        return size
    if _is_whole(size):
        return f"{whole('sizes', size)}x{whole('sizes', size)}"
    try:
        columns, rows = size
    except (TypeError, ValueError):
        raise TypeError("sizes: a (columns, rows) pair, a whole number n for n x n, or a list of "
                        f"them is wanted, not {size!r}") from None
    return f"{whole('sizes', columns)}x{whole('sizes', rows)}"


def _sizes_text(sizes):
    """Sizes as the command line's --size: a (columns, rows) tuple is one lattice, n one n x n
    lattice, a list (or an array) of them a sweep. A flat list of two whole numbers could mean
    either; it is refused, unless both are the same."""
    if isinstance(sizes, str) or _is_whole(sizes):
        return _size_text(sizes)
    if isinstance(sizes, np.ndarray):
        if sizes.ndim == 1 and len(sizes) == 2 and sizes[0] == sizes[1]:
            return _size_text(tuple(sizes.tolist()))
        sizes = sizes.tolist()
    if isinstance(sizes, tuple) and len(sizes) == 2 and all(_is_whole(side) for side in sizes):
        return _size_text(sizes)
    if not isinstance(sizes, (list, tuple)):
        raise TypeError("sizes: a (columns, rows) pair, a whole number n for n x n, or a list of "
                        f"them is wanted, not {sizes!r}")
    items = list(sizes)
    if not items:
        raise ValueError("sizes: the list is empty")
    if len(items) == 2 and all(_is_whole(side) for side in items):
        if items[0] == items[1]:
            return _size_text(tuple(items))
        a, b = (int(side) for side in items)
        raise ValueError(f"sizes: [{a}, {b}] may mean one lattice of {a} columns and {b} rows, "
                         f"({a}, {b}), or two square ones, [({a}, {a}), ({b}, {b})]: "
                         "write the one meant")
    return ",".join(_size_text(size) for size in items)


def seed_value(seed):
    """A seed as a whole number, or None for one from the clock. numpy's seeds give one 64-bit
    word: a SeedSequence its first (``seed.generate_state(1, numpy.uint64)[0]``, the same every
    time), a Generator one draw (``seed.integers(2**64, dtype=numpy.uint64)``, which moves it
    on, as any draw does)."""
    if isinstance(seed, np.random.SeedSequence):
        return int(seed.generate_state(1, np.uint64)[0])
    if isinstance(seed, np.random.Generator):
        return int(seed.integers(2 ** 64, dtype=np.uint64))
    if seed is None or (isinstance(seed, numbers.Integral) and not isinstance(seed, bool)):
        return seed
    raise TypeError("seed: a whole number, a numpy SeedSequence or a numpy Generator is wanted, "
                    f"not {type(seed).__name__}")


def options(steps, thresholds, sizes, seed, passage_fractions=None, clusters=False,
            cluster_size_fractions=None):
    """The texts of the command line's options for a study's arguments (all but its runs, first
    run and threads), by option, each checked for its type; a seed is given as its whole
    number."""
    if not isinstance(clusters, (bool, np.bool_)):
        raise TypeError(f"clusters: True or False is wanted, not {type(clusters).__name__}")
    made = {"steps": whole("steps", steps), "threshold": _thresholds_text(thresholds),
            "size": _sizes_text(sizes)}
    seed = seed_value(seed)
    if seed is not None:
        made["seed"] = whole("seed", seed)
    if passage_fractions is not None:
        made["passage-fractions"] = fractions_text(passage_fractions)
    if clusters:
        made["clusters"] = ""
    if cluster_size_fractions is not None:
        made["cluster-size-fractions"] = fractions_text(cluster_size_fractions,
                                                        "cluster_size_fractions")
    return made


def read(options, runs, first_run, threads, names=None):
    """The compiled part's plan of a study's options (``options``, by option) with its runs,
    first run and threads, read as the command line reads them; a refusal is a ValueError
    naming the argument (``names`` maps an option to the argument's name where it is not the
    study's own, as for a Lattice's run)."""
    names = names or {}
    values = dict(options)
    values["runs"] = whole("runs", runs)
    values["first-run"] = whole(names.get("first-run", "first_run"), first_run)
    if threads is not None:
        values["threads"] = whole("threads", threads)
    return _orlenda.read_plan(values, names)


def plan(runs, steps, thresholds, sizes, seed, threads, first_run, names=None):
    """The compiled part's plan of a study's arguments, as ``options`` and ``read`` make it."""
    return read(options(steps, thresholds, sizes, seed), runs, first_run, threads, names)
