"""Observables of one's own: any run of a study by hand, an observer over a study's runs on every
core, clusters and correlations on the torus, a lattice as a Python value, series as a table,
numpy's seeds and Jupyter's pictures."""

import copy
import decimal
import fractions
import io
import os
import pickle
import signal
import subprocess
import threading
import time
from collections import deque

import numpy as np
import pandas as pd
import pytest

import orlenda

SEED = 2718


def runs_out(experiment, *arguments):
    text = subprocess.run([experiment, "--quiet", "--out", "/dev/null", "--runs-out", "-",
                           *arguments], check=True, capture_output=True).stdout.decode()
    return pd.read_csv(io.StringIO(text), comment="#", dtype=str)


@pytest.mark.parametrize("kernel", ["x87", "avx512", "avx2"])
def test_a_lattice_of_run_k_is_run_k_of_a_study(experiment, kernel, monkeypatch):
    monkeypatch.setenv("ORLENDA_KERNEL", kernel)
    table = runs_out(experiment, "--seed", str(SEED), "--runs", "2", "--first-run", "4",
                     "--steps", "40", "--size", "11x6", "--threshold", "3")
    for run in (4, 5):
        lattice = orlenda.Lattice(11, 6, seed=SEED, thresholds=3, run=run)
        rows = table[table.run == str(run)]
        series = lattice.run(40)
        assert lattice.run_number == run
        assert series.largest_magnitude.tolist() == [float(np.longdouble(v))
                                                     for v in rows.largest_magnitude]
        assert series.white_cells.tolist() == [int(v) for v in rows.white_cells]
    # Run 0 is the lattice of the seed alone; another run is another lattice.
    assert np.array_equal(orlenda.Lattice(11, 6, seed=SEED, run=0).step(5),
                          orlenda.Lattice(11, 6, seed=SEED).step(5))
    assert not np.array_equal(orlenda.Lattice(11, 6, seed=SEED, run=1).states,
                              orlenda.Lattice(11, 6, seed=SEED).states)
    with pytest.raises(ValueError, match="^run: "):
        orlenda.Lattice(11, 6, seed=SEED, run=2 ** 28)


def measures(view):
    states = view.states
    return {"mean": float(np.mean(states.astype(np.float64))),
            "largest": float(np.max(np.abs(states))),
            "white": int(view.white_counts[0]),
            "clusters": len(orlenda.clusters(view.white(3.0))[1])}


def test_an_observed_study_sees_each_run_as_stepped_by_hand():
    options = dict(runs=6, steps=23, thresholds=3.0, sizes=[(9, 7), (4, 5)], seed=SEED,
                   progress=False, observe=measures, every=5)
    one = orlenda.study(threads=1, **options).observations
    two = orlenda.study(threads=2, **options).observations
    pd.testing.assert_frame_equal(one, two)
    assert list(one.columns) == ["width", "height", "run", "step", "mean", "largest", "white",
                                 "clusters"]
    assert one.dtypes["run"] == np.int64
    expected = []  # in order of run, then size, then step
    for run in range(6):
        for columns, rows in [(9, 7), (4, 5)]:
            lattice = orlenda.Lattice(columns, rows, seed=SEED, thresholds=3.0, run=run)
            for step in range(0, 24, 5):
                made = lattice.step(step - lattice.step_count)
                if len(made) and made[-1] == 0:
                    break
                expected.append({"width": columns, "height": rows, "run": run, "step": step,
                                 **measures(lattice)})
    assert one.to_dict("records") == expected
    # The setup is looked at, and a number comes as the column "value".
    numbers = orlenda.study(runs=2, steps=3, sizes=(5, 5), seed=SEED, progress=False,
                            observe=lambda view: view.step * 10, every=1).observations
    assert numbers.value.tolist() == [0, 10, 20, 30] * 2
    assert orlenda.study(runs=2, steps=3, sizes=(5, 5), progress=False).observations is None


