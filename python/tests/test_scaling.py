"""Finite-size scaling of the wrap transition: the curves a bootstrap draws are the study's own
wrap table, and the crossing and exponent come out where a synthetic input puts them."""

import math

import numpy as np
import pandas as pd
import pytest

import orlenda
from orlenda import _scaling


@pytest.fixture(scope="module")
def sweep():
    return orlenda.study(runs=30, steps=150, sizes=[(8, 8), (12, 10)], thresholds=[2.5, 3.0],
                         seed=9, clusters=True, progress=False)


def test_the_curves_drawn_from_are_the_wrap_table_s(sweep):
    table = sweep.wrapped_by("0.01:1:0.01")
    counts = sweep.wrap_counts
    for (width, height, threshold, event), curve in table.groupby(
            ["width", "height", "threshold", "event"]):
        mine = counts[(counts.width == width) & (counts.height == height)
                      & (counts.threshold == threshold) & (counts.event == event)]
        drawn = _scaling._Curve(width * height, mine, curve.fraction.to_numpy())
        assert np.array_equal(drawn.probability(), curve.wrapped_p.to_numpy(), equal_nan=True)
    assert table.undecided.sum() > 0 and (table.wrapped_p.between(0, 1, inclusive="neither")).any()


class Synthetic:
    """A study in the shape wrap_crossings reads, whose runs wrapped at white fractions drawn
    to make R_L(f) = Φ((f - 0.6) L^(3/4)) exactly on every grid point: the curves cross at 0.6,
    and ν = 4/3."""

    def __init__(self, sides, runs=200000):
        self.sizes = [(side, side) for side in sides]
        self.thresholds = [2.0]
        rows = []
        for side in sides:
            cells = side * side
            white = np.arange(cells + 1)
            phi = np.array([0.5 * math.erfc(-(w / cells - 0.6) * side ** 0.75 / math.sqrt(2))
                            for w in white])
            # Every run wraps: the last white count takes what the curve leaves.
            phi[-1] = 1.0
            reached = np.rint(phi * runs).astype(np.int64)
            for w, n in zip(white, np.diff(reached, prepend=0)):
                if n > 0:
                    rows.append((side, side, 2.0, "wrap", "at", int(w), int(n)))
        self.wrap_counts = pd.DataFrame(rows, columns=["width", "height", "threshold", "event",
                                                       "kept", "white_cells", "runs"])

    def wrapped_by(self, fractions):
        return pd.DataFrame({"fraction": np.arange(1, 201) / 200})


def test_the_crossing_and_exponent_of_a_known_scaling_form():
    table = orlenda.wrap_crossings(Synthetic([20, 40]), resamples=20, seed=3, window=0.01)
    row = table.iloc[0]
    assert (row.width_a, row.width_b) == (20, 40)
    assert row.fraction == pytest.approx(0.6, abs=1e-12)
    assert row.nu == pytest.approx(4 / 3, rel=0.03)
    # Many runs: a small spread, and every sample's curves cross.
    assert 0 < row.fraction_se < 0.002 and row.crossed == 1.0


def test_arguments_are_refused_by_name(sweep):
    plain = orlenda.study(runs=2, steps=5, sizes=[(4, 4), (5, 5)], seed=1, progress=False)
    for call, error, message in [
            (lambda: orlenda.wrap_crossings(plain), ValueError, "study: it keeps no white counts"),
            (lambda: orlenda.wrap_crossings(sweep, event="wrapped"), ValueError, "event: one of"),
            (lambda: orlenda.wrap_crossings(sweep, resamples=1), ValueError, "resamples: at least 2"),
            (lambda: orlenda.wrap_crossings(sweep, resamples=2.0), TypeError, "resamples: a whole"),
            (lambda: orlenda.wrap_crossings(sweep, window=0), ValueError, "window: a width above 0"),
            (lambda: orlenda.wrap_crossings(sweep, seed="a"), TypeError, "seed: a whole number"),
            (lambda: orlenda.wrap_crossings(sweep, fractions="0.5:0.1:0.1"), ValueError,
             "fractions: '0.5:0.1:0.1' runs backwards"),
            (lambda: orlenda.plot_wrap_curves(sweep, threshold=9), ValueError,
             "threshold: 9.0 is not one of the study's")]:
        with pytest.raises(error, match=message):
            call()
