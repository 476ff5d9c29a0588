"""Studies from totals files' bytes, files and other studies, added up."""

from __future__ import annotations

import os

from . import _observed, _tables
from ._native import _orlenda
from ._study import Study


def from_bytes(data):
    """A Study from a totals file's bytes (``Study.to_bytes``, or a file's content).

    Parameters
    ----------
    data : bytes

    Returns
    -------
    Study

    Raises
    ------
    ValueError
        The bytes are no totals of this version, or hold no finished run.
    """
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError(f"data: bytes are wanted, not {type(data).__name__}")
    return Study(_orlenda.merge_bytes([("the bytes", bytes(data))]))


def load(path):
    """Reads a totals file as a Study.

    Parameters
    ----------
    path : str or os.PathLike
        A totals file: ``--totals-out``, ``--checkpoint``, ``Study.save_totals``.

    Returns
    -------
    Study

    Raises
    ------
    OSError
        The file cannot be read.
    ValueError
        It is no totals file of this version, or holds no finished run.
    """
    return merge([path])


def merge(paths):
    """Adds up pieces of one study, as ``orlenda-experiment merge`` does.

    Parameters
    ----------
    paths : iterable of Study, bytes, str or os.PathLike
        The pieces, in any order: studies, totals files' bytes, or names of totals files
        (``--totals-out``, ``save_totals``). Their runs must not overlap.

    Returns
    -------
    Study
        The study all their runs make. Where every piece is a Study with observations (or a runs
        table), the whole has theirs, in the order one study would have made them.

    Raises
    ------
    ValueError
        A piece of another study (other seed, steps, sizes, thresholds, passage fractions or
        clusters), runs that overlap, or pieces observed otherwise (another observer or cadence, or
        none), naming the pieces.
    OSError
        A file that cannot be read.

    Examples
    --------
    >>> import orlenda
    >>> first = orlenda.study(runs=2, steps=10, sizes=8, seed=4, progress=False)
    >>> second = orlenda.study(runs=2, first_run=2, steps=10, sizes=8, seed=4, progress=False)
    >>> whole = orlenda.merge([second, first])
    >>> whole.run_ranges
    ['0-3']
    >>> whole.to_bytes() == orlenda.study(runs=4, steps=10, sizes=8, seed=4,
    ...                                   progress=False).to_bytes()
    True
    """
    return merged(paths, check_observations=True)


def merged(paths, check_observations):
    """``merge``'s work; the study's own pieces and parts, each already checked against its
    plan, skip the check of their observations."""
    if isinstance(paths, (str, bytes, bytearray, memoryview, Study)) or hasattr(paths, "__fspath__"):
        raise TypeError("paths: a list of studies, totals files' bytes or file names is wanted")
    try:
        items = list(paths)
    except TypeError:
        raise TypeError("paths: a list of studies, totals files' bytes or file names is "
                        "wanted") from None
    if not items:
        raise ValueError("paths: no totals file given")
    named = []
    for k, item in enumerate(items, 1):
        if isinstance(item, Study):
            named.append((f"study {k}", item.to_bytes()))
        elif isinstance(item, (bytes, bytearray, memoryview)):
            named.append((f"bytes {k}", bytes(item)))
        else:
            try:
                path = os.fsdecode(os.fspath(item))
            except TypeError:
                raise TypeError("paths: a list of studies, totals files' bytes or file names "
                                f"is wanted, not {type(item).__name__}") from None
            try:
                with open(path, "rb") as file:
                    named.append((f"'{path}'", file.read()))
            except OSError as error:
                raise OSError(error.errno, f"'{path}': {error.strerror}") from None
    if len(named) > 1 and check_observations:
        _refuse_other_observations(named)
    whole = Study(_orlenda.merge_bytes(named))
    studies = [item for item in items if isinstance(item, Study)]
    if len(studies) == len(items):
        sizes = whole.sizes
        if all(study._runs_columns is not None for study in studies):
            whole._runs_columns = _tables.joined_columns(
                [study._runs_columns for study in studies], sizes, ["size", "run"])
    return whole


def _refuse_other_observations(named):
    """Refuses pieces observed otherwise than the first (another observer or cadence, or none
    where it has some), naming both."""
    first = None
    for k, (name, data) in enumerate(named):
        try:
            pieces = _orlenda.merge_bytes([(name, data)]).observations
        except ValueError:
            return  # refused, naming the piece, where they are merged
        seen = None
        for piece in pieces:
            looks, keys = _observed.looks_of(piece)
            seen = (looks, keys) if seen is None else (seen[0], seen[1] + keys)
        if k == 0:
            first = (name, seen)
        else:
            _observed.refuse_other(f"paths: {name}", seen, first[1], f"in {first[0]}")
