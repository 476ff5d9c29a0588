"""Studies: many runs on every core, their exact totals, tables and files."""

from __future__ import annotations

import html
import os
import sys
import tempfile
import threading
import warnings

from . import _arguments, _observed, _picture, _run_ranges, _tables
from ._native import _orlenda
from ._observed import Looks

OutputError = _orlenda.OutputError


class Study:
    """The exact totals of a study's runs and the tables made from them.

    Made by ``study``, ``load``, ``merge`` and ``from_bytes``. ``statistics`` and ``passage`` are
    pandas DataFrames with the columns of the command line's CSV tables (``--out``,
    ``--passage-out``), one row per size, threshold and step (or event), real values as float64
    (what pandas, matplotlib and scipy compute with; a statistic that is not defined is NaN). The
    exact 80-bit values are one attribute away: ``statistics_exact`` and ``passage_exact`` hold
    them as ``decimal.Decimal``, with the CSV's digits (the fewest that read back to the same
    80-bit value; ``np.longdouble(str(value))`` gives it back). ``runs`` holds every run's rows
    (``--runs-out``) when the study was asked for them, ``observations`` what an observer returned.

    See Also
    --------
    study, load, merge

    Notes
    -----
    What keeps the exact tables exact: selecting, filtering, sorting, merging and grouping rows;
    ``groupby(...).agg(orlenda.exact_mean)`` (or ``exact_sum``) and
    ``pivot_table(..., aggfunc=orlenda.exact_mean)``, which give Fractions; ``orlenda.to_float64``
    rounds any of them once to the float64 tables' values. What does not: pandas' own ``mean()``,
    ``describe()``, ``pivot_table``'s default and ``astype(float)`` give float64,
    ``float(Decimal)`` rounds the digits a second time (it may differ from the float64 table in the
    last bit), and ``sum()`` adds the digits in Python's 28-digit decimal context. Plot from the
    float64 tables (DataFrame.plot draws no Decimal column).

    A Study is a value: it pickles, and ``to_bytes`` gives its totals file's bytes. Each table
    handed out is the caller's own copy. A Study may be shared between threads.

    Examples
    --------
    >>> import orlenda
    >>> s = orlenda.study(runs=3, steps=10, sizes=8, seed=2, progress=False)
    >>> s.run_ranges
    ['0-2']
    >>> orlenda.from_bytes(s.to_bytes()).statistics.equals(s.statistics)
    True
    """

    def __init__(self, totals, runs=None, observations=None, looks=None):
        self._totals = totals
        self._summary = None
        self._frames = {}
        self._runs_columns = runs
        # The observations (a DataFrame) and what they mean (Looks), or None for none.
        self._observations = observations
        self._looks = looks
        self._making = threading.Lock()
        if looks is None and totals.observations:
            self._take_observations(totals.observations)

    def _take_observations(self, pieces):
        """The observations a totals file carries, where its pieces cover every run; pieces that
        mean different things (another observer or cadence) are refused with ValueError."""
        made = [_observed.decode(piece) for piece in pieces]
        looks = made[0][2]
        for _, _, other in made[1:]:
            if not looks.agrees(other):
                raise ValueError(f"observations: of {other} and of {looks} in one study")
            looks = Looks(*(a if a is not None else b for a, b in zip(looks, other)))
        for s, ranges in enumerate(self.run_ranges):
            observed = sum(_run_ranges.count(runs[s]) if s < len(runs) else 0
                           for _, runs, _ in made)
            if observed != _run_ranges.count(ranges):
                warnings.warn(f"the observations of {looks} cover {observed} of the "
                              f"{_run_ranges.count(ranges)} runs of {self.sizes[s][0]} x "
                              f"{self.sizes[s][1]} (runs merged from a study made without "
                              "them): the study has no observations", stacklevel=3)
                return
        self._observations = _tables.joined_observations([table for table, _, _ in made],
                                                         self.sizes)
        self._looks = looks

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

    def wrapped_by(self, fractions="0.01:1:0.01", exact=False):
        """The fraction of the runs wrapped by the time each of `fractions` of the cells was
        white, as ``--wrap-out`` writes it: per size, threshold, wrap event (``wrap``,
        ``wrap_rows``, ``wrap_columns``, ``wrap_both``) and fraction, the runs that tell
        (``runs``), those wrapped (``wrapped``), those that never wrapped and ended with fewer
        cells white (``undecided``, not in ``runs``), and ``wrapped_p`` with its binomial
        standard error ``wrapped_se``. A run is wrapped by f when its white fraction after the
        step it first wrapped at was at most f: the empirical wrapping probability R(f).

        Parameters
        ----------
        fractions : float, list of float or str, default "0.01:1:0.01"
            Fractions of the cells, each above 0 and at most 1, each counted as its shortest
            decimal; a text such as ``"0.5:0.7:0.005"`` for a range.
        exact : bool, default False
            Real values as exact Decimal instead of float64.

        Returns
        -------
        pandas.DataFrame

        Raises
        ------
        ValueError
            A study made without ``clusters=True`` (or kept by orlenda before 1.6.0), or a
            fraction out of range.

        Examples
        --------
        >>> import orlenda
        >>> s = orlenda.study(runs=4, steps=40, sizes=(16, 16), thresholds=2.5, seed=3,
        ...                   clusters=True)
        >>> curve = s.wrapped_by("0.1:1:0.1")
        >>> list(curve.columns[3:])
        ['event', 'fraction', 'runs', 'wrapped', 'undecided', 'wrapped_p', 'wrapped_se']
        >>> bool((curve.wrapped_p.diff().dropna()[curve.event == "wrap"] >= 0).all())
        True
        """
        text = _arguments.fractions_text(fractions, "fractions")
        return _tables.frame(self._totals.wrap_table(text), bool(exact))

    @property
    def wrap_counts(self):
        """The white counts at which the runs first wrapped, from which ``wrapped_by`` and the
        passage table's white fractions at wrap follow: per size, threshold, wrap event and
        kind (``at``: after the wrap step; ``before``: after the step before; ``unwrapped``:
        after the last step of the runs that never wrapped), how many runs had how many white
        cells (``white_cells``, ``runs``). A bootstrap over the runs draws from these. Where the
        study has clusters (ValueError else)."""
        return _tables.frame(self._totals.wrap_counts(), False)

    @property
    def cluster_sizes(self):
        """The cluster-size distribution n_s (``--cluster-sizes-out``), or None where the study
        counted no clusters by size (``cluster_size_fractions``): per size, threshold,
        cluster-size fraction and bin of sizes ``size_from`` to ``size_to`` (2^b to
        2^(b+1) - 1 cells), the runs that had that fraction of the cells white (``runs``),
        their clusters of those sizes then (``clusters``), and ``n_s``, the clusters of a size
        per cell and run, averaged over the bin's sizes.

        Examples
        --------
        >>> import orlenda
        >>> s = orlenda.study(runs=4, steps=60, sizes=(20, 20), thresholds=2.5, seed=5,
        ...                   clusters=True, cluster_size_fractions=0.3, progress=False)
        >>> n = s.cluster_sizes
        >>> n[["size_from", "size_to", "clusters"]].head(3)
           size_from  size_to  clusters
        0          1        1        30
        1          2        3        15
        2          4        7         8
        """
        return self._cluster_sizes(False)

    @property
    def cluster_sizes_exact(self):
        """``cluster_sizes`` with ``n_s`` as exact Decimal."""
        return self._cluster_sizes(True)

    def _cluster_sizes(self, exact):
        columns = self._totals.cluster_sizes()
        return None if columns is None else _tables.frame(columns, exact)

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
        study's). Each column is typed from every value it holds, so that it is the same however
        the study was split into pieces, merged or resumed: bools are bool (pandas' nullable
        ``boolean`` where a look lacks the key); whole numbers that fit in 64 bits int64
        (nullable ``Int64`` where one is missing: never floats, which would round those past
        2**53); floats, alone or with whole numbers of at most 2**53, float64 (NaN where
        missing, and where no look has a value); longdoubles alone longdouble; anything else
        (whole numbers past 64 bits, Fractions, Decimals, mixtures float64 would round) an
        object column of the values as they came, None where missing."""
        return None if self._observations is None else self._observations.copy()

    @property
    def every(self):
        """The steps between the observer's looks, or None where the study has no observations
        (or they were kept without it)."""
        return None if self._looks is None else self._looks.every

    @property
    def observer(self):
        """The name of the function whose observations the study holds, or None where it has
        none or the function had none (a lambda)."""
        return None if self._looks is None else self._looks.observer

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
        if self._looks is None:
            return self._totals
        return self._totals.with_observations(
            [_observed.encode(self._observations, self.run_ranges, self._looks)])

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

    def write(self, out=None, passage=None, plot=None, totals=None, wrap=None,
              wrap_fractions="0.01:1:0.01", cluster_sizes=None):
        """Writes the files the command line writes for these runs, with the same bytes.

        All the regular files appear, whole, or none does.

        Parameters
        ----------
        out : str, os.PathLike or None
            The statistics CSV (``--out``); ``"-"`` for standard output.
        passage : str, os.PathLike or None
            The first-passage CSV (``--passage-out``).
        plot : str, os.PathLike or None
            The picture, PNG or SVG by the name's extension (``--plot``).
        totals : str, os.PathLike or None
            The totals file (``--totals-out``), for ``load``, ``merge`` and ``orlenda-experiment
            merge``.
        wrap : str, os.PathLike or None
            The wrap table (``--wrap-out``), as ``wrapped_by`` gives it; of a study with
            clusters.
        wrap_fractions : float, list of float or str, default "0.01:1:0.01"
            The wrap table's fractions of the cells (``--wrap-fractions``).
        cluster_sizes : str, os.PathLike or None
            The cluster-size table (``--cluster-sizes-out``), as ``cluster_sizes`` gives it.

        Raises
        ------
        OutputError
            A file that cannot be written (an OSError naming the argument, the file and the reason).
        ValueError
            An empty name, a picture's name of another extension, tables asked of sizes that cover
            different runs, or a wrap table of a study without clusters.
        """
        texts = {}
        for name, path in {"out": out, "passage": passage, "plot": plot, "totals": totals,
                           "wrap": wrap, "cluster_sizes": cluster_sizes}.items():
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
        totals = self._kept_totals() if texts["totals"] else self._totals
        fractions = _arguments.fractions_text(wrap_fractions, "wrap_fractions")
        totals.write(texts["out"], texts["passage"], texts["wrap"], texts["cluster_sizes"],
                     texts["plot"], texts["totals"], fractions)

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
                self._totals.write("", "", "", "", path, "", "0.01")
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


def _restored(totals, runs):
    return Study(_orlenda.merge_bytes([("the pickled study", bytes(totals))]), runs)
