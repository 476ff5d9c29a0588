"""A study's tables as pandas DataFrames: reals as float64, or exactly as Decimal."""

from __future__ import annotations

import decimal

import numpy as np

from . import _columns, _observed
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
    """The observations' DataFrame from a study's columns (numpy arrays, or lists of values with
    None where missing), each column typed by the module's one rule (``_columns``)."""
    import pandas as pd

    return pd.DataFrame({name: _columns.column([values]) for name, values in columns.items()})


def joined_observations(tables, sizes):
    """The observations of a study's pieces (DataFrames, each in order of run, size and step)
    joined into the whole's, as one process would have made them: rows in order of run, size
    and step; columns in the order their first values come in those rows; each column typed from
    every piece's values by the one rule, a piece without the column counted as missing there."""
    import pandas as pd

    tables = list(tables)
    for table in tables:
        places = set(map(tuple, table[["width", "height"]].drop_duplicates().to_numpy().tolist()))
        if not places <= set(map(tuple, sizes)):
            raise ValueError(f"observations: of sizes {sorted(places)}, not of the study's "
                             f"{list(map(tuple, sizes))}")
    own = list(_observed.OWN_COLUMNS)
    whole = pd.concat([table[own] for table in tables], ignore_index=True)
    rows = np.lexsort([whole["step"].to_numpy(), _size_index(whole, sizes),
                       whole["run"].to_numpy()])
    place = np.empty(len(rows), dtype=np.int64)
    place[rows] = np.arange(len(rows))
    first, start = {}, 0
    for t, table in enumerate(tables):
        for c, name in enumerate(_observed.keys(table)):
            present = np.flatnonzero(table[name].notna().to_numpy())
            at = (int(place[start + present[0]]), c, t) if len(present) else (len(rows), t, c)
            first[name] = min(first.get(name, at), at)
        start += len(table)
    made = {name: whole[name].to_numpy()[rows] for name in own}
    for name in sorted(first, key=first.get):
        parts = [table[name] if name in table.columns else len(table) for table in tables]
        made[name] = _columns.column(parts)[rows]
    return pd.DataFrame(made)


def _size_index(table, sizes):
    """Each row's size as its place in the study's sizes."""
    place = {size: k for k, size in enumerate(sizes)}
    return np.array([place[(int(w), int(h))] for w, h in zip(table["width"], table["height"])],
                    dtype=np.int64)


def joined_columns(pieces, sizes, order):
    """Named numpy columns of pieces joined as ``joined`` joins tables."""
    whole = {name: np.concatenate([piece[name] for piece in pieces]) for name in pieces[0]}
    keys = {name: (_size_index(whole, sizes) if name == "size" else whole[name])
            for name in order}
    rows = np.lexsort([keys[name] for name in reversed(order)])
    return {name: values[rows] for name, values in whole.items()}
