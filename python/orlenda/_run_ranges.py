"""Runs as ranges: a range text such as '0-99,200-299' read and counted, runs split into pieces,
and the runs a set of ranges lacks."""

from __future__ import annotations


def read(ranges):
    """A range text, '0-99,200-299' (or 'none'), as (first, end) pairs, end one past the
    last run."""
    made = []
    if ranges == "none":
        return made
    for part in ranges.split(","):
        if part:
            first, _, last = part.partition("-")
            made.append((int(first), int(last or first) + 1))
    return made


def text(first, end):
    """The range text of runs first to end - 1, as a study writes it."""
    return f"{first}-{end - 1}"


def count(ranges_text):
    """How many runs a range text names."""
    return sum(end - first for first, end in read(ranges_text))


def split(first, runs, pieces):
    """Runs first .. first + runs - 1 as `pieces` (first, count) pairs, as even as can be."""
    made, start = [], first
    for k in range(pieces):
        size = runs // pieces + (1 if k < runs % pieces else 0)
        made.append((start, size))
        start += size
    return made


def missing(done, first, end):
    """The runs from first to end - 1 that the (first, end) pairs `done` lack, as such pairs."""
    lacking, at = [], first
    for a, b in sorted(done):
        if a > at:
            lacking.append((at, min(a, end)))
        at = max(at, b)
    if at < end:
        lacking.append((at, end))
    return [(a, b) for a, b in lacking if a < b]
