"""The Orlenda lattice model and its studies, exactly, from Python.

A 135 x 135 torus (or any size) of 80-bit extended reals: each step every cell becomes a random
+1 or -1 plus one fifth of the sum of itself and its four neighbours, and turns white for good
once its magnitude passes a threshold. ``Lattice`` steps one lattice by hand and shows its
states as numpy ``longdouble`` arrays (the same 80-bit reals); ``study`` makes many runs on
every core and gives exact statistics over them as pandas DataFrames, the same as
``orlenda-experiment`` writes; ``load`` and ``merge`` read its totals files.

    >>> import orlenda
    >>> orlenda.study(runs=20, steps=50).statistics.head()
"""

from __future__ import annotations

import decimal
import numbers
import os
import sys
import time

import numpy as np

from . import _orlenda

__all__ = ["Lattice", "Study", "study", "load", "merge", "version"]

version = _orlenda.version

# The command line's option behind each argument, for messages in the arguments' names.
_ARGUMENT_OF_OPTION = {
    "--runs": "runs",
    "--steps": "steps",
    "--threshold": "thresholds",
    "--size": "sizes",
    "--seed": "seed",
    "--threads": "threads",
    "--first-run": "first_run",
}


def _refusal(message):
    """The command line's refusal, in the names of this module's arguments."""
    for option, argument in _ARGUMENT_OF_OPTION.items():
        message = message.replace(option + ":", argument + ":").replace(option + " ", argument + " ")
    return ValueError(message)


def _whole(name, value, allow_none=False):
    if value is None and allow_none:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name}: a whole number is wanted, not {type(value).__name__}")
    return str(int(value))


def _threshold_text(value):
    """A threshold as the command line reads one: a decimal number with every digit of the
    double (no exponent), nan, inf or -inf."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"thresholds: a number is wanted, not {type(value).__name__}")
    value = float(value)
    if value != value:
        return "nan"
    if value in (float("inf"), float("-inf")):
        return "inf" if value > 0 else "-inf"
    text = format(decimal.Decimal(repr(value)), "f")
    return text if "." in text else text + ".0"


def _thresholds_text(thresholds):
    if isinstance(thresholds, str):
        return thresholds
    if isinstance(thresholds, (numbers.Real, np.floating)) and not isinstance(thresholds, bool):
        return _threshold_text(thresholds)
    try:
        items = list(thresholds)
    except TypeError:
        raise TypeError("thresholds: a number, a list of numbers or a text such as "
                        f"'2:6:0.5' is wanted, not {type(thresholds).__name__}") from None
    if not items:
        raise ValueError("thresholds: the list is empty")
    return ",".join(_threshold_text(item) for item in items)


def _size_text(size):
    if isinstance(size, str):
        return size
    try:
        columns, rows = size
    except (TypeError, ValueError):
        raise TypeError("sizes: a (columns, rows) pair or a list of them is wanted, "
                        f"not {size!r}") from None
    return f"{_whole('sizes', columns)}x{_whole('sizes', rows)}"


def _sizes_text(sizes):
    if isinstance(sizes, str):
        return sizes
    items = list(sizes) if isinstance(sizes, (list, tuple)) else None
    if items is None:
        raise TypeError(f"sizes: a (columns, rows) pair or a list of them is wanted, not {sizes!r}")
    if len(items) == 2 and all(isinstance(side, numbers.Integral) for side in items):
        return _size_text(items)
    if not items:
        raise ValueError("sizes: the list is empty")
    return ",".join(_size_text(size) for size in items)


def _plan(runs, steps, thresholds, sizes, seed, threads, first_run):
    arguments = ["--runs", _whole("runs", runs), "--steps", _whole("steps", steps),
                 "--threshold", _thresholds_text(thresholds), "--size", _sizes_text(sizes),
                 "--first-run", _whole("first_run", first_run)]
    if seed is not None:
        arguments += ["--seed", _whole("seed", seed)]
    if threads is not None:
        arguments += ["--threads", _whole("threads", threads)]
    try:
        return _orlenda.read_plan(arguments)
    except ValueError as refusal:
        raise _refusal(str(refusal)) from None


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
    """

    def __init__(self, columns=135, rows=135, seed=None, thresholds=4.5):
        columns, rows = int(_whole("columns", columns)), int(_whole("rows", rows))
        plan = _plan(1, 1, thresholds, [(columns, rows)], seed, 1, 0)
        self._lattice = _orlenda.Lattice(columns, rows, plan.seed, plan.thresholds)

    def setup(self):
        """Fresh states from the seed's first draws, each +1 or -1; nothing white, no step."""
        self._lattice.setup()

    def step(self, n=1):
        """Makes n steps (fewer when a step's largest magnitude is 0: every state is then 0,
        and the window's timer stops there). Returns the largest magnitude of each step made,
        with its sign (the first such cell in scan order), as a numpy longdouble array.
        Ctrl-C stops it between two steps with KeyboardInterrupt."""
        count = int(_whole("n", n))
        if count < 0:
            raise ValueError(f"n: '{count}' is not a whole number of at least 0")
        return self._lattice.step(count)

    @property
    def states(self):
        """The states, a copy: numpy longdouble array of rows x columns (states[row, column])."""
        return self._lattice.states

    @property
    def peaks(self):
        """Each cell's largest magnitude since the setup, as ``states``."""
        return self._lattice.peaks

    def white(self, threshold=None):
        """Which cells are white for a threshold (by default the first of ``thresholds``; any
        other number is told by the same rule): a bool array of rows x columns. A cell is white
        once its magnitude has passed the threshold; for a negative threshold every cell is
        white once a step has been made; for nan none is."""
        if threshold is None:
            threshold = self.thresholds[0]
        if isinstance(threshold, bool) or not isinstance(threshold, numbers.Real):
            raise TypeError(f"threshold: a number is wanted, not {type(threshold).__name__}")
        return self._lattice.white(float(threshold))

    @property
    def white_counts(self):
        """How many cells are white for each of ``thresholds``, in their order (uint64 array)."""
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


