"""The Python module against the command line: the same runs to the bit, the same tables and
files, the command line's refusals, and Ctrl-C honoured at once."""

import decimal
import fractions
import io
import os
import signal
import subprocess
import threading
import time

import numpy as np
import pandas as pd
import pytest

import orlenda


def cli(experiment, *arguments):
    return subprocess.run([experiment, "--quiet", *arguments], check=True,
                          capture_output=True).stdout.decode()


def csv_table(text):
    """A table of the command line, every value read exactly: reals as longdouble."""
    table = pd.read_csv(io.StringIO(text), comment="#", dtype=str, keep_default_na=False)
    return table


def exactly(values):
    return np.array([np.longdouble(v) if v != "" else np.longdouble("nan") for v in values],
                    dtype=np.longdouble)


def longdoubles(decimals):
    return np.array([np.longdouble(str(value)) for value in decimals], dtype=np.longdouble)


def same(a, b):
    a, b = np.asarray(a), np.asarray(b)
    return a.shape == b.shape and bool(np.all((a == b) | (np.isnan(a) & np.isnan(b))))


@pytest.mark.parametrize("kernel", ["x87", "avx512", "avx2"])
def test_a_lattice_from_a_seed_is_run_0_of_a_study_step_for_step(experiment, kernel, monkeypatch):
    # Rows of 7 and 9 cells, so the vector kernel's rows end mid-vector.
    monkeypatch.setenv("ORLENDA_KERNEL", kernel)
    columns, rows, seed, steps = 9, 7, 424242, 60
    lattice = orlenda.Lattice(columns, rows, seed=seed, thresholds=[3.5, 4.25])
    # The kernel asked for, where this processor runs it, as the command line takes it.
    version = subprocess.run([experiment, "--version"], capture_output=True, check=True,
                             env={**os.environ, "ORLENDA_KERNEL": kernel}).stdout.decode()
    assert f"kernel: {lattice.kernel}\n" in version
    largest = lattice.step(steps)
    counts = [lattice.white_counts.copy()]
    runs = csv_table(cli(experiment, "--runs", "1", "--steps", str(steps), "--seed", str(seed),
                         "--size", f"{columns}x{rows}", "--threshold", "3.5,4.25",
                         "--runs-out", "-", "--out", "/dev/null"))
    first = runs[runs.threshold == "3.5"]
    assert same(np.abs(largest), exactly(first.largest_magnitude))
    assert lattice.step_count == steps
    second = runs[runs.threshold == "4.25"]
    assert counts[0].tolist() == [int(first.white_cells.iloc[-1]),
                                  int(second.white_cells.iloc[-1])]


def test_every_state_follows_the_rule_in_extended_arithmetic():
    lattice = orlenda.Lattice(11, 6, seed=99, thresholds=2.5)
    before = lattice.states
    assert before.dtype == np.longdouble and before.shape == (6, 11)
    assert set(np.unique(before).tolist()) <= {-1.0, 1.0}
    for _ in range(40):
        largest = lattice.step()[0]
        after = lattice.states
        # own + left + right + lower + upper, in that order, each sum rounded to 64 bits.
        total = (before + np.roll(before, 1, axis=1) + np.roll(before, -1, axis=1)
                 + np.roll(before, -1, axis=0) + np.roll(before, 1, axis=0))
        fifth = total / np.longdouble(5)
        assert np.all((after == fifth + 1) | (after == fifth - 1))
        assert largest == after.flat[np.argmax(np.abs(after))]
        before = after
    peaks = lattice.peaks
    assert np.all(peaks >= np.abs(before))
    assert same(lattice.white(), peaks > np.longdouble(2.5))
    assert lattice.white_counts.tolist() == [int(lattice.white().sum())]
    lattice.setup()
    assert lattice.step_count == 0 and not lattice.white().any()


