"""A Study as a value: pickled, as bytes, merged from pieces of any kind, and made in pieces on
an executor (a process pool, Dask's distributed scheduler) to the same bytes and observations as
one process makes."""

import concurrent.futures
import os
import pickle
import signal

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


def test_pieces_of_any_kind_merge_to_the_whole(whole, tmp_path):
    options = dict(observe=observer, runs_table=True, **SWEEP)
    pieces = [orlenda.study(**{**options, "runs": 3, "first_run": first}) for first in (0, 3, 6)]
    merged = orlenda.merge(pieces[::-1])
    assert_same(whole, merged, tmp_path)
    pd.testing.assert_frame_equal(merged.runs, whole.runs)
    pieces[1].save_totals(tmp_path / "middle.bin")
    mixed = orlenda.merge([pieces[2].to_bytes(), tmp_path / "middle.bin", pieces[0]])
    assert mixed.to_bytes() == whole.to_bytes() and mixed.observations is None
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
        made = orlenda.study(observe=lambda view: observer(view), executor=client, pieces=4,
                             **SWEEP)
        assert_same(whole, made, tmp_path)
        # A worker killed in the middle of a piece: Dask runs the piece again.
        again = orlenda.study(observe=dies_once, executor=client, pieces=4, **SWEEP)
        assert (tmp_path / "killed").exists()
        assert_same(whole, again, tmp_path)
