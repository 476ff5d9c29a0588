"""Measures of one lattice's cells on the torus: clusters and the correlation by distance."""

from __future__ import annotations

import numpy as np

from . import _arguments
from ._native import _orlenda


def _cells(name, values, dtype):
    """A 2-D array of at least one cell: a mask (True/False, or numbers 0/1) or real numbers."""
    try:
        array = np.asarray(values)
    except (TypeError, ValueError):
        raise TypeError(f"{name}: a 2-D array is wanted") from None
    wanted = "True/False (or 0/1)" if dtype is bool else "real numbers"
    if not (array.dtype.kind in "iuf" or (dtype is bool and array.dtype == np.bool_)):
        raise TypeError(f"{name}: a 2-D array of {wanted} is wanted, not of {array.dtype}")
    if array.ndim != 2 or 0 in array.shape:
        raise ValueError(f"{name}: a 2-D array of rows x columns, with at least one cell, is "
                         f"wanted, not shape {array.shape}")
    if dtype is bool and array.dtype != np.bool_ and not np.isin(array, (0, 1)).all():
        raise ValueError(f"{name}: a mask of True/False (or 1/0) is wanted")
    return np.ascontiguousarray(array, dtype=dtype)


def clusters(mask):
    """The connected groups of True cells of a mask on the torus the model steps.

    Neighbours are the four the model sums (left, right, above, below), and the edges are joined
    (the last column touches the first, the last row the first), so a group across an edge is one.

    Parameters
    ----------
    mask : array_like of bool
        Rows x columns.

    Returns
    -------
    labels : numpy.ndarray of int64
        The mask's shape: 0 where the mask is False, otherwise the cell's cluster from 1, numbered
        in the order their first cells come row by row.
    sizes : numpy.ndarray of int64
        The cells of cluster k at ``sizes[k - 1]``.

    Examples
    --------
    >>> import numpy as np, orlenda
    >>> mask = np.array([[1, 0, 1], [0, 0, 0], [1, 0, 0]], dtype=bool)
    >>> labels, sizes = orlenda.clusters(mask)
    >>> sizes.tolist()
    [3]
    """
    return _orlenda.clusters(_cells("mask", mask, bool))


def correlation(states, max_distance=None):
    """The correlation of the states at each distance along the rows and the columns, on the torus.

    The mean of (x - m)(y - m) over every pair of cells d apart in one direction, over the variance
    of the states (m their mean), in extended precision, for d = 0 ... max_distance.

    Parameters
    ----------
    states : array_like of real
        Rows x columns (a Lattice's ``states``).
    max_distance : int or None
        At most half the shorter side; by default that.

    Returns
    -------
    numpy.ndarray of longdouble
        max_distance + 1 values: 1 at distance 0; NaN where every state is the same.

    Examples
    --------
    >>> import orlenda
    >>> lattice = orlenda.Lattice(16, 16, seed=3)
    >>> _ = lattice.step(20)
    >>> float(orlenda.correlation(lattice.states, 4)[0])
    1.0
    """
    array = _cells("states", states, np.longdouble)
    if not np.all(np.isfinite(array)):
        raise ValueError("states: every state must be a finite number")
    if max_distance is None:
        max_distance = min(array.shape) // 2
    most = int(_arguments.whole("max_distance", max_distance))
    # Past half the shorter side, distance d on the torus is distance side - d again.
    if not 0 <= most <= min(array.shape) // 2:
        raise ValueError(f"max_distance: '{most}' is not a whole number from 0 to "
                         f"{min(array.shape) // 2} (half the shorter side: further on the torus, "
                         "each distance is a shorter one again)")
    return _orlenda.correlation(array, most)