def test_a_kernel_gives_the_other_kernels_states():
    # The 80 bits of each value, without the padding that fills a longdouble's 16 bytes.
    script = ("import orlenda, hashlib, numpy as np; l = orlenda.Lattice(37, 5, seed=5, "
              "thresholds=4); l.step(300); bits = lambda a: a.view(np.uint8).reshape(-1, 16)"
              "[:, :10].tobytes(); print(hashlib.sha256(bits(l.states) + bits(l.peaks))"
              ".hexdigest(), l.kernel)")
    seen = {}
    for kernel in ("x87", "avx512", "avx2"):
        out = subprocess.run([os.sys.executable, "-c", script], check=True, capture_output=True,
                             env={**os.environ, "ORLENDA_KERNEL": kernel}).stdout.decode().split()
        seen[out[1]] = out[0]
    assert len(set(seen.values())) == 1, seen


SWEEP = dict(runs=12, steps=40, thresholds="2.5:3.5:0.5", sizes=[(6, 5), (9, 4)], seed=77,
             threads=2)
SWEEP_OPTIONS = ["--runs", "12", "--steps", "40", "--threshold", "2.5:3.5:0.5",
                 "--size", "6x5,9x4", "--seed", "77", "--threads", "2"]


@pytest.fixture(scope="module")
def sweep():
    return orlenda.study(**SWEEP, progress=False, runs_table=True)


# The sweep with every percolation tally: passage fractions, clusters and the wrap table.
TALLIED = dict(SWEEP, steps=80, passage_fractions="0.1:0.3:0.1", clusters=True,
               cluster_size_fractions=[0.2, 0.5])
TALLIED_OPTIONS = SWEEP_OPTIONS[:2] + ["--steps", "80"] + SWEEP_OPTIONS[4:] + [
    "--passage-fractions", "0.1:0.3:0.1", "--clusters", "--wrap-fractions", "0.05:1:0.05",
    "--cluster-size-fractions", "0.2,0.5"]


