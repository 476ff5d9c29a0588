"""The runs of a plan made here, on this machine's threads: the one place a study is run, for a
whole study, a piece on an executor's worker and a checkpoint's part alike."""

from __future__ import annotations

from . import _progress, _tables
from ._native import _orlenda
from ._study import Study


def run(plan, progress=None):
    """The Study of `plan` (a checked Plan), made here; `progress` as study() takes it."""
    native = plan.native()
    shown = _progress.progress_for(progress, native.runs, len(native.sizes))
    try:
        totals, rows, seen = _orlenda.run_study(native, shown, plan.runs_table, plan.observe,
                                                plan.every)
    finally:
        if shown is not None:
            shown.close()
    observations = None if seen is None else _tables.observations(seen)
    return Study(totals, rows, observations, plan.looks)


def run_piece(plan):
    """A piece of a study on an executor's worker: its runs, on the worker's threads where the
    worker says how many it has (a Dask worker), as a Study (which pickles)."""
    if plan.threads is None:
        threads = _worker_threads()
        if threads is not None:
            plan = plan.part(plan.first_run, plan.runs, threads)
    return run(plan)


def _worker_threads():
    """The threads of the Dask worker this runs on, or None elsewhere."""
    try:
        from distributed import get_worker
    except ImportError:
        return None
    try:
        worker = get_worker()
    except ValueError:  # not on a worker
        return None
    state = getattr(worker, "state", None)
    threads = getattr(state, "nthreads", None) or getattr(worker, "nthreads", None)
    return int(threads) if threads else None
