"""Finite-size scaling of the wrap transition: the crossings of the wrapping probability curves
R_L(f) of a study's lattice sizes, as estimates of the critical white fraction, with errors from
a bootstrap over the runs, and a picture of the curves."""

from __future__ import annotations

import math
import numbers
from fractions import Fraction

import numpy as np

from . import _arguments

_EVENTS = ("wrap", "wrap_rows", "wrap_columns", "wrap_both")


class _Curve:
    """One size's and threshold's white counts at first wrap, and the wrapping probability they
    give on a grid of white fractions: a run is wrapped by f when its white count after its wrap
    step is at most f of the cells; one that never wrapped and ended with fewer cells white is
    undecided, and left out."""

    def __init__(self, cells, counts, grid):
        at = counts[counts.kept == "at"]
        unwrapped = counts[counts.kept == "unwrapped"]
        self.values = np.concatenate([at.white_cells.to_numpy(), unwrapped.white_cells.to_numpy()])
        self.runs = np.concatenate([at.runs.to_numpy(), unwrapped.runs.to_numpy()]).astype(np.int64)
        self.wrapped = np.concatenate([np.ones(len(at), bool), np.zeros(len(unwrapped), bool)])
        # f · cells exactly, for each f as the decimal it reads as: wrapped when at most that,
        # undecided when below it.
        exact = [Fraction(repr(float(f))) * cells for f in grid]
        self.most = np.array([math.floor(x) for x in exact], dtype=np.int64)
        self.fewest = np.array([math.ceil(x) for x in exact], dtype=np.int64)

    def probability(self, runs=None):
        """R on the grid for these runs per value (the study's own by default): NaN where no
        run tells."""
        runs = self.runs if runs is None else runs
        wrapped = np.array([runs[self.wrapped & (self.values <= most)].sum() for most in self.most])
        undecided = np.array([runs[~self.wrapped & (self.values < fewest)].sum()
                              for fewest in self.fewest])
        telling = runs.sum() - undecided
        with np.errstate(invalid="ignore", divide="ignore"):
            return np.where(telling > 0, wrapped / np.maximum(telling, 1), np.nan)

    def resampled(self, generator):
        """The runs per value of a bootstrap sample: as many runs, drawn with replacement."""
        total = int(self.runs.sum())
        return generator.multinomial(total, self.runs / total)


def _crossing(grid, smaller, larger):
    """Where the smaller lattice's curve falls below the larger's: the zero of their difference
    between two grid points, interpolated linearly; of several, the one where the curves are
    nearest one half. None where they do not cross."""
    difference = smaller - larger
    best = None
    for k in range(len(grid) - 1):
        a, b = difference[k], difference[k + 1]
        if not (np.isfinite(a) and np.isfinite(b)) or not (a > 0 >= b or a >= 0 > b):
            continue
        share = a / (a - b) if a != b else 0.0
        where = grid[k] + share * (grid[k + 1] - grid[k])
        level = abs((smaller[k] + larger[k]) / 2 - 0.5)
        if best is None or level < best[1]:
            best = (where, level)
    return None if best is None else best[0]


def _slope(grid, curve, where, window):
    """The curve's slope about `where`: its rise over [where - window, where + window]."""
    low, high = max(where - window, grid[0]), min(where + window, grid[-1])
    if high <= low:
        return math.nan
    return (np.interp(high, grid, curve) - np.interp(low, grid, curve)) / (high - low)


def _inverse_exponent(sides, slopes):
    """1/ν from two sizes' slopes at their crossing: the slope grows as L^(1/ν). (1/ν rather
    than ν: a sample whose slopes come out alike gives 1/ν near 0, not ν without bound.)"""
    (a, b), (sa, sb) = sides, slopes
    if not (sa > 0 and sb > 0):
        return math.nan
    return math.log(sb / sa) / math.log(b / a)


def _estimate(grid, curves, sides, window):
    where = _crossing(grid, *curves)
    if where is None:
        return None
    slopes = [_slope(grid, curve, where, window) for curve in curves]
    return where, _inverse_exponent(sides, slopes)


def _wrap_counts(study):
    """The study's white counts at wrap, or a ValueError naming the argument."""
    try:
        return study.wrap_counts
    except ValueError:
        raise ValueError("study: it keeps no white counts at wrap (they need clusters=True, by "
                         "orlenda 1.6.0 or later)") from None


