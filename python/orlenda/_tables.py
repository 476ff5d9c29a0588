"""A study's tables as pandas DataFrames: reals as float64, or exactly as Decimal."""

from __future__ import annotations

import decimal

import numpy as np

from ._native import _orlenda


def _exact(values):
    """80-bit reals as Decimal, each with the digits the CSV tables write: the fewest that read
    back to the same 80-bit value (``np.longdouble(str(value))`` gives it back). What is not
    defined is Decimal('NaN'), which pandas counts as missing."""
    return np.array([decimal.Decimal(text) for text in _orlenda.real_texts(values)], dtype=object)


def frame(columns, exact):
    """A DataFrame of named numpy columns: longdouble columns as float64, or with `exact` as
    Decimal (object columns that groupby, pivot_table and sums take, exactly)."""
    import pandas as pd

    data = {}
    for name, values in columns.items():
        if values.dtype == np.longdouble:
            values = _exact(values) if exact else values.astype(np.float64)
        data[name] = values
    return pd.DataFrame(data)


def observations(columns):
    """The observations' DataFrame from their columns: numpy arrays as they are, lists of other
    values typed by numpy (an object column where one is missing)."""
    import pandas as pd

    data = {}
    for name, values in columns.items():
        if isinstance(values, list):
            values = (np.array(values, dtype=object) if any(v is None for v in values) else
                      np.array(values))
            if values.ndim != 1:  # numpy made more of it than a column
                values = np.array(list(columns[name]) + [None], dtype=object)[:-1]
        data[name] = values
    return pd.DataFrame(data)


def _size_index(table, sizes):
    """Each row's size as its place in the study's sizes."""
    place = {size: k for k, size in enumerate(sizes)}
    return np.array([place[(int(w), int(h))] for w, h in zip(table["width"], table["height"])],
                    dtype=np.int64)


def joined(tables, sizes, order):
    """DataFrames of pieces of a study joined into the whole's, its rows sorted (stably) by
    `order` ("size" the size's place in the study)."""
    import pandas as pd

    whole = pd.concat(tables, ignore_index=True, sort=False)
    keys = {name: (_size_index(whole, sizes) if name == "size" else whole[name].to_numpy())
            for name in order}
    rows = np.lexsort([keys[name] for name in reversed(order)])
    return whole.iloc[rows].reset_index(drop=True)


def joined_columns(pieces, sizes, order):
    """Named numpy columns of pieces joined as ``joined`` joins tables."""
    whole = {name: np.concatenate([piece[name] for piece in pieces]) for name in pieces[0]}
    keys = {name: (_size_index(whole, sizes) if name == "size" else whole[name])
            for name in order}
    rows = np.lexsort([keys[name] for name in reversed(order)])
    return {name: values[rows] for name, values in whole.items()}
