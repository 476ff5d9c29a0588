"""An observed study's observations as the bytes a totals file carries, and back, with what they
mean (the observer's name and the steps between its looks), so that pieces observed otherwise
are refused rather than mixed. Read without pickle: a file from anywhere is checked, and refused
with ValueError, rather than run."""

from __future__ import annotations

import decimal
import fractions
import io
import json
import numbers
from typing import NamedTuple

import numpy as np

from . import _run_ranges

# Version 2 adds the observer's name and cadence; version 1's pieces are read, both unknown.
_MAGIC = b"ORLOBS2\n"
_MAGIC_1 = b"ORLOBS1\n"
OWN_COLUMNS = ("width", "height", "run", "step")


class Looks(NamedTuple):
    """What a study's observations mean: the steps between two looks and the observer's name
    (None where a piece written before they were kept does not say)."""
    every: int | None
    observer: str | None

    def __str__(self):
        name = "an observer" if self.observer is None else self.observer
        every = "" if self.every is None else f" every {self.every} step" + "s" * (self.every != 1)
        return name + every

    def agrees(self, other):
        return all(a is None or b is None or a == b for a, b in zip(self, other))


def observer_name(observe):
    """An observer's name as a study keeps it: its qualified name, or None where it has none
    (a lambda, a functools.partial)."""
    name = getattr(observe, "__qualname__", None)
    return None if not isinstance(name, str) or name.endswith("<lambda>") else name


def keys(table):
    """The observer's columns of an observations table."""
    return [name for name in table.columns if name not in OWN_COLUMNS]


def _described(seen):
    if seen is None:
        return "no observations"
    looks, names = seen
    return f"observations of {looks}" + (f" ({', '.join(names)})" if names else "")


def refuse_other(where, mine, theirs, other_where):
    """ValueError where two pieces' observations, each (Looks, keys) or None, mean different
    things: one observed and the other not, other observers, or another cadence. Observers
    without a name (lambdas) are told apart by their keys where they share none."""
    if mine is None and theirs is None:
        return
    if mine is not None and theirs is not None:
        (looks, names), (other, other_names) = mine, theirs
        unnamed = looks.observer is None and other.observer is None
        if looks.agrees(other) and not (unnamed and names and other_names and
                                        not set(names) & set(other_names)):
            return
    raise ValueError(f"{where} holds {_described(mine)}; {_described(theirs)} {other_where}: "
                     "studies merge, and resume, only where they are observed alike (give "
                     "observe and every as the study was made with)")


def _text(value):
    """A value of an object column as tagged text."""
    if value is None or type(value).__name__ == "NAType":
        return "n"
    if isinstance(value, (bool, np.bool_)):
        return "b1" if value else "b0"
    if isinstance(value, decimal.Decimal):
        return "d" + str(value)
    if isinstance(value, fractions.Fraction):
        return f"f{value.numerator}/{value.denominator}"
    if isinstance(value, np.longdouble):
        return "l" + str(value)
    if isinstance(value, numbers.Integral):
        return f"i{int(value)}"
    if isinstance(value, numbers.Real):
        return "r" + float(value).hex()
    raise ValueError(f"observations: a value of {type(value).__name__} cannot be kept")


def _value(text):
    tag, rest = text[:1], text[1:]
    if tag == "n" and not rest:
        return None
    if tag == "b" and rest in ("0", "1"):
        return rest == "1"
    if tag == "d":
        return decimal.Decimal(rest)
    if tag == "f":
        return fractions.Fraction(rest)
    if tag == "l":
        return np.longdouble(rest)
    if tag == "i":
        return int(rest)
    if tag == "r":
        return float.fromhex(rest)
    raise ValueError(f"observations: garbled value {text[:40]!r}")


def encode(table, run_ranges, looks):
    """The observations (a DataFrame) of runs `run_ranges` (per size, '0-99,200-299') made with
    `looks`, as bytes."""
    arrays, columns = {}, []
    for k, name in enumerate(table.columns):
        values = table[name].to_numpy()
        if isinstance(table[name].dtype, np.dtype) and values.dtype.kind in "biuf":
            arrays[f"c{k}"] = values
            columns.append([str(name), "array"])
        else:
            arrays[f"c{k}"] = np.array([_text(value) for value in values], dtype=str)
            columns.append([str(name), "texts"])
    header = json.dumps({"columns": columns, "runs": list(run_ranges), "every": looks.every,
                         "observer": looks.observer}).encode()
    stored = io.BytesIO()
    np.savez(stored, **arrays)
    return _MAGIC + len(header).to_bytes(8, "little") + header + stored.getvalue()


def _header(data):
    if not (data.startswith(_MAGIC) or data.startswith(_MAGIC_1)):
        raise ValueError("not observations of orlenda")
    length = int.from_bytes(data[len(_MAGIC):len(_MAGIC) + 8], "little")
    start = len(_MAGIC) + 8
    header = json.loads(data[start:start + length])
    columns, runs = header["columns"], header["runs"]
    every, observer = header.get("every"), header.get("observer")
    if not (isinstance(columns, list) and isinstance(runs, list) and
            all(isinstance(text, str) for text in runs) and
            all(isinstance(column, list) and len(column) == 2 and
                all(isinstance(part, str) for part in column) for column in columns) and
            (every is None or (isinstance(every, int) and every >= 1)) and
            (observer is None or isinstance(observer, str))):
        raise ValueError("garbled header")
    for text in runs:
        _run_ranges.read(text)
    return columns, runs, Looks(every, observer), start + length


def looks_of(data):
    """(Looks, the observer's keys) from ``encode``'s bytes, without reading the values."""
    try:
        columns, _, looks, _ = _header(data)
    except ValueError as error:
        raise ValueError(f"observations: {error}") from None
    except Exception as error:
        raise ValueError(f"observations: garbled ({type(error).__name__})") from None
    return looks, [name for name, _ in columns if name not in OWN_COLUMNS]


def decode(data):
    """(DataFrame, run ranges, Looks) from ``encode``'s bytes; ValueError for anything else."""
    import pandas as pd

    try:
        columns, runs, looks, start = _header(data)
        stored = np.load(io.BytesIO(data[start:]), allow_pickle=False)
        made, rows = {}, None
        for k, (name, kind) in enumerate(columns):
            values = stored[f"c{k}"]
            if values.ndim != 1 or (rows is not None and len(values) != rows):
                raise ValueError("columns of other lengths")
            rows = len(values)
            if kind == "texts":
                values = np.array([_value(str(text)) for text in values] + [None],
                                  dtype=object)[:-1]
            elif kind != "array" or values.dtype.kind not in "biuf":
                raise ValueError("garbled column")
            made[str(name)] = values
        for name in OWN_COLUMNS:
            if name not in made or made[name].dtype.kind not in "iu":
                raise ValueError(f"no column {name} of whole numbers")
        return pd.DataFrame(made), runs, looks
    except MemoryError:
        raise
    except ValueError as error:
        raise ValueError(f"observations: {error}") from None
    except Exception as error:  # whatever numpy's, zipfile's or the texts' readers raise
        raise ValueError(f"observations: garbled ({type(error).__name__})") from None