def wrap_crossings(study, fractions="0.005:1:0.005", event="wrap", resamples=1000, seed=None,
                   window=0.02):
    """Estimates of the critical white fraction from a study of several lattice sizes: per
    threshold, where the wrapping probability curves R_L(f) of each two sizes in turn (by their
    cells) cross, with its standard error from a bootstrap over the runs, and the correlation
    length exponent ν from the curves' slopes there.

    R_L(f) is the fraction of the runs on a lattice of L x L cells (L the square root of the
    cells) whose white cells had wrapped the torus by the time a fraction f of the cells was
    white (``Study.wrapped_by``). Where R_L(f) = F((f - f_c) L^(1/ν)) for one function F, every
    two sizes' curves cross at f_c and the slopes there grow as L^(1/ν); corrections to that
    form move the crossings of small lattices, so compare the pairs' estimates as L grows. The
    white fraction at a wrap is read after the step it happened in, so a step that turns many
    cells white at once makes it late by up to those cells (the passage table's
    ``fraction_before_mean`` and ``fraction_at_mean`` bracket it).

    Parameters
    ----------
    study : Study
        A study with clusters (``clusters=True``) of at least two sizes.
    fractions : str, float or list of float, default "0.005:1:0.005"
        The grid of white fractions the curves are compared on.
    event : {"wrap", "wrap_rows", "wrap_columns", "wrap_both"}, default "wrap"
        Which wrapping: either way, along the rows, along the columns, or both ways.
    resamples : int, default 1000
        Bootstrap samples; each draws every size's runs anew, with replacement.
    seed : int, numpy Generator or None
        The bootstrap's randomness (numpy's ``default_rng(seed)``).
    window : float, default 0.02
        The half-width, in white fraction, over which a curve's slope is taken.

    Returns
    -------
    pandas.DataFrame
        Per threshold and pair of sizes: ``threshold``, ``width_a``, ``height_a``,
        ``width_b``, ``height_b`` (the smaller lattice first), ``fraction`` (the crossing) and
        ``fraction_se`` (the bootstrap's standard deviation over the samples whose curves
        crossed), ``nu`` and ``nu_se`` (from the bootstrap's spread of 1/ν, to first order),
        and ``crossed`` (the share of samples whose curves crossed; NaN estimates where the
        study's own do not).

    Raises
    ------
    TypeError, ValueError
        An argument of the wrong kind or out of range, or a study without clusters or with
        fewer than two sizes.

    Examples
    --------
    >>> import orlenda
    >>> s = orlenda.study(runs=40, steps=200, sizes=[(8, 8), (16, 16)], thresholds=2.5, seed=5,
    ...                   clusters=True, progress=False)
    >>> table = orlenda.wrap_crossings(s, resamples=50, seed=1)
    >>> list(table.columns)
    ['threshold', 'width_a', 'height_a', 'width_b', 'height_b', 'fraction', 'fraction_se', 'nu', 'nu_se', 'crossed']
    >>> bool(0 < table.fraction[0] < 1)
    True
    """
    import pandas as pd

    if event not in _EVENTS:
        raise ValueError(f"event: one of {', '.join(_EVENTS)} is wanted, not {event!r}")
    if isinstance(resamples, bool) or not isinstance(resamples, numbers.Integral):
        raise TypeError(f"resamples: a whole number is wanted, not {type(resamples).__name__}")
    if resamples < 2:
        raise ValueError(f"resamples: at least 2 are wanted, not {resamples}")
    if not (seed is None or isinstance(seed, (np.random.Generator, np.random.SeedSequence))
            or (isinstance(seed, numbers.Integral) and not isinstance(seed, bool))):
        raise TypeError("seed: a whole number, a numpy Generator or SeedSequence, or None is "
                        f"wanted, not {type(seed).__name__}")
    window = _arguments.real("window", window)
    if not window > 0:
        raise ValueError(f"window: a width above 0 is wanted, not {window}")
    sizes = sorted(study.sizes, key=lambda size: (size[0] * size[1], size))
    if len(sizes) < 2:
        raise ValueError("study: at least two lattice sizes are wanted")
    counts = _wrap_counts(study)
    grid = study.wrapped_by(fractions).fraction.unique()
    counts = counts[counts.event == event]
    generator = np.random.default_rng(seed)
    rows = []
    for threshold in study.thresholds:
        mine = counts[(counts.threshold == threshold) | (np.isnan(threshold) & counts.threshold.isna())]
        curves = [_Curve(w * h, mine[(mine.width == w) & (mine.height == h)], grid)
                  for w, h in sizes]
        for a, b in zip(range(len(sizes) - 1), range(1, len(sizes))):
            pair = (curves[a], curves[b])
            sides = tuple(math.sqrt(w * h) for w, h in (sizes[a], sizes[b]))
            estimate = _estimate(grid, [c.probability() for c in pair], sides, window)
            drawn = []
            for _ in range(resamples):
                again = _estimate(grid, [c.probability(c.resampled(generator)) for c in pair],
                                  sides, window)
                if again is not None:
                    drawn.append(again)
            drawn = np.array(drawn).reshape(-1, 2)

            def spread(column):
                values = drawn[:, column]
                values = values[np.isfinite(values)]
                return float(np.std(values, ddof=1)) if len(values) > 1 else math.nan

            # ν = 1/y, its error from y's by the first-order rule.
            inverse = estimate[1] if estimate else math.nan
            rows.append({"threshold": threshold,
                         "width_a": sizes[a][0], "height_a": sizes[a][1],
                         "width_b": sizes[b][0], "height_b": sizes[b][1],
                         "fraction": estimate[0] if estimate else math.nan,
                         "fraction_se": spread(0),
                         "nu": 1 / inverse if inverse else math.nan,
                         "nu_se": spread(1) / inverse ** 2 if inverse else math.nan,
                         "crossed": len(drawn) / resamples})
    return pd.DataFrame(rows, columns=["threshold", "width_a", "height_a", "width_b", "height_b",
                                       "fraction", "fraction_se", "nu", "nu_se", "crossed"])


