"""A Study as a value: pickled, as bytes, merged from pieces of any kind, and made in pieces on
an executor (a process pool, Dask's distributed scheduler) to the same bytes and observations as
one process makes."""

import concurrent.futures
import os
import pickle
import signal
import subprocess

import numpy as np
import pandas as pd
import pytest

import orlenda

SWEEP = dict(runs=9, steps=30, sizes=[(6, 6), (5, 7)], thresholds=[2.5, 3.5], seed=3, every=10,
             progress=False)


def observer(view):
    """A module's function: process pools send only those."""
    return {"sum": float(view.states.sum()), "white": int(view.white_counts[0])}


def dies_once(view):
    """Kills its worker the first time it is called in a run past the first (a lost worker in
    the middle of a piece); the piece run again goes through."""
    marker = os.environ["ORLENDA_TEST_MARKER"]
    if view.run > 0 and view.step == 10 and not os.path.exists(marker):
        open(marker, "w").close()
        os.kill(os.getpid(), signal.SIGKILL)
    return observer(view)


def files(study, folder, name):
    """The bytes of every file the study writes."""
    paths = {kind: folder / f"{name}.{kind}" for kind in ("csv", "passage", "svg", "totals")}
    study.write(out=paths["csv"], passage=paths["passage"], plot=paths["svg"],
                totals=paths["totals"])
    return {kind: path.read_bytes() for kind, path in paths.items()}


def assert_same(whole, made, tmp_path):
    assert made.to_bytes() == whole.to_bytes()
    assert files(made, tmp_path, "made") == files(whole, tmp_path, "whole")
    pd.testing.assert_frame_equal(made.observations, whole.observations)


@pytest.fixture(scope="module")
def whole():
    return orlenda.study(observe=observer, runs_table=True, **SWEEP)


def test_a_study_is_a_value(whole, tmp_path):
    taken = pickle.loads(pickle.dumps(whole))
    assert_same(whole, taken, tmp_path)
    pd.testing.assert_frame_equal(taken.runs_exact, whole.runs_exact)
    whole.save_totals(tmp_path / "t.bin")
    assert (tmp_path / "t.bin").read_bytes() == whole.to_bytes()
    assert orlenda.from_bytes(whole.to_bytes()).to_bytes() == whole.to_bytes()
    with pytest.raises(ValueError, match="^the bytes is "):
        orlenda.from_bytes(whole.to_bytes()[:-1])
    with pytest.raises(TypeError, match="^data: bytes are wanted"):
        orlenda.from_bytes("t.bin")


