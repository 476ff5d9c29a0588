"""One lattice stepped by hand."""

from __future__ import annotations

import numpy as np

from . import _arguments
from ._native import _orlenda

# The most steps one call may ask for: the compiled part counts them in 64 bits.
_MOST_STEPS_ASKED = 2 ** 64 - 1


class Lattice:
    """One lattice stepped by hand, as the window steps its own.

    Run from seed S, it makes exactly the window's run from S and ``orlenda-experiment``'s run 0
    of a study seeded with S, to the last bit.

    Arguments:
        columns, rows: the lattice's size, each from 1 to 2**28 (a torus: the last column's
            right neighbour is the first column, and so on).
        seed: the random generator's seed, a whole number from 0 to 2**64 - 1; by default
            from the clock (``seed`` tells which).
        thresholds: the magnitudes past which a cell turns white: a number, a list of
            numbers, or a text as the command line takes it ('2:6:0.5'); their white cells
            are counted at every step (``white_counts``).

    Threads: a Lattice may be shared between threads. Each call holds the lattice for as long
    as it runs: ``step(n)`` makes its n steps with no other step or read in between, and
    ``states``, ``peaks``, ``white()`` and ``white_counts`` each read one whole step's frame.
    Two calls in a row are not one: ``states`` then ``peaks`` may see two different steps when
    another thread steps in between. Different lattices step side by side on different threads
    (the GIL is let go while stepping).
    """

    def __init__(self, columns=135, rows=135, seed=None, thresholds=4.5):
        columns, rows = _arguments.side("columns", columns), _arguments.side("rows", rows)
        plan = _arguments.plan(1, 1, thresholds, [(columns, rows)], seed, 1, 0,
                               names={"--size": "columns, rows"})
        self._lattice = _orlenda.Lattice(columns, rows, plan.seed, plan.thresholds)

    def setup(self):
        """Fresh states from the seed's first draws, each +1 or -1; nothing white, no step."""
        self._lattice.setup()

    def step(self, n=1):
        """Makes n steps (fewer when a step's largest magnitude is 0: every state is then 0,
        and the window's timer stops there). Returns the largest magnitude of each step made,
        with its sign (the first such cell in scan order), as a numpy longdouble array.

        Raises ValueError, before any step, for an n it could not finish: past the kernel's
        last step (2**29 - 1 on the avx512 kernel), or more largest magnitudes than this
        machine's memory holds. Ctrl-C stops it between two steps with KeyboardInterrupt."""
        count = int(_arguments.whole("n", n))
        if count < 0:
            raise ValueError(f"n: '{count}' is not a whole number of at least 0")
        if count > _MOST_STEPS_ASKED:
            raise ValueError(f"n: '{count}' is more than 2**64 - 1 steps")
        return self._lattice.step(count)

    @property
    def states(self):
        """The states, a copy: numpy longdouble array of rows x columns (states[row, column])."""
        return self._lattice.states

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
        """Which cells are white for a threshold (by default the first of ``thresholds``; any
        other number is told by the same rule): a bool array of rows x columns. A cell is white
        once its magnitude has passed the threshold; for a negative threshold every cell is
        white once a step has been made; for nan none is."""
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
    def thresholds(self):
        return list(self._lattice.thresholds)

    @property
    def shape(self):
        """(rows, columns), as the arrays have it."""
        return (self._lattice.rows, self._lattice.columns)

    @property
    def kernel(self):
        """The kernel that steps it ('avx512' or 'x87'); both give the same bits."""
        return self._lattice.kernel

    def __repr__(self):
        return (f"orlenda.Lattice(columns={self._lattice.columns}, rows={self._lattice.rows}, "
                f"seed={self.seed}, thresholds={self.thresholds}) after {self.step_count} steps")