def test_pieces_of_an_observed_sweep_add_up_to_the_whole():
    options = dict(steps=12, sizes=[(6, 6), (5, 7)], seed=SEED, progress=False, every=4,
                   observe=lambda view: {"sum": float(view.states.sum())})
    whole = orlenda.study(runs=5, **options).observations
    pieces = pd.concat([orlenda.study(runs=2, **options).observations,
                        orlenda.study(runs=3, first_run=2, **options).observations],
                       ignore_index=True)
    pd.testing.assert_frame_equal(whole, pieces)
    assert whole.width.tolist()[:4] == [6, 6, 6, 6] and whole.width.tolist()[4:8] == [5] * 4


def test_an_observer_that_fails_stops_the_study():
    class Mine(Exception):
        pass

    def failing(view):
        if view.run == 3 and view.step == 10:
            raise Mine("run 3")
        return 1.0

    started = time.monotonic()
    with pytest.raises(Mine, match="run 3"):
        orlenda.study(runs=40, steps=2000, sizes=(20, 20), threads=2, progress=False,
                      observe=failing, every=10)
    assert time.monotonic() - started < 20
    with pytest.raises(TypeError, match="^observe: the observer returned str for 'value'"):
        orlenda.study(runs=1, steps=2, sizes=(3, 3), progress=False, observe=lambda view: "x")
    with pytest.raises(TypeError, match="^observe: a function"):
        orlenda.study(runs=1, steps=2, progress=False, observe=3)
    with pytest.raises(ValueError, match="^every: '0'"):
        orlenda.study(runs=1, steps=2, progress=False, observe=len, every=0)
    # A view kept past its call says so.
    kept = []
    orlenda.study(runs=1, steps=1, sizes=(3, 3), progress=False,
                  observe=lambda view: kept.append(view) or 0)
    with pytest.raises(RuntimeError, match="is over"):
        kept[0].states


def test_ctrl_c_inside_the_observer_stops_the_study():
    def interrupting(view):
        if view.run == 2 and view.step == 0:
            os.kill(os.getpid(), signal.SIGINT)
        return 0

    started = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        orlenda.study(runs=200, steps=5000, sizes=(30, 30), threads=2, progress=False,
                      observe=interrupting, every=100)
    assert time.monotonic() - started < 20


def labelled(mask):
    """Clusters by a plain breadth-first search on the torus, numbered in scan order."""
    rows, columns = mask.shape
    labels = np.zeros(mask.shape, dtype=np.int64)
    sizes = []
    for r in range(rows):
        for c in range(columns):
            if not mask[r, c] or labels[r, c]:
                continue
            sizes.append(0)
            labels[r, c] = len(sizes)
            queue = deque([(r, c)])
            while queue:
                y, x = queue.popleft()
                sizes[-1] += 1
                for dy, dx in ((0, 1), (0, -1), (1, 0), (-1, 0)):
                    ny, nx = (y + dy) % rows, (x + dx) % columns
                    if mask[ny, nx] and not labels[ny, nx]:
                        labels[ny, nx] = len(sizes)
                        queue.append((ny, nx))
    return labels, np.array(sizes, dtype=np.int64)


@pytest.mark.parametrize("mask, sizes", [
    ("1001/0000/0000", [2]),            # across the left and right edges
    ("0100/0000/0100", [2]),            # across the top and bottom edges
    ("1000/0000/0001", [1, 1]),         # corners touch only diagonally: apart
    ("1001/0000/1001", [4]),            # the four corners, across both edges
    ("111/111", [6]),                   # full
    ("000/000", []),                    # empty
    ("1", [1]),                         # one cell, its own neighbour
    ("0110/1001/0110", [4, 2]),         # top and bottom joined; left and right joined
])
def test_clusters_join_across_the_edges(mask, sizes):
    array = np.array([[c == "1" for c in row] for row in mask.split("/")])
    labels, found = orlenda.clusters(array)
    assert found.tolist() == sizes and found.dtype == np.int64
    assert np.array_equal(labels, labelled(array)[0])