def test_pieces_of_any_kind_merge_to_the_whole(whole, tmp_path, experiment):
    options = dict(observe=observer, runs_table=True, **SWEEP)
    pieces = [orlenda.study(**{**options, "runs": 3, "first_run": first}) for first in (0, 3, 6)]
    merged = orlenda.merge(pieces[::-1])
    assert_same(whole, merged, tmp_path)
    pd.testing.assert_frame_equal(merged.runs, whole.runs)
    # Totals files keep the observations: saved, read and merged from files, bytes and studies,
    # and by orlenda-experiment merge, which passes them on as they are.
    pieces[1].save_totals(tmp_path / "middle.bin")
    mixed = orlenda.merge([pieces[2].to_bytes(), tmp_path / "middle.bin", pieces[0]])
    assert_same(whole, mixed, tmp_path)
    for k, piece in enumerate(pieces):
        piece.save_totals(tmp_path / f"{k}.bin")
    merged = subprocess.run([experiment, "merge", *(str(tmp_path / f"{k}.bin") for k in (2, 0, 1)),
                             "--totals-out", str(tmp_path / "merged.bin"), "--out", "/dev/null"],
                            capture_output=True, text=True)
    assert merged.returncode == 0 and merged.stderr == "", merged.stderr
    assert_same(whole, orlenda.load(tmp_path / "merged.bin"), tmp_path)
    # A piece without observations, or observed otherwise, is refused naming both; a file made
    # of such pieces by orlenda-experiment merge loads with a warning and no observations.
    plain = orlenda.study(**{**options, "observe": None, "every": 1, "runs": 3, "first_run": 3})
    with pytest.raises(ValueError, match="^paths: study 2 holds no observations; observations "
                                         "of observer every 10 steps \\(sum, white\\) in study 1"):
        orlenda.merge([pieces[0], plain, pieces[2]])
    sparse = orlenda.study(**{**options, "every": 5, "runs": 3, "first_run": 3})
    with pytest.raises(ValueError, match="^paths: study 2 holds observations of observer every "
                                         "5 steps .*; observations of observer every 10"):
        orlenda.merge([pieces[0], sparse])
    plain.save_totals(tmp_path / "plain.bin")
    subprocess.run([experiment, "merge", str(tmp_path / "0.bin"), str(tmp_path / "plain.bin"),
                    "--totals-out", str(tmp_path / "some.bin"), "--out", "/dev/null"], check=True)
    with pytest.warns(UserWarning, match="cover 3 of the 6 runs of 6 x 6"):
        assert orlenda.load(tmp_path / "some.bin").observations is None
    # Format version 2 where there are observations; a study without keeps version 1's bytes.
    assert whole.to_bytes()[8] == 2 and plain.to_bytes()[8] == 1
    with pytest.raises(ValueError, match="observations: not observations of orlenda"):
        garbled = orlenda.from_bytes(whole.to_bytes())._totals.with_observations([b"x"])
        orlenda.from_bytes(garbled.bytes())
    with pytest.raises(ValueError, match="^study 2: runs 0-2 overlap"):
        orlenda.merge([pieces[0], pieces[0]])
    other = orlenda.study(**{**options, "runs": 3, "first_run": 3, "seed": 4})
    with pytest.raises(ValueError, match="^study 2 is .*seed.* as study 1"):
        orlenda.merge([pieces[0], other])


def test_a_process_pool_makes_the_whole_study(whole, tmp_path):
    told = []
    with concurrent.futures.ProcessPoolExecutor(2) as pool:
        made = orlenda.study(observe=observer, runs_table=True, executor=pool, pieces=4,
                             **{**SWEEP, "progress": lambda done, runs: told.append(done)})
        assert_same(whole, made, tmp_path)
        pd.testing.assert_frame_equal(made.runs, whole.runs)
        assert told[-1] == 18 and told == sorted(told)
        with pytest.raises(TypeError, match="^observe: the study's arguments cannot be sent"):
            orlenda.study(observe=lambda view: 1.0, executor=pool, pieces=2, **SWEEP)
        with pytest.raises(ZeroDivisionError) as failed:
            orlenda.study(observe=lambda view: 1 / (view.run != 5), executor=_Here(), pieces=3,
                          **SWEEP)
        assert "in piece 2 of 3 (runs 3 to 5)" in failed.value.__notes__[0]
    with pytest.raises(ValueError, match="^pieces: '10' is not a whole number from 1 to 9"):
        orlenda.study(observe=observer, executor=_Here(), pieces=10, **SWEEP)
    with pytest.raises(TypeError, match="^executor: an executor with submit"):
        orlenda.study(observe=observer, executor=object(), **SWEEP)


class _Here:
    """An executor that runs each piece at once, here."""

    def submit(self, function, *arguments):
        future = concurrent.futures.Future()
        try:
            future.set_result(function(*arguments))
        except Exception as error:  # the future holds it, as any executor's does
            future.set_exception(error)
        return future