class _Progress:
    """The study's progress: a tqdm bar (in a notebook, its widget) where tqdm is installed,
    else a line on standard error redrawn in place."""

    def __init__(self, runs, sizes):
        self.runs, self.sizes = runs, sizes
        self.bar = None
        self.shown_at = 0.0
        try:
            from tqdm import tqdm
        except ImportError:
            tqdm = None
        try:
            # A notebook draws the bar as a widget where it has ipywidgets; tqdm.auto chooses.
            import ipywidgets  # noqa: F401
            from tqdm.auto import tqdm
        except ImportError:
            pass
        if tqdm is not None:
            self.bar = tqdm(total=runs * sizes, unit="run", desc="orlenda study")

    def __call__(self, size, runs_done, done):
        if self.bar is not None:
            self.bar.n = size * self.runs + runs_done
            if self.sizes > 1:
                self.bar.set_description(f"size {size + 1} of {self.sizes}", refresh=False)
            self.bar.refresh()
            return
        now = time.monotonic()
        if now - self.shown_at >= 0.2 or done >= 1.0:
            self.shown_at = now
            where = f"size {size + 1} of {self.sizes}: " if self.sizes > 1 else ""
            sys.stderr.write(f"\r{where}{runs_done} of {self.runs} runs, {done:.0%}   ")
            sys.stderr.flush()

    def close(self):
        if self.bar is not None:
            self.bar.close()
        elif self.shown_at:
            sys.stderr.write("\n")
            sys.stderr.flush()


def _frame(columns, exact):
    import pandas as pd

    data = {}
    for name, values in columns.items():
        if values.dtype == np.longdouble and not exact:
            values = values.astype(np.float64)
        data[name] = values
    return pd.DataFrame(data)