@pytest.mark.parametrize("tallied", [False, True])
def test_a_study_s_tables_are_the_command_line_s(experiment, sweep, tallied, tmp_path):
    if tallied:
        sweep = orlenda.study(**TALLIED, progress=False, runs_table=True)
        options = TALLIED_OPTIONS + ["--wrap-out", str(tmp_path / "w.csv"),
                                     "--cluster-sizes-out", str(tmp_path / "n.csv")]
    else:
        options = SWEEP_OPTIONS
    cli(experiment, *options, "--out", str(tmp_path / "s.csv"),
        "--passage-out", str(tmp_path / "p.csv"), "--runs-out", str(tmp_path / "r.csv"),
        "--plot", str(tmp_path / "f.svg"), "--totals-out", str(tmp_path / "t.bin"))
    tables = [(sweep.statistics, sweep.statistics_exact, "s.csv"),
              (sweep.passage, sweep.passage_exact, "p.csv"),
              (sweep.runs, sweep.runs_exact, "r.csv")]
    if tallied:
        tables.append((sweep.wrapped_by("0.05:1:0.05"), sweep.wrapped_by("0.05:1:0.05", exact=True),
                       "w.csv"))
        tables.append((sweep.cluster_sizes, sweep.cluster_sizes_exact, "n.csv"))
    for frame, exact, name in tables:
        table = csv_table((tmp_path / name).read_text())
        assert list(frame.columns) == list(table.columns)
        assert len(frame) == len(table)
        for column in table.columns:
            if frame[column].dtype == np.float64 and column not in ("threshold", "fraction"):
                # Exact: Decimals that read back to the CSV's 80-bit values.
                assert same(longdoubles(exact[column]), exactly(table[column])), (name, column)
                assert same(frame[column], exactly(table[column]).astype(np.float64))
            elif exact[column].dtype == object:
                assert frame[column].tolist() == table[column].tolist()
            elif frame[column].dtype == bool:  # written 1 or 0
                assert same(frame[column], table[column].astype(np.int64) == 1), column
            else:
                assert same(frame[column], table[column].astype(frame[column].dtype)), column
    sweep.write(out=tmp_path / "s2.csv", passage=str(tmp_path / "p2.csv"),
                plot=tmp_path / "f2.svg", totals=tmp_path / "t2.bin",
                wrap=tmp_path / "w2.csv" if tallied else None, wrap_fractions="0.05:1:0.05",
                cluster_sizes=tmp_path / "n2.csv" if tallied else None)
    for mine, theirs in [("s2.csv", "s.csv"), ("p2.csv", "p.csv"), ("f2.svg", "f.svg"),
                         ("t2.bin", "t.bin")] + (
                             [("w2.csv", "w.csv"), ("n2.csv", "n.csv")] if tallied else []):
        assert (tmp_path / mine).read_bytes() == (tmp_path / theirs).read_bytes(), mine
    if tallied:
        # The counts the curve comes from: as many runs at each wrap as the passage table says
        # wrapped, and with those that did not, all of them.
        counts = sweep.wrap_counts.groupby(["width", "height", "threshold", "event", "kept"]).runs.sum()
        for row in sweep.passage[sweep.passage.event.str.startswith("wrap")].itertuples():
            at = counts.get((row.width, row.height, row.threshold, row.event, "at"), 0)
            unwrapped = counts.get((row.width, row.height, row.threshold, row.event, "unwrapped"), 0)
            assert (at, at + unwrapped) == (row.reached, row.runs)
        assert sweep.wrap_counts.runs.sum() > 0
        return
    with pytest.raises(ValueError, match="wrapped_by: the study keeps no white counts at wrap"):
        sweep.wrapped_by()
    with pytest.raises(ValueError, match="wrap: the study keeps no white counts at wrap"):
        sweep.write(wrap=tmp_path / "w.csv")
    with pytest.raises(ValueError, match="cluster_sizes: the study counts no clusters by size"):
        sweep.write(cluster_sizes=tmp_path / "n.csv")
    assert not (tmp_path / "w.csv").exists() and not (tmp_path / "n.csv").exists()
    assert sweep.cluster_sizes is None
    assert sweep.seed == 77 and sweep.run_ranges == ["0-11", "0-11"]
    assert sweep.sizes == [(6, 5), (9, 4)] and sweep.thresholds == [2.5, 3.0, 3.5]


def test_studies_in_pieces_merge_into_the_whole(sweep, tmp_path):
    pieces = []
    for first, runs in [(0, 5), (5, 7)]:
        part = orlenda.study(**{**SWEEP, "runs": runs}, first_run=first, progress=False)
        pieces.append(tmp_path / f"part{first}.bin")
        part.save_totals(pieces[-1])
    whole = orlenda.merge(pieces)
    assert whole.run_ranges == ["0-11", "0-11"]
    assert whole.statistics_exact.max_mean.equals(sweep.statistics_exact.max_mean)
    assert whole.passage.equals(sweep.passage)
    assert orlenda.load(pieces[0]).run_ranges == ["0-4", "0-4"]
    with pytest.raises(ValueError, match="overlap"):
        orlenda.merge([pieces[0], pieces[0]])
    (tmp_path / "junk.bin").write_bytes(b"not totals")
    with pytest.raises(ValueError, match="'.*junk.bin' is not a totals file"):
        orlenda.load(tmp_path / "junk.bin")
    with pytest.raises(OSError, match="No such file"):
        orlenda.load(tmp_path / "missing.bin")
    with pytest.raises(orlenda.OutputError, match="^totals: cannot write .*t.bin.: No such file"):
        whole.save_totals(tmp_path / "no-such-folder" / "t.bin")


