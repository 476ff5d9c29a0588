"""An observed study's observations as the bytes a totals file carries, and back. Read without
pickle: a file from anywhere is checked, and refused with ValueError, rather than run."""

from __future__ import annotations

import decimal
import fractions
import io
import json
import numbers

import numpy as np

_MAGIC = b"ORLOBS1\n"


def _text(value):
    """A value of an object column as tagged text."""
    if value is None:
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


def encode(table, run_ranges):
    """The observations (a DataFrame) of runs `run_ranges` (per size, '0-99,200-299') as bytes."""
    arrays, columns = {}, []
    for k, name in enumerate(table.columns):
        values = table[name].to_numpy()
        if values.dtype.kind in "biuf":
            arrays[f"c{k}"] = values
            columns.append([str(name), "array"])
        else:
            arrays[f"c{k}"] = np.array([_text(value) for value in values], dtype=str)
            columns.append([str(name), "texts"])
    header = json.dumps({"columns": columns, "runs": list(run_ranges)}).encode()
    stored = io.BytesIO()
    np.savez(stored, **arrays)
    return _MAGIC + len(header).to_bytes(8, "little") + header + stored.getvalue()


def decode(data):
    """(DataFrame, run ranges) from ``encode``'s bytes; ValueError for anything else."""
    import pandas as pd

    try:
        if not data.startswith(_MAGIC):
            raise ValueError("not observations of orlenda")
        length = int.from_bytes(data[len(_MAGIC):len(_MAGIC) + 8], "little")
        start = len(_MAGIC) + 8
        header = json.loads(data[start:start + length])
        columns, runs = header["columns"], header["runs"]
        if not (isinstance(columns, list) and isinstance(runs, list) and
                all(isinstance(text, str) for text in runs)):
            raise ValueError("garbled header")
        stored = np.load(io.BytesIO(data[start + length:]), allow_pickle=False)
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
        return pd.DataFrame(made), runs
    except MemoryError:
        raise
    except ValueError as error:
        raise ValueError(f"observations: {error}") from None
    except Exception as error:  # whatever numpy's, zipfile's or the texts' readers raise
        raise ValueError(f"observations: garbled ({type(error).__name__})") from None


def run_count(ranges):
    """The runs of a range text, '0-99,200-299'."""
    total = 0
    for part in ranges.split(","):
        if part:
            first, _, last = part.partition("-")
            total += int(last or first) - int(first) + 1
    return total