class Study:
    """The exact totals of a study's runs and the tables made from them.

    ``statistics`` and ``passage`` are pandas DataFrames with the columns of the command line's
    CSV tables (``--out``, ``--passage-out``), one row per size, threshold and step (or event),
    real values as float64 (what pandas, matplotlib and scipy compute with; a statistic that is
    not defined is NaN). The exact 80-bit values are one attribute away: ``statistics_exact``
    and ``passage_exact`` hold them in numpy longdouble columns (pandas keeps them, though few
    of its operations compute in them). ``runs`` holds every run's rows (``--runs-out``) when
    the study was asked for them.
    """

    def __init__(self, totals, runs=None):
        self._totals = totals
        self._summary = None
        self._frames = {}
        self._runs_columns = runs

    def _table(self, name, exact):
        key = (name, exact)
        if key not in self._frames:
            if name == "runs":
                columns = self._runs_columns
            else:
                if self._summary is None:
                    self._summary = self._totals.summary()
                columns = self._summary[name]
            self._frames[key] = None if columns is None else _frame(columns, exact)
        return self._frames[key]

    @property
    def statistics(self):
        """Per size, threshold and step: the runs that reached the step, the mean, spread,
        extremes and 5/50/95 % quantiles of the largest magnitude, and the white fraction's
        mean and spread (float64)."""
        return self._table("statistics", False)

    @property
    def statistics_exact(self):
        """``statistics`` with its real values as numpy longdouble, exactly as computed."""
        return self._table("statistics", True)

    @property
    def passage(self):
        """Per size, threshold and event (first_white, half_white): the runs, how many got
        there and how many never did, and the step's mean, spread and quantiles (float64)."""
        return self._table("passage", False)

    @property
    def passage_exact(self):
        """``passage`` with its real values as numpy longdouble."""
        return self._table("passage", True)

    @property
    def runs(self):
        """Every run's steps (float64 reals), or None when the study was not asked for them
        (``runs_table=True``)."""
        return self._table("runs", False)

    @property
    def runs_exact(self):
        """``runs`` with its real values as numpy longdouble."""
        return self._table("runs", True)

    @property
    def seed(self):
        return self._totals.seed

    @property
    def steps(self):
        return self._totals.steps

    @property
    def thresholds(self):
        return list(self._totals.thresholds)

    @property
    def sizes(self):
        """(columns, rows) of every lattice size."""
        return list(self._totals.sizes)

    @property
    def run_ranges(self):
        """The runs whose totals are in, as a text per size: '0-99' or '0-99,200-299'."""
        return list(self._totals.run_ranges)

    def save_totals(self, path):
        """Writes the exact totals, as --totals-out does, for ``merge``, ``load`` and
        ``orlenda-experiment merge``. A regular file appears whole or not at all."""
        self.write(totals=path)

    def write(self, out=None, passage=None, plot=None, totals=None):
        """Writes the files the command line writes for these runs, with the same bytes:
        ``out`` the statistics CSV (--out), ``passage`` the first-passage CSV (--passage-out),
        ``plot`` the picture (.png or .svg, --plot), ``totals`` the totals file (--totals-out).
        "-" writes to standard output. All the regular files appear, whole, or none does."""
        texts = {}
        for name, path in {"out": out, "passage": passage, "plot": plot, "totals": totals}.items():
            if path is None:
                texts[name] = ""
                continue
            try:
                texts[name] = os.fsdecode(os.fspath(path))
            except TypeError:
                raise TypeError(f"{name}: a file name is wanted, not {type(path).__name__}") from None
            if not texts[name]:
                raise ValueError(f"{name}: the file name is empty")
        sys.stdout.flush()
        self._totals.write(texts["out"], texts["passage"], texts["plot"], texts["totals"])

    def __repr__(self):
        sizes = ",".join(f"{c}x{r}" for c, r in self.sizes)
        return (f"orlenda.Study(seed={self.seed}, steps={self.steps}, sizes={sizes}, "
                f"thresholds={self.thresholds}, runs {', '.join(self.run_ranges)})")


def study(runs=100, steps=999, thresholds=4.5, sizes=(135, 135), seed=None, threads=None,
          first_run=0, progress=True, runs_table=False):
    """Makes many runs of the model on every core and returns their exact statistics.

    The same runs, to the bit, and the same tables as ``orlenda-experiment`` with the same
    arguments. The GIL is released while the runs go on; Ctrl-C stops every thread within a
    fraction of a second with KeyboardInterrupt.

    Arguments:
        runs: how many runs, from 1 to 2**28 (--runs).
        steps: steps per run at most (--steps); a run ends earlier at a step whose largest
            magnitude is 0.
        thresholds: the magnitudes past which a cell turns white, all counted in the same
            runs: a number, a list of numbers, or a text as the command line takes it,
            '4.5,5' or the range '2:6:0.5' (--threshold).
        sizes: the lattice's (columns, rows), or a list of such pairs for a sweep, or a text
            such as '64x64,135x135' (--size).
        seed: the seed of the set of runs, 0 to 2**64 - 1; by default from the clock (the
            Study's ``seed`` tells which).
        threads: threads to run on; by default one per core.
        first_run: the number of the first run: runs first_run to first_run + runs - 1 of
            the study, each seeded as in the whole study (--first-run), so that studies made
            in pieces merge.
        progress: show progress (a tqdm bar where tqdm is installed, in a notebook its
            widget; a line on standard error otherwise).
        runs_table: keep every run's rows too (``Study.runs``; memory grows with runs x steps
            x thresholds).

    Raises ValueError for a value out of range, with the command line's wording, and
    TypeError for an argument of the wrong type.
    """
    plan = _plan(runs, steps, thresholds, sizes, seed, threads, first_run)
    shown = _Progress(plan.runs, len(plan.sizes)) if progress else None
    try:
        totals, rows = _orlenda.run_study(plan, shown, bool(runs_table))
    finally:
        if shown is not None:
            shown.close()
    return Study(totals, rows)


def load(path):
    """Reads a totals file (--totals-out, --checkpoint, ``Study.save_totals``) as a Study.
    Raises OSError when it cannot be read, ValueError when it is no totals file of this
    version, or holds no finished run."""
    return merge([path])


def merge(paths):
    """Adds up totals files of one study whose runs do not overlap, as
    ``orlenda-experiment merge`` does, and returns the Study all their runs make."""
    if isinstance(paths, (str, bytes)) or hasattr(paths, "__fspath__"):
        raise TypeError("paths: a list of file names is wanted")
    names = [os.fsdecode(os.fspath(path)) for path in paths]
    if not names:
        raise ValueError("no totals file given")
    return Study(_orlenda.merge(names))