def test_dask_s_distributed_scheduler_makes_the_whole_study(whole, tmp_path, monkeypatch):
    distributed = pytest.importorskip("distributed")
    monkeypatch.setenv("ORLENDA_TEST_MARKER", str(tmp_path / "killed"))
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        # A piece runs on its worker's threads, not on every core of the machine.
        from orlenda import _run
        assert client.submit(_run._worker_threads).result() == 1
        assert _run._worker_threads() is None
        unnamed = lambda view: observer(view)  # noqa: E731 (Dask sends lambdas)
        made = orlenda.study(observe=unnamed, executor=client, pieces=4, **SWEEP)
        assert_same(orlenda.study(observe=unnamed, **SWEEP), made, tmp_path)
        # A worker killed in the middle of a piece: Dask runs the piece again.
        again = orlenda.study(observe=dies_once, executor=client, pieces=4, **SWEEP)
        assert (tmp_path / "killed").exists()
        assert_same(orlenda.study(observe=dies_once, **SWEEP), again, tmp_path)


def test_observations_from_anywhere_are_refused_not_run(whole):
    """Mutated observations (as a file from elsewhere may hold): each read or refused with
    ValueError, never another error, and never pickle's."""
    import random

    from orlenda import _observed

    table = whole.observations
    table["exact"] = [fractions_value(k) for k in range(len(table))]
    good = _observed.encode(table, whole.run_ranges, whole._looks)
    back, runs, looks = _observed.decode(good)
    pd.testing.assert_frame_equal(back, table)
    assert runs == whole.run_ranges and looks == ("every", 10, "observer", "observer")[1::2]
    chance = random.Random(7)
    for _ in range(300):
        bad = bytearray(good)
        for _ in range(chance.randint(1, 4)):
            bad[chance.randrange(len(bad))] = chance.randrange(256)
        if chance.random() < 0.3:
            bad = bad[:chance.randrange(len(bad))]
        try:
            _observed.decode(bytes(bad))
        except ValueError:
            pass


def fractions_value(k):
    import decimal
    import fractions

    return [None, fractions.Fraction(k, 3), decimal.Decimal(k) / 7, k * 2 ** 70][k % 4]


def test_a_checkpoint_kept_and_resumed_gives_the_whole_study(whole, tmp_path, experiment):
    checkpoint = tmp_path / "checkpoint.bin"
    told = []

    def interrupt(done, runs):
        told.append(done)
        if done >= 6:  # two parts of the sweep's 18 runs made (parts of at most one run here)
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt) as interrupted:
        orlenda.study(observe=observer, checkpoint=checkpoint, **{**SWEEP, "progress": interrupt})
    assert f"kept in '{checkpoint}'" in interrupted.value.__notes__[0]
    part = orlenda.load(checkpoint)
    assert part.run_ranges == ["0-2", "0-2"] and len(part.observations) == 3 * 2 * 4
    # Resumed by the module: the uninterrupted study, observations too; the seed from the file.
    resumed = orlenda.study(observe=observer, resume=checkpoint, **{**SWEEP, "seed": None})
    assert_same(whole, resumed, tmp_path)
    # A checkpoint of orlenda-experiment's resumed here, and one of here resumed there.
    plain = orlenda.study(**{**SWEEP, "every": 1})
    options = ["--steps", "30", "--size", "6x6,5x7", "--threshold", "2.5,3.5", "--seed", "3",
               "--quiet", "--out", "/dev/null"]
    subprocess.run([experiment, *options, "--runs", "4", "--totals-out", str(checkpoint)],
                   check=True)
    assert orlenda.study(resume=checkpoint, **{**SWEEP, "every": 1}).to_bytes() == plain.to_bytes()
    with pytest.raises(KeyboardInterrupt):
        orlenda.study(checkpoint=checkpoint, **{**SWEEP, "every": 1, "progress": interrupt})
    subprocess.run([experiment, *options, "--runs", "9", "--resume", str(checkpoint),
                    "--totals-out", str(tmp_path / "there.bin")], check=True)
    assert (tmp_path / "there.bin").read_bytes() == plain.to_bytes()
    with pytest.raises(ValueError, match="^resume: '.*' is of seed 3, not 4 as asked"):
        orlenda.study(resume=checkpoint, **{**SWEEP, "every": 1, "seed": 4})
    with pytest.raises(ValueError, match="^checkpoint, resume: not with executor or runs_table"):
        orlenda.study(checkpoint=checkpoint, runs_table=True, **{**SWEEP, "every": 1})
    with pytest.raises(ValueError, match="^checkpoint: '/dev/null' is not a regular file"):
        orlenda.study(checkpoint="/dev/null", **{**SWEEP, "every": 1})