def test_clusters_and_correlation_against_numpy():
    random = np.random.default_rng(5)
    for shape in [(1, 7), (6, 1), (13, 17), (40, 33)]:
        mask = random.random(shape) < 0.45
        labels, sizes = orlenda.clusters(mask)
        expected_labels, expected_sizes = labelled(mask)
        assert np.array_equal(labels, expected_labels) and np.array_equal(sizes, expected_sizes)
        states = random.normal(size=shape).astype(np.longdouble)
        centred = states - states.mean()
        variance = (centred * centred).mean()
        most = min(shape) // 2
        expected = [((centred * np.roll(centred, -d, axis=1)).mean() +
                     (centred * np.roll(centred, -d, axis=0)).mean()) / 2 / variance
                    for d in range(most + 1)]
        found = orlenda.correlation(states)
        assert found.dtype == np.longdouble and found[0] == 1
        assert np.allclose(found.astype(np.float64), np.array(expected, dtype=np.float64),
                           rtol=1e-15, atol=1e-15)
    assert np.isnan(orlenda.correlation(np.ones((3, 3)), 1)).all()
    with pytest.raises(ValueError, match="^mask: "):
        orlenda.clusters(np.zeros(5, dtype=bool))
    with pytest.raises(ValueError, match="^mask: "):
        orlenda.clusters(np.full((2, 2), 0.5))
    with pytest.raises(ValueError, match="^max_distance: "):
        orlenda.correlation(np.ones((3, 3)), 4)
    # Refusals that say what is wrong; states of any finite scale.
    with pytest.raises(TypeError, match="^mask: a 2-D array of True/False \\(or 0/1\\) is wanted, "
                                        "not of complex128"):
        orlenda.clusters(np.ones((2, 2), dtype=complex))
    with pytest.raises(ValueError, match="^mask: a 2-D array of rows x columns, with at least one "
                                         "cell, is wanted, not shape \\(0, 0\\)"):
        orlenda.clusters(np.zeros((0, 0), dtype=bool))
    with pytest.raises(TypeError, match="^states: a 2-D array of real numbers is wanted"):
        orlenda.correlation(np.ones((3, 3), dtype=bool))
    states = random.normal(size=(9, 8)).astype(np.longdouble)
    assert np.array_equal(orlenda.correlation(np.ldexp(states, 16000)), orlenda.correlation(states))
    assert np.allclose(orlenda.correlation(states * np.longdouble("1e2500")).astype(float),
                       orlenda.correlation(states).astype(float), rtol=1e-15, atol=1e-15)


def frame(lattice):
    """The states and peaks to the last of their 80 bits, and the white counts."""
    def bits(array):
        return array.view(np.uint8).reshape(-1, 16)[:, :10].tobytes()
    return bits(lattice.states), bits(lattice.peaks), lattice.white_counts.tolist()


@pytest.mark.parametrize("kernel", ["x87", "avx512", "avx2"])
def test_a_copy_goes_on_as_the_original(kernel, monkeypatch):
    monkeypatch.setenv("ORLENDA_KERNEL", kernel)
    lattice = orlenda.Lattice(10, 9, seed=SEED, thresholds=[2.5, -1, 3.5], run=7)
    lattice.step(37)
    copies = [copy.copy(lattice), copy.deepcopy(lattice), pickle.loads(pickle.dumps(lattice))]
    going_on = lattice.step(50)
    for made in copies:
        assert made.step_count == 37 and made.run_number == 7 and made.kernel == lattice.kernel
        assert np.array_equal(made.step(50), going_on)
        assert frame(made) == frame(lattice)


