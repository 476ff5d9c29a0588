"""Studies: many runs on every core, their exact totals, tables and files."""

from __future__ import annotations

import html
import os
import sys
import tempfile
import threading

from . import _arguments, _checkpoint, _observed, _pieces, _picture, _progress, _tables
from ._native import _orlenda

OutputError = _orlenda.OutputError


class Study:
    """The exact totals of a study's runs and the tables made from them.

    ``statistics`` and ``passage`` are pandas DataFrames with the columns of the command line's
    CSV tables (``--out``, ``--passage-out``), one row per size, threshold and step (or event),
    real values as float64 (what pandas, matplotlib and scipy compute with; a statistic that is
    not defined is NaN). The exact 80-bit values are one attribute away: ``statistics_exact``
    and ``passage_exact`` hold them as ``decimal.Decimal``, with the CSV's digits (the fewest
    that read back to the same 80-bit value; ``np.longdouble(str(value))`` gives it back).
    ``runs`` holds every run's rows (``--runs-out``) when the study was asked for them.

    What keeps the exact tables exact: selecting, filtering, sorting, merging and grouping rows;
    ``groupby(...).agg(orlenda.exact_mean)`` (or ``exact_sum``) and
    ``pivot_table(..., aggfunc=orlenda.exact_mean)``, which give Fractions; ``orlenda.to_float64``
    rounds any of them once to the float64 tables' values. What does not: pandas' own
    ``mean()``, ``describe()``, ``pivot_table``'s default and ``astype(float)`` give float64,
    ``float(Decimal)`` rounds the digits a second time (it may differ from the float64 table in
    the last bit), and ``sum()`` adds the digits in Python's 28-digit decimal context. Plot from
    the float64 tables (DataFrame.plot draws no Decimal column).

    Each table handed out is the caller's own copy. A Study may be shared between threads.
    """

    def __init__(self, totals, runs=None, observations=None, observed=False):
        self._totals = totals
        self._summary = None
        self._frames = {}
        self._runs_columns = runs
        self._observations = observations
        self._observed = observed
        self._making = threading.Lock()
        if not observed and totals.observations:
            self._take_observations(totals.observations)

    def _take_observations(self, pieces):
        """The observations a totals file carries, where its pieces cover every run."""
        made = [_observed.decode(piece) for piece in pieces]
        for s, ranges in enumerate(self.run_ranges):
            if sum(_observed.run_count(runs[s]) if s < len(runs) else 0
                   for _, runs in made) != _observed.run_count(ranges):
                return  # some runs were not observed: no observations
        self._observations = _tables.joined([table for table, _ in made], self.sizes,
                                            ["run", "size", "step"])
        self._observed = True

    def _table(self, name, exact):
        key = (name, exact)
        with self._making:
            if key not in self._frames:
                if name == "runs":
                    columns = self._runs_columns
                else:
                    if self._summary is None:
                        self._summary = self._totals.summary()
                    columns = self._summary[name]
                self._frames[key] = None if columns is None else _tables.frame(columns, exact)
            made = self._frames[key]
        return None if made is None else made.copy()

    @property
    def statistics(self):
        """Per size, threshold and step: the runs that reached the step, the mean, spread,
        extremes and 5/50/95 % quantiles of the largest magnitude, and the white fraction's
        mean and spread (float64)."""
        return self._table("statistics", False)

    @property
    def statistics_exact(self):
        """``statistics`` with its real values as exact Decimal."""
        return self._table("statistics", True)

    @property
    def passage(self):
        """Per size, threshold and event (first_white, half_white): the runs, how many got
        there and how many never did, and the step's mean, spread and quantiles (float64)."""
        return self._table("passage", False)

    @property
    def passage_exact(self):
        """``passage`` with its real values as exact Decimal."""
        return self._table("passage", True)

    @property
    def runs(self):
        """Every run's steps (float64 reals), or None when the study was not asked for them
        (``runs_table=True``)."""
        return self._table("runs", False)

    @property
    def runs_exact(self):
        """``runs`` with its real values as exact Decimal."""
        return self._table("runs", True)

    @property
    def observations(self):
        """What the study's observer returned (``study(observe=f)``), or None when it had none:
        a DataFrame of ``width``, ``height``, ``run``, ``step`` and a column for each key f
        returned (``value`` where it returned a number), a row per look at which f returned
        something, in order of run, then size, then step, whatever the number of threads (so
        the observations of a study's pieces by ``first_run``, concatenated, are the whole
        study's). Columns of ints are int64, of floats float64 (NaN where a look lacks the
        key), of bools bool; others (Fraction, Decimal, longdouble) keep their values as
        numpy types them."""
        if not self._observed:
            return None
        with self._making:
            if "observations" not in self._frames:
                seen = self._observations
                self._frames["observations"] = (seen if hasattr(seen, "columns") else
                                                _tables.observations(seen))
            made = self._frames["observations"]
        return made.copy()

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

    def _kept_totals(self):
        """The totals as a totals file keeps them: with the observations, where there are."""
        if not self._observed:
            return self._totals
        return self._totals.with_observations(
            [_observed.encode(self.observations, self.run_ranges)])

    def to_bytes(self):
        """The totals file's bytes (what ``save_totals`` writes, the observations with them),
        for ``orlenda.from_bytes``, ``orlenda.merge`` and ``orlenda-experiment merge``."""
        return self._kept_totals().bytes()

    def __reduce__(self):
        # A Study pickles as its totals file's bytes (observations in them) and its runs table.
        return (_restored, (self.to_bytes(), self._runs_columns))

    def save_totals(self, path):
        """Writes the exact totals, as --totals-out does, for ``merge``, ``load`` and
        ``orlenda-experiment merge``. A regular file appears whole or not at all."""
        self.write(totals=path)

    def write(self, out=None, passage=None, plot=None, totals=None):
        """Writes the files the command line writes for these runs, with the same bytes:
        ``out`` the statistics CSV (--out), ``passage`` the first-passage CSV (--passage-out),
        ``plot`` the picture (.png or .svg, --plot), ``totals`` the totals file (--totals-out).
        "-" writes to standard output. All the regular files appear, whole, or none does.
        Raises OutputError (an OSError) naming the file and the reason when one cannot be
        written."""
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
        try:
            totals = self._kept_totals() if texts["totals"] else self._totals
            totals.write(texts["out"], texts["passage"], texts["plot"], texts["totals"])
        except OutputError as failure:
            raise OutputError(_arguments.in_argument_names(str(failure))) from None
        except ValueError as refusal:
            raise ValueError(_arguments.in_argument_names(str(refusal))) from None

    def __repr__(self):
        sizes = ",".join(f"{c}x{r}" for c, r in self.sizes)
        return (f"orlenda.Study(seed={self.seed}, steps={self.steps}, sizes={sizes}, "
                f"thresholds={self.thresholds}, runs {', '.join(self.run_ranges)})")

    def _picture_svg(self):
        """The study's picture (as ``write(plot=...)`` draws it) as SVG text, or None where it
        has none (sizes with different runs)."""
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "study.svg")
            try:
                self._totals.write("", "", path, "")
            except ValueError:
                return None
            with open(path, encoding="utf-8") as picture:
                return picture.read()

    def _repr_html_(self):
        """A short summary and the picture, for Jupyter (the picture's SVG with its lines'
        points to a tenth of its pixels: a sweep's lines would take megabytes at full
        precision)."""
        sizes = ", ".join(f"{c} × {r}" for c, r in self.sizes)
        lines = [f"<b>orlenda.Study</b>: seed {self.seed}, {self.steps} steps",
                 f"sizes {html.escape(sizes)}; thresholds "
                 f"{html.escape(', '.join(str(t) for t in self.thresholds))}",
                 f"runs {html.escape(', '.join(self.run_ranges))}"]
        picture = self._picture_svg()
        figure = "" if picture is None else _picture.compact_svg(picture[picture.find("<svg"):])
        return "<div>" + "<br>".join(lines) + "</div>" + figure


