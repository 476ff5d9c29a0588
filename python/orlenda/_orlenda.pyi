# The compiled part of the package; use the names the package itself exports.
from typing import Any, Callable

import numpy as np
import numpy.typing as npt

version: str

class OutputError(OSError): ...

class Lattice:
    def __init__(self, columns: int, rows: int, seed: int, thresholds: list[float]) -> None: ...
    def setup(self) -> None: ...
    def step(self, count: int) -> npt.NDArray[np.longdouble]: ...
    columns: int
    rows: int
    seed: int
    step_count: int
    thresholds: list[float]
    kernel: str
    states: npt.NDArray[np.longdouble]
    peaks: npt.NDArray[np.longdouble]
    def white(self, threshold: float) -> npt.NDArray[np.bool_]: ...
    white_counts: npt.NDArray[np.int64]

class Plan:
    steps: int
    seed: int
    runs: int
    first_run: int
    threads: int
    thresholds: list[float]
    sizes: list[tuple[int, int]]

def read_plan(arguments: list[str]) -> Plan: ...

class Totals:
    version: str
    seed: int
    steps: int
    thresholds: list[float]
    sizes: list[tuple[int, int]]
    run_ranges: list[str]
    def summary(self) -> dict[str, dict[str, npt.NDArray[Any]]]: ...
    def write(self, out: str, passage: str, plot: str, totals: str) -> None: ...

def run_study(plan: Plan, progress: Callable[[int, int, float], None] | None,
              runs_table: bool) -> tuple[Totals, dict[str, npt.NDArray[Any]] | None]: ...
def merge(paths: list[str]) -> Totals: ...
def real_texts(values: npt.ArrayLike) -> list[str]: ...