def test_states_set_go_on_by_the_models_rule():
    random = np.random.default_rng(3)
    lattice = orlenda.Lattice(7, 5, seed=SEED, thresholds=1.5)
    lattice.step(4)
    peaks, counts = lattice.peaks, lattice.white_counts
    cases = {
        # On the 2**-64 grid and within 2**29: the kernel chosen goes on.
        "grid": np.round(random.normal(size=(5, 7)) * 2 ** 40).astype(np.longdouble) / 2 ** 40,
        # Off that grid and beyond it: the x87 kernel.
        "tiny": random.normal(size=(5, 7)).astype(np.longdouble) * np.longdouble(1e-30),
        "large": random.normal(size=(5, 7)).astype(np.longdouble) * np.longdouble(1e200),
    }
    for name, states in cases.items():
        made = copy.deepcopy(lattice)
        made.states = states
        assert np.array_equal(made.states, states), name
        assert np.array_equal(made.peaks, peaks) and made.white_counts.tolist() == counts.tolist()
        if name != "grid":
            assert made.kernel == "x87", name
        made.step(1)
        # Each new state is +1 or -1 plus the fifth of (((own + left) + right) + lower) + upper,
        # each sum rounded to 80 bits, as numpy's longdouble adds them.
        total = states + np.roll(states, 1, axis=1)
        total = total + np.roll(states, -1, axis=1)
        total = total + np.roll(states, -1, axis=0)
        total = total + np.roll(states, 1, axis=0)
        fifth = total / np.longdouble(5)
        new = made.states
        assert np.all((new == fifth + 1) | (new == fifth - 1)), name
    with pytest.raises(ValueError, match=r"^states: an array of shape \(5, 7\)"):
        lattice.states = np.zeros((7, 5))
    with pytest.raises(ValueError, match="^states: every state must be a finite number"):
        lattice.states = np.full((5, 7), np.inf)
    with pytest.raises(ValueError, match="^states: a state of .* is beyond what a lattice holds"):
        lattice.states = np.full((5, 7), np.longdouble("1e400"))
    assert lattice.step_count == 4 and np.array_equal(lattice.peaks, peaks)


def test_run_gives_the_series_as_a_table():
    lattice = orlenda.Lattice(8, 8, seed=SEED, thresholds=[2.0, 3.0])
    by_hand = copy.deepcopy(lattice)
    table = lattice.run(30)
    assert list(table.columns) == ["step", "largest_magnitude", "white_cells_0", "white_cells_1"]
    assert table.step.tolist() == list(range(1, 31)) and table.attrs["thresholds"] == [2.0, 3.0]
    for row in table.itertuples():
        largest = by_hand.step(1)
        assert row.largest_magnitude == float(abs(largest[0]))
        assert [row.white_cells_0, row.white_cells_1] == by_hand.white_counts.tolist()
    assert lattice.run(5).step.tolist() == [31, 32, 33, 34, 35]


def test_seeds_as_numpy_gives_them():
    sequence = np.random.SeedSequence(99)
    word = int(np.random.SeedSequence(99).generate_state(1, np.uint64)[0])
    assert orlenda.Lattice(4, 4, seed=sequence).seed == word
    generator = np.random.default_rng(5)
    draw = int(np.random.default_rng(5).integers(2 ** 64, dtype=np.uint64))
    assert orlenda.Lattice(4, 4, seed=generator).seed == draw
    assert orlenda.study(runs=1, steps=2, sizes=(3, 3), progress=False,
                         seed=np.random.SeedSequence(99)).seed == word
    with pytest.raises(TypeError, match="^seed: a whole number, a numpy SeedSequence"):
        orlenda.Lattice(4, 4, seed=1.5)


def test_pictures_for_jupyter():
    lattice = orlenda.Lattice(20, 10, seed=SEED, thresholds=2.5)
    lattice.step(30)
    png = lattice._repr_png_()
    assert png.startswith(b"\x89PNG\r\n\x1a\n")
    study = orlenda.study(runs=3, steps=10, sizes=(6, 6), progress=False)
    page = study._repr_html_()
    assert "orlenda.Study" in page and "<svg" in page and page.endswith("</svg>\n")
    # A sweep's picture at a tenth of a pixel: a few hundred kB at most.
    sweep = orlenda.study(runs=3, steps=999, sizes=[(6, 6), (7, 7), (8, 8)],
                          thresholds="2:6:0.5", progress=False)
    assert len(sweep._repr_html_()) < 400_000


def test_an_observer_sees_its_steps_where_the_lattice_steps_in_blocks():
    # 512 x 512 cells step in blocks of up to 8 steps; each block ends where the observer looks.
    seen = orlenda.study(runs=2, steps=20, sizes=(512, 512), seed=1, progress=False,
                         observe=lambda view: view.step, every=10).observations
    assert seen.value.tolist() == [0, 10, 20] * 2