@pytest.mark.parametrize("arguments, error, message", [
    (dict(runs=0), ValueError, "runs: '0' is not a whole number from 1 to 268435456"),
    (dict(runs=2.5), TypeError, "runs: a whole number is wanted, not float"),
    (dict(runs=True), TypeError, "runs: a whole number is wanted"),
    (dict(steps=0), ValueError, "steps: '0' is not a whole number of at least 1"),
    (dict(thresholds="6:2:0.5"), ValueError, "thresholds"),
    (dict(thresholds=[4.5, 4.5]), ValueError, "thresholds: 4.5 is given more than once"),
    (dict(thresholds=[]), ValueError, "thresholds: the list is empty"),
    (dict(thresholds={"a": 1}.keys()), TypeError, "thresholds: a number is wanted, not str"),
    (dict(sizes=(0, 5)), ValueError, "sizes"),
    (dict(sizes={135: 135}), TypeError, "sizes: a \\(columns, rows\\) pair"),
    (dict(sizes=[64, 128]), ValueError,
     "sizes: \\[64, 128\\] may mean one lattice of 64 columns and 128 rows, \\(64, 128\\), "
     "or two square ones, \\[\\(64, 64\\), \\(128, 128\\)\\]"),
    (dict(sizes="135 x 135"), ValueError, "sizes"),
    (dict(every=5), ValueError, "every: the steps between an observer's looks, given without "
                                "observe"),
    (dict(seed=-1), ValueError, "seed: '-1' is not a whole number from 0"),
    (dict(seed=2 ** 64), ValueError, "seed"),
    (dict(threads=0), ValueError, "threads: '0' is not a whole number from 1 to 1024"),
    (dict(first_run=2 ** 28), ValueError, "first_run: '268435456' is not a whole number"),
    (dict(passage_fractions=0), ValueError, "passage_fractions: 0 is not a fraction above 0 and "
                                            "at most 1"),
    (dict(passage_fractions=[0.5, 1.5]), ValueError, "passage_fractions: 1.5 is not a fraction"),
    (dict(passage_fractions=[0.5, 0.5]), ValueError, "passage_fractions: 0.5 given twice"),
    (dict(passage_fractions=[]), ValueError, "passage_fractions: the list is empty"),
    (dict(passage_fractions=["a"]), TypeError, "passage_fractions: a number is wanted, not str"),
    (dict(passage_fractions={0.5}.pop), TypeError, "passage_fractions: a number, a list of numbers or a text"),
    (dict(clusters="yes"), TypeError, "clusters: True or False is wanted, not str"),
    (dict(clusters=True, sizes=(65536, 32768)), ValueError,
     "sizes: '65536x32768' has too many cells for clusters"),
])
def test_bad_arguments_are_refused_in_the_command_line_s_words(arguments, error, message):
    with pytest.raises(error, match=message):
        orlenda.study(**{"runs": 2, "steps": 3, "progress": False, **arguments})


def test_bad_lattice_arguments_are_refused():
    for arguments, error in [(dict(columns=0), ValueError), (dict(rows="5"), TypeError),
                             (dict(thresholds="x"), ValueError), (dict(seed=1.5), TypeError)]:
        with pytest.raises(error):
            orlenda.Lattice(**arguments)
    lattice = orlenda.Lattice(5, 5, seed=1)
    with pytest.raises(ValueError):
        lattice.step(-1)
    small = orlenda.study(runs=1, steps=1, sizes=(3, 3), progress=False)
    with pytest.raises(ValueError, match="empty"):
        small.write(out="")
    with pytest.raises(ValueError, match="plot: 'picture.jpg' does not end in .png or .svg"):
        small.write(plot="picture.jpg")
    with pytest.raises(TypeError, match="out: a file name is wanted"):
        small.write(out=3)


def interrupt_after(seconds):
    """Sends SIGINT to this process from another thread, as Ctrl-C does; returns a list that
    holds the time it was sent, once it is."""
    sent = []

    def interrupt():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    threading.Timer(seconds, interrupt).start()
    return sent


