"""A study that keeps a checkpoint of its finished runs as it goes, and one that goes on from a
checkpoint (its own, or orlenda-experiment's --checkpoint)."""

from __future__ import annotations

import os
import stat

from . import _progress

# The runs are made in parts of at most this share of them, the checkpoint written after each.
PARTS = 16


def _ranges(text):
    """A run ranges' text, '0-99,200-299', as (first, end) pairs, end one past the last."""
    made = []
    for part in text.split(","):
        if part:
            first, _, last = part.partition("-")
            made.append((int(first), int(last or first) + 1))
    return made


def _missing(done, first, end):
    """The runs from first to end (one past the last) that `done` lacks, as (first, end) pairs."""
    missing, at = [], first
    for a, b in sorted(done):
        if a > at:
            missing.append((at, min(a, end)))
        at = max(at, b)
    if at < end:
        missing.append((at, end))
    return [(a, b) for a, b in missing if a < b]


def _resumed(path, plan, seed_given):
    from ._merging import load

    resumed = load(path)
    shown = f"resume: '{os.fsdecode(os.fspath(path))}'"
    for what, theirs, ours in [("seed", resumed.seed, plan.seed if seed_given else resumed.seed),
                               ("steps", resumed.steps, plan.steps),
                               ("thresholds", resumed.thresholds, list(plan.thresholds)),
                               ("sizes", resumed.sizes, list(plan.sizes))]:
        if theirs != ours:
            raise ValueError(f"{shown} is of {what} {theirs}, not {ours} as asked")
    return resumed


def study_kept(arguments, plan, progress, checkpoint, resume, seed_given):
    """The study of `arguments` (checked into `plan`), resumed from `resume` and keeping
    `checkpoint`, where given."""
    from ._merging import merge
    from ._make import study
    from ._study import OutputError

    if checkpoint is not None:
        checkpoint = os.fsdecode(os.fspath(checkpoint))
        try:
            mode = os.stat(checkpoint).st_mode
        except FileNotFoundError:
            mode = None
        if mode is not None and not stat.S_ISREG(mode):
            raise ValueError(f"checkpoint: '{checkpoint}' is not a regular file (a checkpoint is "
                             "replaced whole)")
    kept = None if resume is None else _resumed(resume, plan, seed_given)
    end = plan.first_run + plan.runs
    missing = None
    for s in range(len(plan.sizes)):
        done = _ranges(kept.run_ranges[s]) if kept is not None else []
        if any(a < plan.first_run or b > end for a, b in done):
            raise ValueError(f"resume: the checkpoint holds runs other than {plan.first_run} to "
                             f"{end - 1}, those asked")
        lacking = _missing(done, plan.first_run, end)
        if missing is not None and lacking != missing:
            raise ValueError("resume: the checkpoint's sizes lack different runs (a sweep "
                             "interrupted between its sizes): go on with orlenda-experiment "
                             "--resume")
        missing = lacking
    total = sum(b - a for a, b in missing)
    largest = max(1, -(-plan.runs // PARTS))
    parts = [(a + k, min(b, a + k + largest)) for a, b in missing for k in range(0, b - a, largest)]
    shown = _progress.progress_for(progress, plan.runs, len(plan.sizes))
    made = plan.runs - total
    seed = kept.seed if kept is not None else plan.seed
    try:
        for first, last in parts:
            part = study(**{**arguments, "seed": seed, "first_run": first, "runs": last - first,
                            "progress": False})
            kept = part if kept is None else merge([kept, part])
            if checkpoint is not None:
                try:
                    kept.save_totals(checkpoint)
                except OutputError as failure:
                    raise OutputError(str(failure).replace("totals:", "checkpoint:", 1)) from None
            made += last - first
            if shown is not None:
                runs = made * len(plan.sizes)
                shown(runs // plan.runs, runs % plan.runs, made / plan.runs)
    except KeyboardInterrupt as interrupt:
        if checkpoint is not None and kept is not None and hasattr(interrupt, "add_note"):
            interrupt.add_note(f"orlenda.study: the runs finished are kept in '{checkpoint}'")
        raise
    finally:
        if shown is not None:
            shown.close()
    return kept