def test_passage_fractions_and_clusters_in_pieces_and_checkpoints(tmp_path):
    tallied = dict(SWEEP, every=1, steps=120, passage_fractions=[0.1, 0.5, 1], clusters=True)
    whole = orlenda.study(runs_table=True, **tallied)
    assert list(whole.passage.event.unique()) == [
        "first_white", "half_white", "white_0.1", "white_0.5", "white_1", "wrap", "wrap_rows",
        "wrap_columns", "wrap_both"]
    made = orlenda.study(runs_table=True, executor=_Here(), pieces=3, **tallied)
    assert made.to_bytes() == whole.to_bytes()
    assert files(made, tmp_path, "made") == files(whole, tmp_path, "whole")
    pd.testing.assert_frame_equal(made.runs, whole.runs)
    orlenda.study(**{**tallied, "runs": 4}, checkpoint=tmp_path / "part.bin")
    resumed = orlenda.study(**tallied, resume=tmp_path / "part.bin")
    assert resumed.to_bytes() == whole.to_bytes()
    # The largest cluster's mean fraction is that of the runs table's, rounded once.
    runs = whole.runs
    assert (runs.largest_cluster <= runs.white_cells).all()
    assert runs.wrapped_rows.dtype == bool
    sums = runs.groupby(["width", "height", "threshold", "step"]).largest_cluster.agg(
        ["sum", "size"])
    table = whole.statistics_exact.set_index(["width", "height", "threshold", "step"])
    for (width, height, threshold, step), row in sums.iterrows():
        exact = np.longdouble(int(row["sum"])) / np.longdouble(int(row["size"]) * width * height)
        assert np.longdouble(str(table.cluster_mean[width, height, threshold, step])) == exact
    # Each run's wrap steps in the runs table give the passage table's wrap events.
    keys = ["width", "height", "threshold"]
    for event, column in (("wrap_rows", "wrapped_rows"), ("wrap_columns", "wrapped_columns")):
        firsts = runs[runs[column]].groupby(keys + ["run"]).step.min().groupby(keys)
        table = whole.passage[whole.passage.event == event].set_index(keys)
        assert (table.reached.loc[list(firsts.groups)] == firsts.size()).all()
        assert np.allclose(table.step_mean.loc[list(firsts.groups)], firsts.mean())
        assert table.reached.sum() == firsts.size().sum() > 0
    # The wrap fractions: the runs wrapped by each step over all the runs, and their error.
    steps = runs.assign(wrap=runs.wrapped_rows | runs.wrapped_columns,
                        wrap_both=runs.wrapped_rows & runs.wrapped_columns).groupby(
        keys + ["step"])[["wrap", "wrapped_rows", "wrapped_columns", "wrap_both"]].mean()
    table = whole.statistics.set_index(keys + ["step"]).loc[steps.index]
    for column, fraction in (("wrap", "wrap"), ("wrapped_rows", "wrap_rows"),
                             ("wrapped_columns", "wrap_columns"), ("wrap_both", "wrap_both")):
        p = steps[column].to_numpy()
        assert np.allclose(table[fraction + "_p"].to_numpy(dtype=float), p, rtol=0, atol=1e-15)
        assert np.allclose(table[fraction + "_se"].to_numpy(dtype=float),
                           np.sqrt(p * (1 - p) / whole.runs.run.nunique()))
    assert ((table.wrap_p > 0) & (table.wrap_p < 1)).any()
    plain = orlenda.study(**{**SWEEP, "every": 1, "steps": 120, "first_run": 20})
    with pytest.raises(ValueError, match="study 2 is of passage fractions none, not 0.1,0.5,1"):
        orlenda.merge([whole, plain])