@pytest.mark.parametrize("work", ["study", "lattice"])
def test_ctrl_c_raises_keyboard_interrupt_within_a_fraction_of_a_second(work, tmp_path,
                                                                        monkeypatch):
    monkeypatch.chdir(tmp_path)
    sent = interrupt_after(0.5)
    with pytest.raises(KeyboardInterrupt):
        if work == "study":
            orlenda.study(runs=10 ** 6, steps=999, sizes=(200, 200), threads=2, progress=False)
        else:
            orlenda.Lattice(400, 400, seed=1).step(10 ** 7)
    # A fraction of a second after the signal on a quiet machine; a study that went on to its
    # end would take hours.
    assert time.monotonic() - sent[0] < 5.0
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("sizes, meant", [
    (64, [(64, 64)]),
    ((6, 5), [(6, 5)]),
    ([6, 6], [(6, 6)]),
    (np.array([4, 4]), [(4, 4)]),
    ([(6, 5), 7, 8], [(6, 5), (7, 7), (8, 8)]),
    (np.array([[4, 4], [5, 6]]), [(4, 4), (5, 6)]),
    ("6x5,7x7", [(6, 5), (7, 7)]),
])
def test_sizes_in_the_forms_researchers_write(sizes, meant):
    assert orlenda.study(runs=1, steps=1, sizes=sizes, progress=None).sizes == meant


def test_exact_tables_stay_exact_through_the_helpers():
    study = orlenda.study(runs=30, steps=25, sizes=(7, 6), thresholds=[2.5, 3.0], seed=4,
                          progress=False, runs_table=True)
    runs, statistics = study.runs_exact, study.statistics_exact
    # The mean of each step's largest magnitude over the runs, by hand with Fraction, from the
    # 80-bit values the digits stand for.
    def fraction(value):
        return fractions.Fraction(*np.longdouble(str(value)).as_integer_ratio())

    by_hand = {}
    for threshold, step, value in zip(runs.threshold, runs.step, runs.largest_magnitude):
        by_hand.setdefault((threshold, step), []).append(fraction(value))
    means = runs.groupby(["threshold", "step"]).largest_magnitude.agg(orlenda.exact_mean)
    assert means.dtype == object
    assert {key: sum(values) / len(values) for key, values in by_hand.items()} == means.to_dict()
    # The table's mean is that exact mean rounded once to 80 bits.
    with decimal.localcontext(decimal.Context(prec=80)):
        for (threshold, step), mean in means.items():
            row = statistics[(statistics.threshold == threshold) & (statistics.step == step)]
            rounded = np.longdouble(str(decimal.Decimal(mean.numerator) / mean.denominator))
            assert rounded == np.longdouble(str(row.max_mean.iloc[0]))
    assert orlenda.exact_sum(runs.largest_magnitude) == sum(
        fraction(value) for value in runs.largest_magnitude)
    assert orlenda.exact_mean([decimal.Decimal("NaN"), None, float("nan")]).is_nan()
    pivoted = statistics.pivot_table(index="step", columns="threshold", values="white_mean",
                                     aggfunc=orlenda.exact_mean)
    assert (pivoted.dtypes == object).all()
    # One conversion to float64 that is the float64 table's, NaN where it has NaN.
    for name in ["max_mean", "max_sd", "white_mean", "white_sd"]:
        np.testing.assert_array_equal(orlenda.to_float64(statistics[name]),
                                      study.statistics[name].to_numpy())
    # Ties between two doubles: float(Decimal) rounds the shortest digits again.
    ties = [np.longdouble(1) + k * np.ldexp(np.longdouble(1), -52) + np.ldexp(np.longdouble(1), -53)
            for k in range(40)]
    exact = [decimal.Decimal(str(value)) for value in ties]
    assert orlenda.to_float64(exact).tolist() == [float(value) for value in ties]
    assert any(float(value) != float(tie) for value, tie in zip(exact, ties))
    with pytest.raises(TypeError, match="^values: "):
        orlenda.exact_mean("1.5")