def study(runs=100, steps=999, thresholds=4.5, sizes=(135, 135), seed=None, threads=None,
          first_run=0, progress=True, runs_table=False, observe=None, every=1, executor=None,
          pieces=None, checkpoint=None, resume=None, passage_fractions=None, clusters=False):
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
        sizes: the lattice's (columns, rows) as a tuple, or n for an n x n lattice, or for a
            sweep a list of sizes (each a (columns, rows) pair or n), or a text such as
            '64x64,135x135' (--size). A list of two whole numbers, [64, 128], is refused, as it
            may mean either (64, 128) or [(64, 64), (128, 128)] (except [n, n]: (n, n)).
        seed: the seed of the set of runs, 0 to 2**64 - 1; by default from the clock (the
            Study's ``seed`` tells which).
        threads: threads to run on; by default one per core.
        first_run: the number of the first run: runs first_run to first_run + runs - 1 of
            the study, each seeded as in the whole study (--first-run), so that studies made
            in pieces merge.
        progress: True shows progress where someone watches (a tqdm bar on a terminal or in
            Jupyter, nothing where standard error is a file or a pipe); False or None shows none; a
            function f(runs_done, runs) is called as runs end (runs counted over every size).
            An exception it raises stops the study and comes through to the caller.
        runs_table: keep every run's rows too (``Study.runs``; memory grows with runs x steps
            x thresholds).
        observe: a function f(view) called for every run at its setup (step 0) and after
            every ``every`` steps it makes, with a read-only view of that run's lattice:
            ``run``, ``step``, ``columns``, ``rows``, ``thresholds``, ``states`` (longdouble),
            ``peaks``, ``white(threshold)`` and ``white_counts``, each read as an array of its
            own (the view itself is valid only during the call). f returns a number, a dict of
            numbers keyed by column names (texts; not width, height, run or step, the table's
            own), or None for no row at that look; a number is an int, float or bool (Python's
            or numpy's), a Fraction, a Decimal or a 0-d array, and None as a dict's value is a
            missing one. A 1-D numpy array (alone, or as a dict's value) of the same length at
            every look gives a column per element, its key with _0, _1, ... after it
            (``value_0``, ... alone); a longdouble array's values stay exact. ``Study.observations`` gathers them. The runs step in C++ on every
            core; f runs on the runs' threads with the GIL, one call at a time: never two at
            once, even where f lets go of the GIL (sleeps, I/O, numpy), so f may keep state
            of its own without a lock. An exception in f (or a return value refused) stops the
            study and comes through to the caller.
        every: the steps between two looks of ``observe``, at least 1 (only with ``observe``).
        executor: where to make the runs instead of here: anything with ``submit`` returning
            futures (a ``concurrent.futures`` executor, ``dask.distributed.Client``,
            ``mpi4py.futures.MPIPoolExecutor``). The runs are split into ``pieces`` pieces by
            first run, each a study of its own on a worker (``threads`` there, by default its
            cores), and added up as they come back: the same Study, to its bytes, tables and
            observations, as one process makes. ``observe`` goes to the workers as the
            executor sends functions (Dask with cloudpickle takes lambdas; process pools only
            functions of a module, and say so). Progress counts the pieces' runs as pieces
            finish; Ctrl-C cancels the pieces not yet done; a piece that fails raises its error
            with the piece named. A lost worker's piece: Dask runs it again; a
            ``ProcessPoolExecutor`` raises ``BrokenProcessPool`` for the piece.
        pieces: how many pieces for the executor, 1 to ``runs`` (by default as many as runs, at
            most 16).
        checkpoint: a totals file (a regular file, or a new name) of every run finished so far,
            rewritten whole as the study goes: the runs are made in parts of at most a
            sixteenth of them, the file written after each, so an interrupt (KeyboardInterrupt,
            with a note naming the file) or a crash loses at most the part going on. An
            observed study's checkpoint keeps its observations. ``orlenda-experiment
            --resume`` and ``resume`` go on from it.
        passage_fractions: fractions of the cells (each above 0, at most 1; a number, a list
            or a text '0.1,0.5') whose first-passage times ``Study.passage`` adds as events
            ``white_P``: the step at which that fraction of the cells was first white, per size
            and threshold (--passage-fractions).
        clusters: True follows the white cells' clusters in every run (--clusters): the
            statistics table gains ``cluster_mean`` and ``cluster_sd`` (the largest white
            cluster as a fraction of the cells), the runs table ``largest_cluster`` (its
            cells) and ``wrapped_rows``, ``wrapped_columns`` (whether white has wrapped the
            torus that way by the step), and the passage table the events ``wrap``, ``wrap_rows``, ``wrap_columns``
            and ``wrap_both``: the step at which a white cluster first wrapped the torus (either
            way, along the rows, along the columns, both ways). 12 bytes a cell and threshold,
            and 16 a cell, for each thread's lattice.
        resume: a checkpoint (this one's, or orlenda-experiment's --checkpoint or
            --totals-out) of the same study to go on from: only the runs it lacks are made, and
            the result is the uninterrupted study's, to its bytes (and its observations, where
            the checkpoint has them). The seed is the checkpoint's unless given.

    Raises ValueError for a value out of range, with the command line's wording, and
    TypeError for an argument of the wrong type, each naming the argument.
    """
    if observe is not None and not callable(observe):
        raise TypeError(f"observe: a function f(view) is wanted, not {type(observe).__name__}")
    every = int(_arguments.whole("every", every))
    if not 1 <= every < 2 ** 64:
        raise ValueError(f"every: '{every}' is not a whole number of at least 1")
    if observe is None and every != 1:
        raise ValueError("every: the steps between an observer's looks, given without observe")
    plan = _arguments.plan(runs, steps, thresholds, sizes, seed, threads, first_run,
                           passage_fractions=passage_fractions, clusters=clusters)
    tallies = dict(passage_fractions=passage_fractions, clusters=clusters)
    if checkpoint is not None or resume is not None:
        if executor is not None or runs_table:
            raise ValueError("checkpoint, resume: not with executor or runs_table (the rows of "
                             "runs made before an interrupt are not kept)")
        arguments = dict(runs=runs, steps=steps, thresholds=thresholds, sizes=sizes,
                         threads=threads, observe=observe, every=every, **tallies)
        return _checkpoint.study_kept(arguments, plan, progress, checkpoint, resume,
                                      seed_given=seed is not None)
    if executor is not None:
        arguments = dict(runs=runs, steps=steps, thresholds=thresholds, sizes=sizes,
                         threads=threads, runs_table=runs_table, observe=observe, every=every,
                         **tallies)
        return _pieces.study_in_pieces(executor, min(plan.runs, 16) if pieces is None else pieces,
                                       arguments, plan, progress)
    if pieces is not None:
        raise ValueError("pieces: the pieces of a study made by an executor, given without "
                         "executor")
    shown = _progress.progress_for(progress, plan.runs, len(plan.sizes))
    try:
        totals, rows, seen = _orlenda.run_study(plan, shown, bool(runs_table), observe, every)
    finally:
        if shown is not None:
            shown.close()
    return Study(totals, rows, seen, observed=observe is not None)


def _restored(totals, runs):
    return Study(_orlenda.merge_bytes([("the pickled study", bytes(totals))]), runs)