def plot_wrap_curves(study, threshold=None, fractions="0.005:1:0.005", event="wrap", ax=None):
    """The wrapping probability R_L(f) against the white fraction, one curve per lattice size,
    with a band of one standard error either side (matplotlib).

    Parameters
    ----------
    study : Study
        A study with clusters (``clusters=True``).
    threshold : float or None
        The threshold whose curves are drawn; None for the study's first.
    fractions : str, float or list of float, default "0.005:1:0.005"
        The white fractions the curves are drawn at.
    event : {"wrap", "wrap_rows", "wrap_columns", "wrap_both"}, default "wrap"
    ax : matplotlib Axes or None
        Where to draw; a new figure's where None.

    Returns
    -------
    matplotlib.axes.Axes

    Examples
    --------
    >>> import matplotlib
    >>> matplotlib.use("Agg")
    >>> import orlenda
    >>> s = orlenda.study(runs=10, steps=100, sizes=[(8, 8), (16, 16)], thresholds=2.5, seed=5,
    ...                   clusters=True, progress=False)
    >>> ax = orlenda.plot_wrap_curves(s)
    >>> len(ax.lines)
    2
    """
    import matplotlib.pyplot as plt

    if event not in _EVENTS:
        raise ValueError(f"event: one of {', '.join(_EVENTS)} is wanted, not {event!r}")
    threshold = study.thresholds[0] if threshold is None else _arguments.real("threshold", threshold)
    if threshold not in study.thresholds:
        raise ValueError(f"threshold: {threshold} is not one of the study's")
    _wrap_counts(study)
    table = study.wrapped_by(fractions)
    table = table[(table.threshold == threshold) & (table.event == event)]
    if ax is None:
        ax = plt.figure().add_subplot()
    for (width, height), curve in table.groupby(["width", "height"], sort=False):
        line, = ax.plot(curve.fraction, curve.wrapped_p, label=f"{width} × {height}")
        ax.fill_between(curve.fraction, curve.wrapped_p - curve.wrapped_se,
                        curve.wrapped_p + curve.wrapped_se, color=line.get_color(), alpha=0.2,
                        linewidth=0)
    ax.set_xlabel("white fraction")
    ax.set_ylabel(f"runs wrapped ({event})")
    ax.set_title(f"threshold {threshold:g}")
    ax.legend()
    return ax
