"""A study made in pieces by first run on any executor (concurrent.futures, Dask's distributed
Client, mpi4py.futures), each piece's result checked against its plan, and added up to the study
one process would make."""

from __future__ import annotations

import pickle
import time

from . import _arguments, _progress, _run_ranges
from ._merging import merged
from ._run import run_piece
from ._study import Study


def _unpicklable(error):
    return isinstance(error, pickle.PicklingError) or (
        isinstance(error, (AttributeError, TypeError)) and "pickle" in str(error))


def study_in_pieces(executor, pieces, plan, progress):
    """The study of `plan` in `pieces` pieces by first run, each submitted to `executor`, checked
    and merged as they come back."""
    if not callable(getattr(executor, "submit", None)):
        raise TypeError("executor: an executor with submit() is wanted (concurrent.futures, "
                        f"dask.distributed.Client, mpi4py.futures), not {type(executor).__name__}")
    count = int(_arguments.whole("pieces", pieces))
    if not 1 <= count <= plan.runs:
        raise ValueError(f"pieces: '{count}' is not a whole number from 1 to {plan.runs} (runs)")
    parts = [plan.part(first, runs) for first, runs in
             _run_ranges.split(plan.first_run, plan.runs, count)]
    sizes = len(plan.native().sizes)
    shown = _progress.progress_for(progress, plan.runs, sizes)
    futures = []
    try:
        for k, part in enumerate(parts):
            future = executor.submit(run_piece, part)
            if not (callable(getattr(future, "done", None)) and
                    callable(getattr(future, "result", None))):
                raise TypeError(f"executor: submit() gave {type(future).__name__} for "
                                f"{_piece_name(k, count, part)}, not a future (with done() and "
                                "result())")
            futures.append(future)
        made, waiting, runs_done = [None] * count, set(range(count)), 0
        while waiting:
            for k in sorted(waiting):
                if not futures[k].done():
                    continue
                made[k] = _result(futures[k], k, count, parts[k])
                waiting.discard(k)
                runs_done += parts[k].runs
                _progress.tell_runs_done(shown, runs_done, plan.runs, sizes)
            if waiting:
                time.sleep(0.01)
    except BaseException:
        for future in futures:
            future.cancel()
        raise
    finally:
        if shown is not None:
            shown.close()
    return merged(made, check_observations=False)


def _piece_name(k, count, part):
    return f"piece {k + 1} of {count} (runs {part.first_run} to {part.first_run + part.runs - 1})"


def _result(future, k, count, part):
    """The Study a piece's future gives, checked against the piece's plan."""
    where = _piece_name(k, count, part)
    try:
        made = future.result()
    except Exception as error:
        if _unpicklable(error):
            raise TypeError(f"observe: the study's arguments cannot be sent to the executor's "
                            f"workers ({error}); an executor that pickles with cloudpickle (Dask) "
                            "takes lambdas and local functions, concurrent.futures' process "
                            "pools only functions of a module") from error
        if hasattr(error, "add_note"):
            error.add_note(f"orlenda.study: in {where}")
        raise
    if not isinstance(made, Study):
        raise TypeError(f"executor: {where} came back as {type(made).__name__}, not as a Study; "
                        "the executor hands back what each piece returns")
    refusal = part.refusal(made)
    if refusal is not None:
        raise ValueError(f"executor: {where} {refusal}; the executor runs each piece as it is "
                         "sent, or the study cannot be made whole")
    return made
