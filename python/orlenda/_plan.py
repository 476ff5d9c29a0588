"""A study's plan: what to run (the command line's options, the seed drawn once), which runs,
on how many threads, and what to observe how often; checked once where it is made, and what each
piece's or part's result is checked against."""

from __future__ import annotations

import dataclasses
import os

import numpy as np

from . import _arguments, _observed, _run_ranges
from ._native import _orlenda


@dataclasses.dataclass(frozen=True)
class Plan:
    options: tuple        # the command line's options but runs, first run and threads, as
                          # (option, text) pairs
    runs: int
    first_run: int
    threads: int | None
    observe: object       # a function f(view), or None
    every: int
    runs_table: bool

    def native(self):
        """The compiled part's plan."""
        return _arguments.read(self.options, self.runs, self.first_run, self.threads)

    def part(self, first_run, runs, threads=None):
        """The plan of runs first_run .. first_run + runs - 1 of this one."""
        return dataclasses.replace(self, first_run=first_run, runs=runs,
                                   threads=self.threads if threads is None else threads)

    @property
    def looks(self):
        """What the observations mean (None without an observer)."""
        if self.observe is None:
            return None
        return _observed.Looks(self.every, _observed.observer_name(self.observe))

    def refusal(self, study):
        """Why `study` is not what this plan makes (its runs, steps, sizes, thresholds, seed,
        tallies, observations and runs table), or None where it is."""
        native = self.native()
        mismatch = _orlenda.planned_totals(native).mismatch(study._totals)
        if mismatch:
            return f"is {mismatch} (as asked)"
        wanted = _run_ranges.text(self.first_run, self.first_run + self.runs)
        for size, ranges in zip(study.sizes, study.run_ranges):
            if ranges != wanted:
                return (f"holds runs {ranges} of {size[0]} x {size[1]}, not {wanted} as asked")
        if study._looks != self.looks:
            made = "no observations" if study._looks is None else f"observations of {study._looks}"
            asked = "none" if self.looks is None else str(self.looks)
            return f"holds {made}, not {asked} as asked"
        if self.runs_table and study._runs_columns is None:
            return "holds no runs table, though one was asked"
        return None


def make(runs, steps, thresholds, sizes, seed, threads, first_run, observe, every, runs_table,
         passage_fractions, clusters, cluster_size_fractions=None):
    """A study's arguments checked, refusals naming them, as a Plan: the seed drawn from the
    clock where none is given, once, so that every piece and part has the same."""
    if observe is not None and not callable(observe):
        raise TypeError(f"observe: a function f(view) is wanted, not {type(observe).__name__}")
    every = int(_arguments.whole("every", every))
    if not 1 <= every < 2 ** 64:
        raise ValueError(f"every: '{every}' is not a whole number of at least 1")
    if observe is None and every != 1:
        raise ValueError("every: the steps between an observer's looks, given without observe")
    if not isinstance(runs_table, (bool, np.bool_)):
        raise TypeError(f"runs_table: True or False is wanted, not {type(runs_table).__name__}")
    options = _arguments.options(steps, thresholds, sizes, seed, passage_fractions, clusters,
                                 cluster_size_fractions)
    native = _arguments.read(options, runs, first_run, threads)
    options.setdefault("seed", str(native.seed))
    return Plan(tuple(options.items()), native.runs, native.first_run,
                None if threads is None else native.threads, observe, every, bool(runs_table))


def file_name(name, path):
    """A file name given as an argument, checked: text, bytes or a path, not empty."""
    try:
        text = os.fsdecode(os.fspath(path))
    except TypeError:
        raise TypeError(f"{name}: a file name is wanted, not {type(path).__name__}") from None
    if not text:
        raise ValueError(f"{name}: the file name is empty")
    return text
