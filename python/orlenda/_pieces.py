"""A study made in pieces by first run on any executor (concurrent.futures, Dask's distributed
Client, mpi4py.futures), and added up to the study one process would make."""

from __future__ import annotations

import pickle
import time

from . import _arguments, _progress


def run_piece(arguments):
    """One piece, on a worker: the study of its runs, as a Study (which pickles)."""
    from ._make import study

    return study(**arguments)


def _ranges(first_run, runs, pieces):
    """Runs first_run .. first_run + runs - 1 split into `pieces` ranges as even as can be."""
    made, start = [], first_run
    for k in range(pieces):
        count = runs // pieces + (1 if k < runs % pieces else 0)
        made.append((start, count))
        start += count
    return made


def _unpicklable(error):
    return isinstance(error, pickle.PicklingError) or (
        isinstance(error, (AttributeError, TypeError)) and "pickle" in str(error))


def study_in_pieces(executor, pieces, arguments, plan, progress):
    """The study of `arguments` (study()'s own, checked into `plan`) in `pieces` pieces by first
    run, each submitted to `executor` and merged as they come back."""
    from ._merging import merge

    if not callable(getattr(executor, "submit", None)):
        raise TypeError("executor: an executor with submit() is wanted (concurrent.futures, "
                        f"dask.distributed.Client, mpi4py.futures), not {type(executor).__name__}")
    count = int(_arguments.whole("pieces", pieces))
    if not 1 <= count <= plan.runs:
        raise ValueError(f"pieces: '{count}' is not a whole number from 1 to {plan.runs} (runs)")
    ranges = _ranges(plan.first_run, plan.runs, count)
    # Every piece with the same seed: one from the clock is drawn once, here.
    common = {**arguments, "seed": plan.seed, "progress": False}
    shown = _progress.progress_for(progress, plan.runs, len(plan.sizes))
    futures = []
    try:
        for first, runs in ranges:
            futures.append(executor.submit(run_piece, {**common, "first_run": first,
                                                       "runs": runs}))
        made = [None] * count
        runs_done = 0
        while any(study is None for study in made):
            for k, future in enumerate(futures):
                if made[k] is not None or not future.done():
                    continue
                made[k] = _result(future, k, count, ranges[k])
                runs_done += ranges[k][1]
                if shown is not None:
                    total = runs_done * len(plan.sizes)
                    shown(total // plan.runs, total % plan.runs, runs_done / plan.runs)
            if any(study is None for study in made):
                time.sleep(0.01)
    except BaseException:
        for future in futures:
            future.cancel()
        raise
    finally:
        if shown is not None:
            shown.close()
    return merge(made)


def _result(future, k, count, piece):
    first, runs = piece
    where = f"piece {k + 1} of {count} (runs {first} to {first + runs - 1})"
    try:
        return future.result()
    except Exception as error:
        if _unpicklable(error):
            raise TypeError(f"observe: the study's arguments cannot be sent to the executor's "
                            f"workers ({error}); an executor that pickles with cloudpickle (Dask) "
                            "takes lambdas and local functions, concurrent.futures' process "
                            "pools only functions of a module") from error
        if hasattr(error, "add_note"):
            error.add_note(f"orlenda.study: in {where}")
        raise