# What an observer returns, and the column it makes (name, dtype, first value) or its refusal.
@pytest.mark.parametrize("returned, made", [
    (2.5, ("value", np.float64, 2.5)),
    (7, ("value", np.int64, 7)),
    (True, ("value", np.bool_, True)),
    (np.array(2.5), ("value", np.float64, 2.5)),
    (np.int32(3), ("value", np.int64, 3)),
    (np.bool_(False), ("value", np.bool_, False)),
    (2 ** 70, ("value", object, 2 ** 70)),
    (decimal.Decimal("0.1"), ("value", object, decimal.Decimal("0.1"))),
    (fractions.Fraction(1, 3), ("value", object, fractions.Fraction(1, 3))),
    (np.longdouble(1) / 3, ("value", np.longdouble, np.longdouble(1) / 3)),
    ({"a": 1, "b": None}, ("b", np.float64, float("nan"))),
    (None, None),
    ({"step": 99.0}, (ValueError, "^observe: the observer returned the key 'step', a column the "
                                  "table has of its own \\(width, height, run, step\\)")),
    ({1: 2.0}, (TypeError, "^observe: the observer returned the key 1 \\(int\\); keys name")),
    (1 + 2j, (TypeError, "^observe: the observer returned complex for 'value'")),
    (np.array([1.0, 2.0]), ("value_1", np.float64, 2.0)),
    ({"c": np.arange(1, 4, dtype=np.longdouble) / 3}, ("c_1", np.longdouble,
                                                        np.longdouble(2) / 3)),
    (np.zeros((2, 2)), (TypeError, "^observe: the observer returned ndarray for 'value'")),
    ({"c": np.array([])}, (ValueError, "^observe: the observer returned an empty array for 'c'")),
    ({"c": np.ones(2), "c_0": 1.0}, (ValueError, "^observe: the observer returned the column "
                                                 "'c_0' twice at one look")),
    ({"a": "x"}, (TypeError, "^observe: the observer returned str for 'a'")),
])
def test_what_an_observer_returns_becomes_a_column_or_is_refused(returned, made):
    options = dict(runs=2, steps=4, sizes=(5, 5), seed=SEED, progress=False, every=2,
                   observe=lambda view: returned)
    if made and isinstance(made[0], type) and issubclass(made[0], Exception):
        with pytest.raises(made[0], match=made[1]):
            orlenda.study(**options)
        return
    table = orlenda.study(**options).observations
    if made is None:  # nothing seen: no rows, the table's own columns
        assert list(table.columns) == ["width", "height", "run", "step"] and table.empty
        return
    name, dtype, first = made
    assert list(table.columns[:4]) == ["width", "height", "run", "step"]
    assert table.step.tolist() == [0, 2, 4] * 2 and table.width.tolist() == [5] * 6
    assert table[name].dtype == dtype and len(table) == 6
    seen = table[name].iloc[0]
    assert seen == first or (first != first and seen != seen)


def test_an_observer_s_arrays_keep_their_length():
    with pytest.raises(ValueError, match="^observe: the observer returned 2 values for 'value', "
                                         "and 1 at an earlier look"):
        orlenda.study(runs=1, steps=4, sizes=(5, 5), progress=False, every=2,
                      observe=lambda view: np.ones(1 + (view.step > 0)))


def test_an_observer_s_keys_may_come_and_go_and_its_calls_never_overlap():
    inside, most = [0], [0]
    lock = threading.Lock()

    def slow(view):
        with lock:
            inside[0] += 1
            most[0] = max(most[0], inside[0])
        time.sleep(0.002)  # lets go of the GIL: another thread's call could start here
        with lock:
            inside[0] -= 1
        return {"a": 1.5} if view.step == 0 else {"b": view.step}

    table = orlenda.study(runs=6, steps=6, sizes=(5, 5), seed=SEED, threads=2, progress=False,
                          observe=slow, every=3).observations
    assert most[0] == 1
    assert table.a.iloc[0] == 1.5 and table.a.iloc[1:3].isna().all()
    assert table.dtypes["a"] == np.float64 and table.dtypes["b"] == "Int64"
    assert table.b.isna().iloc[0] and table.b.iloc[1] == 3
