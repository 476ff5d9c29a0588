"""One lattice stepped by hand."""

from __future__ import annotations

import math

import numpy as np

from . import _arguments
from ._native import _orlenda

# The most steps one call may ask for: the compiled part counts them in 64 bits.
_MOST_STEPS_ASKED = 2 ** 64 - 1


def _cells(name, values, shape):
    """One real number a cell, as an array of the lattice's shape in longdouble (every state and
    peak exactly): TypeError for what is not real numbers (text, complex numbers, objects),
    ValueError for another shape or a value that is not finite, MemoryError where the copy does
    not fit."""
    array = np.asarray(values)
    if array.dtype.kind not in "iuf":
        raise TypeError(f"{name}: an array of real numbers is wanted, not of {array.dtype}")
    if array.shape != shape:
        raise ValueError(f"{name}: an array of shape {shape} (rows, columns) is wanted, "
                         f"not {array.shape}")
    array = np.ascontiguousarray(array, dtype=np.longdouble)
    if not np.all(np.isfinite(array)):
        raise ValueError(f"{name}: every {name[:-1]} must be a finite number")
    return array


class Lattice:
    """One lattice stepped by hand, as the window steps its own.

    Run from seed S, it makes exactly the window's run from S and ``orlenda-experiment``'s run 0
    of a study seeded with S, to the last bit; with ``run=k``, run k of that study.

    Parameters
    ----------
    columns, rows : int, default 135
        The lattice's size, each from 1 to 2**28 (a torus: the last column's right neighbour is
        the first column, and so on).
    seed : int, numpy.random.SeedSequence, numpy.random.Generator or None
        The random generator's seed, from 0 to 2**64 - 1 (a SeedSequence gives its first 64-bit
        word, a Generator one draw); by default from the clock (``seed`` tells which).
    thresholds : float, list of float or str, default 4.5
        The magnitudes past which a cell turns white: a number, a list of numbers, or a text as the
        command line takes it (``'2:6:0.5'``); their white cells are counted at every step
        (``white_counts``).
    run : int, default 0
        Which run of the study seeded with ``seed``, from 0 to 2**28 - 1: the same states, step for
        step, as that run of ``orlenda.study`` and ``orlenda-experiment``.

    Raises
    ------
    ValueError
        A value out of range, naming the argument.
    TypeError
        An argument of the wrong type, naming it.

    See Also
    --------
    study : many runs, with exact statistics over them.

    Notes
    -----
    A Lattice is a Python value: ``copy.copy``, ``copy.deepcopy`` and ``pickle`` keep all that
    decides how it goes on (states, peaks, the generator's place, the step count, thresholds), so a
    copy steps exactly as the original. A pickle taken up is checked as the constructor's arguments
    are and its states and peaks as ``states`` set by hand are, so one from elsewhere is refused
    rather than taken wrongly. ``states`` can be set.

    A Lattice may be shared between threads. Each call holds the lattice for as long as it runs:
    ``step(n)`` makes its n steps with no other step or read in between, and ``states``, ``peaks``,
    ``white()`` and ``white_counts`` each read one whole step's frame. Two calls in a row are not
    one: ``states`` then ``peaks`` may see two different steps when another thread steps in
    between. Different lattices step side by side on different threads (the GIL is let go while
    stepping).

    Examples
    --------
    >>> import orlenda
    >>> lattice = orlenda.Lattice(16, 16, seed=7, thresholds=[1.5, 2.5])
    >>> lattice.step(3).shape
    (3,)
    >>> import numpy as np
    >>> lattice.states.dtype == np.longdouble
    True
    >>> white = [int(lattice.white(t).sum()) for t in (1.5, 2.5)]
    >>> lattice.white_counts.tolist() == white
    True
    """

    def __init__(self, columns=135, rows=135, seed=None, thresholds=4.5, run=0):
        columns, rows = _arguments.side("columns", columns), _arguments.side("rows", rows)
        plan = _arguments.plan(1, 1, thresholds, [(columns, rows)], seed, 1, run,
                               names={"size": "columns, rows", "first-run": "run"})
        self._lattice = _orlenda.Lattice(columns, rows, plan.seed, plan.thresholds, plan.first_run)

    # Copies and pickles: everything that decides the continuation, as plain values.
    def __getstate__(self):
        return {"saved": self._lattice.saved()}

    def __setstate__(self, state):
        # A saved state may come from anywhere (a pickle): checked as a new lattice's arguments
        # are, with the same messages, and then as the states set by hand are.
        try:
            (columns, rows, seed, run, thresholds, steps, generator, states, peaks,
             any_step) = state["saved"]
        except (TypeError, KeyError, ValueError):
            raise ValueError("state: not the state of an orlenda.Lattice") from None
        columns, rows = _arguments.side("columns", columns), _arguments.side("rows", rows)
        plan = _arguments.plan(1, 1, thresholds, [(columns, rows)], int(_arguments.whole(
            "seed", seed)), 1, run, names={"size": "columns, rows", "first-run": "run"})
        counts = {}
        for name, value in (("steps", steps), ("generator", generator)):
            counts[name] = int(_arguments.whole(name, value))
            if not 0 <= counts[name] <= _MOST_STEPS_ASKED:
                raise ValueError(f"{name}: '{counts[name]}' is not a whole number from 0 to "
                                 "2**64 - 1")
        if not isinstance(any_step, (bool, np.bool_)):
            raise TypeError(f"any_step: True or False is wanted, not {any_step!r}")
        self._lattice = _orlenda.Lattice(
            columns, rows, plan.seed, plan.first_run, plan.thresholds, counts["steps"],
            counts["generator"], _cells("states", states, (rows, columns)),
            _cells("peaks", peaks, (rows, columns)), bool(any_step))

    def __copy__(self):
        made = Lattice.__new__(Lattice)
        made._lattice = self._lattice.copy()
        return made

    def __deepcopy__(self, memo):
        return self.__copy__()

    def setup(self):
        """Fresh states from the seed's first draws, each +1 or -1; nothing white, no step."""
        self._lattice.setup()

    def step(self, n=1):
        """Makes n steps and returns each step's largest magnitude.

        Fewer steps are made when a step's largest magnitude is 0: every state is then 0, and the
        window's timer stops there.

        Parameters
        ----------
        n : int, default 1
            The steps to make.

        Returns
        -------
        numpy.ndarray of longdouble
            The largest magnitude of each step made, with its sign (the first such cell in scan
            order).

        Raises
        ------
        ValueError
            Before any step, for an n it could not finish: past the kernel's last step (2**29 - 1 on a
            vector kernel), or more largest magnitudes than this machine's memory holds.
        KeyboardInterrupt
            Ctrl-C, between two steps.
        """
        return self._lattice.step(self._count(n))

    @staticmethod
    def _count(n):
        count = int(_arguments.whole("n", n))
        if count < 0:
            raise ValueError(f"n: '{count}' is not a whole number of at least 0")
        if count > _MOST_STEPS_ASKED:
            raise ValueError(f"n: '{count}' is more than 2**64 - 1 steps")
        return count

    def run(self, n):
        """Makes n steps, as ``step(n)`` does, and returns their series as a DataFrame.

        Parameters
        ----------
        n : int
            The steps to make.

        Returns
        -------
        pandas.DataFrame
            ``step`` (the step count after it), ``largest_magnitude`` (float64; ``step`` gives the
            exact values) and the white cells after it: ``white_cells`` for one threshold, or
            ``white_cells_0``, ``white_cells_1``, ... in the order of ``thresholds`` (int64). The
            thresholds are in ``attrs["thresholds"]``.

        Examples
        --------
        >>> import orlenda
        >>> orlenda.Lattice(8, 8, seed=1, thresholds=1.5).run(2).columns.tolist()
        ['step', 'largest_magnitude', 'white_cells']
        """
        import pandas as pd

        count = self._count(n)
        before = self.step_count
        largest, white = self._lattice.step(count, True)
        table = pd.DataFrame({
            "step": np.arange(before + 1, before + 1 + len(largest), dtype=np.int64),
            "largest_magnitude": np.abs(largest).astype(np.float64)})
        thresholds = self.thresholds
        names = (["white_cells"] if len(thresholds) == 1 else
                 [f"white_cells_{i}" for i in range(len(thresholds))])
        for i, name in enumerate(names):
            table[name] = white[:, i]
        table.attrs["thresholds"] = thresholds
        return table

    @property
    def states(self):
        """The states, a copy: numpy longdouble array of rows x columns (states[row, column]).

        Set it to an array of that shape to go on from states of one's own: the lattice then
        steps from them by the model's rule, exactly (peaks, white cells, the step count and
        the generator stay as they are; -0 is taken as 0). States that are multiples of 2**-64
        of magnitude at most 2**29 step on the kernel chosen; others on the x87 kernel
        (``kernel`` tells which). Values that are not finite, or beyond about 2**1024 or
        below 2**-1011 in magnitude (other than 0), are refused with ValueError."""
        return self._lattice.states

    @states.setter
    def states(self, values):
        self._lattice.set_states(_cells("states", values, self.shape))

    @property
    def states_float64(self):
        """``states`` rounded to float64, for what does not take longdouble (scipy.ndimage,
        matplotlib)."""
        return self.states.astype(np.float64)

    @property
    def peaks(self):
        """Each cell's largest magnitude since the setup, as ``states``."""
        return self._lattice.peaks

    @property
    def peaks_float64(self):
        """``peaks`` rounded to float64."""
        return self.peaks.astype(np.float64)

    def white(self, threshold=None):
        """Which cells are white for a threshold.

        Parameters
        ----------
        threshold : float or None
            By default the first of ``thresholds``; any other number is told by the same rule.

        Returns
        -------
        numpy.ndarray of bool
            Rows x columns. A cell is white once its magnitude has passed the threshold; for a
            negative threshold every cell is white once a step has been made; for nan none is.
        """
        if threshold is None:
            threshold = self.thresholds[0]
        return self._lattice.white(_arguments.real("threshold", threshold))

    @property
    def white_counts(self):
        """How many cells are white for each of ``thresholds``, in their order (int64 array)."""
        return self._lattice.white_counts

    @property
    def step_count(self):
        """The steps made since the setup."""
        return self._lattice.step_count

    @property
    def seed(self):
        return self._lattice.seed

    @property
    def run_number(self):
        """Which run of the study seeded with ``seed`` this lattice makes."""
        return self._lattice.run

    @property
    def thresholds(self):
        return list(self._lattice.thresholds)

    @property
    def shape(self):
        """(rows, columns), as the arrays have it."""
        return (self._lattice.rows, self._lattice.columns)

    @property
    def kernel(self):
        """The kernel that steps it: 'x87', or the vector kernel's instruction set ('avx512',
        'avx2'; 'neon', 'sve', 'sve2' on Arm); all give the same bits."""
        return self._lattice.kernel

    def __repr__(self):
        run = f", run={self.run_number}" if self.run_number else ""
        return (f"orlenda.Lattice(columns={self._lattice.columns}, rows={self._lattice.rows}, "
                f"seed={self.seed}, thresholds={self.thresholds}{run}) after {self.step_count} "
                "steps")

    def _repr_png_(self):
        """The lattice as Jupyter shows it: white cells white, the others grey by magnitude
        (black at 0, a middle grey at the first threshold and beyond), at least about 270
        pixels across; none (the text instead) for a lattice of more than 32767 cells a side or
        2**28 in all."""
        scale = max(1, min(8, math.ceil(270 / max(self.shape))))
        try:
            return self._lattice.picture(scale)
        except ValueError:
            return None  # too large a picture: Jupyter shows the text instead
