"""A study that keeps a checkpoint of its finished runs as it goes, and one that goes on from a
checkpoint (its own, or orlenda-experiment's --checkpoint)."""

from __future__ import annotations

import os
import stat

from . import _observed, _progress, _run_ranges
from ._native import _orlenda
from ._merging import merged
from ._run import run

# The runs are made in parts of at most this share of them, the checkpoint written after each.
PARTS = 16


def _observed_as(study):
    """A study's observations as (Looks, keys), or None without any."""
    if study._looks is None:
        return None
    return study._looks, _observed.keys(study._observations)


def check_resumed(resumed, path, plan):
    """Refuses the checkpoint `resumed` (read from `path`) where it is not of the study `plan`
    asks for: another study, or observed otherwise."""
    shown = f"resume: '{path}'"
    mismatch = _orlenda.planned_totals(plan.native()).mismatch(resumed._totals)
    if mismatch:
        raise ValueError(f"{shown} is {mismatch} as asked")
    asked = None if plan.looks is None else (plan.looks, [])
    _observed.refuse_other(shown, _observed_as(resumed), asked, "asked")


def _lacking(kept, plan):
    """The runs of `plan` that the checkpoint `kept` lacks, as (first, end) pairs."""
    end = plan.first_run + plan.runs
    missing = None
    for ranges in (kept.run_ranges if kept is not None else [""]):
        done = _run_ranges.read(ranges) if ranges else []
        if any(a < plan.first_run or b > end for a, b in done):
            raise ValueError(f"resume: the checkpoint holds runs other than {plan.first_run} to "
                             f"{end - 1}, those asked")
        lacking = _run_ranges.missing(done, plan.first_run, end)
        if missing is not None and lacking != missing:
            raise ValueError("resume: the checkpoint's sizes lack different runs (a sweep "
                             "interrupted between its sizes): go on with orlenda-experiment "
                             "--resume")
        missing = lacking
    return missing


def _checked_path(checkpoint):
    if checkpoint is None:
        return None
    try:
        mode = os.stat(checkpoint).st_mode
    except FileNotFoundError:
        mode = None
    if mode is not None and not stat.S_ISREG(mode):
        raise ValueError(f"checkpoint: '{checkpoint}' is not a regular file (a checkpoint is "
                         "replaced whole)")
    return checkpoint


def study_kept(plan, progress, checkpoint, kept):
    """The study of `plan`, going on from `kept` (a checkpoint's Study, checked by
    check_resumed) and keeping `checkpoint` (a file name), where given."""
    checkpoint = _checked_path(checkpoint)
    missing = _lacking(kept, plan)
    total = sum(b - a for a, b in missing)
    largest = max(1, -(-plan.runs // PARTS))
    parts = [(a + k, min(b, a + k + largest)) for a, b in missing for k in range(0, b - a, largest)]
    sizes = len(plan.native().sizes)
    shown = _progress.progress_for(progress, plan.runs, sizes)
    made = plan.runs - total
    try:
        for first, last in parts:
            part = run(plan.part(first, last - first))
            kept = part if kept is None else merged([kept, part], check_observations=False)
            if checkpoint is not None:
                kept._kept_totals().save_checkpoint(checkpoint)
            made += last - first
            _progress.tell_runs_done(shown, made, plan.runs, sizes)
    except KeyboardInterrupt as interrupt:
        if checkpoint is not None and kept is not None and hasattr(interrupt, "add_note"):
            interrupt.add_note(f"orlenda.study: the runs finished are kept in '{checkpoint}'")
        raise
    finally:
        if shown is not None:
            shown.close()
    return kept
