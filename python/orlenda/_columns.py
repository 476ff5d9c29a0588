"""The one rule that types an observation column, whether its values come from one process or
from the pieces, merges and checkpoints of a study: the whole's column is typed from every value
it holds, so it is the same however the runs were split.

- bools: ``bool``; with a value missing, pandas' nullable ``boolean``;
- whole numbers that fit in 64 bits: ``int64``; with a value missing, pandas' nullable
  ``Int64`` (a missing value never turns them into floats, which would round those past 2**53);
- floats, or floats and whole numbers that float64 holds exactly: ``float64``, NaN where a value
  is missing (and where no value is present at all);
- longdoubles alone: ``longdouble``;
- anything else (whole numbers past 64 bits, Fractions, Decimals, mixtures that float64 would
  round): ``object``, each value as it came, None where missing.
"""

from __future__ import annotations

import numbers

import numpy as np

_INT64 = (-2 ** 63, 2 ** 63 - 1)
_FLOAT_EXACT = 2 ** 53


def _is_missing(value):
    if value is None:
        return True
    kind = type(value)
    return kind.__name__ == "NAType" and kind.__module__.startswith("pandas")


def _kind(value):
    """A value's kind: 'missing', 'bool', 'int', 'float', 'long' (longdouble) or 'other'."""
    if _is_missing(value):
        return "missing"
    if isinstance(value, (bool, np.bool_)):
        return "bool"
    if isinstance(value, (int, np.integer)):
        return "int"
    if isinstance(value, np.longdouble) and np.longdouble is not np.float64:
        return "long"
    if isinstance(value, (float, np.floating)):
        return "float"
    return "other"


def _values(part):
    """A part of a column as (kinds present, object values or None, numpy values or None)."""
    array = part if isinstance(part, np.ndarray) else None
    if array is None and hasattr(part, "to_numpy"):  # pandas' columns and arrays
        dtype = getattr(part, "dtype", None)
        if isinstance(dtype, np.dtype) and dtype != object:
            array = part.to_numpy()
        else:
            array = np.asarray(part.to_numpy(dtype=object))
    if array is None:
        array = np.array(list(part) + [None], dtype=object)[:-1]
    kind = array.dtype.kind
    if kind == "b":
        return {"bool"}, array
    if kind in "iu":
        if kind == "u" and len(array) and array.max() > _INT64[1]:
            return {"int"}, array.astype(object)
        return {"int"}, array.astype(np.int64)
    if kind == "f":
        if array.dtype == np.longdouble and np.longdouble is not np.float64:
            return {"long"}, array
        return {"float"}, array.astype(np.float64)
    return {_kind(value) for value in array}, array


def column(parts):
    """The typed column of `parts` in order: numpy arrays, pandas columns or lists of values
    (None or pandas.NA where missing), or a whole number for so many missing values."""
    kinds, pieces = set(), []
    for part in parts:
        if isinstance(part, numbers.Integral):
            if part:
                kinds.add("missing")
                pieces.append(np.full(int(part), None, dtype=object))
            continue
        found, values = _values(part)
        kinds |= found
        pieces.append(values)
    if not pieces:
        return np.zeros(0, dtype=np.float64)
    present = kinds - {"missing"}
    missing = "missing" in kinds
    if present == {"bool"} and not missing:
        return np.concatenate([piece.astype(bool) for piece in pieces])
    if present == {"int"} and _fits(pieces, _INT64):
        if not missing:
            return np.concatenate([piece.astype(np.int64) for piece in pieces])
        return _nullable(pieces, "Int64")
    if present == {"bool"}:
        return _nullable(pieces, "boolean")
    if present <= {"int", "float"} and ("int" not in present or _fits(pieces, _FLOAT_EXACT)):
        return np.concatenate([_floats(piece) for piece in pieces])
    if present == {"long"} and not missing:
        return np.concatenate([piece.astype(np.longdouble) for piece in pieces])
    whole = np.concatenate([piece.astype(object) for piece in pieces])
    whole[[_is_missing(value) for value in whole]] = None
    return whole


def _fits(pieces, bounds):
    """Whether every whole number of the pieces lies within bounds (a pair, or ±n)."""
    low, high = bounds if isinstance(bounds, tuple) else (-bounds, bounds)
    for piece in pieces:
        if piece.dtype.kind in "iu":
            if len(piece) and (int(piece.min()) < low or int(piece.max()) > high):
                return False
            continue
        for value in piece:
            if _kind(value) == "int" and not low <= int(value) <= high:
                return False
    return True


def _floats(piece):
    if piece.dtype.kind in "fiu":
        return piece.astype(np.float64)
    return np.array([np.nan if _is_missing(value) else float(value) for value in piece],
                    dtype=np.float64)


def _nullable(pieces, dtype):
    import pandas as pd

    values = np.concatenate([piece.astype(object) for piece in pieces])
    values[[_is_missing(value) for value in values]] = None
    return pd.array(values, dtype=dtype)
