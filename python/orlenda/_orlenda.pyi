# The compiled part of the package; use the names the package itself exports.
from typing import Any, Callable

import numpy as np
import numpy.typing as npt

version: str

class OutputError(OSError): ...

class Lattice:
    def __init__(self, columns: int, rows: int, seed: int, thresholds: list[float],
                 run: int) -> None: ...
    def setup(self) -> None: ...
    def step(self, count: int, series: bool = False) -> Any: ...
    def saved(self) -> tuple[Any, ...]: ...
    def set_states(self, states: npt.NDArray[np.longdouble]) -> None: ...
    def picture(self, scale: int) -> bytes: ...
    columns: int
    rows: int
    seed: int
    run: int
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

def read_plan(values: dict[str, str], names: dict[str, str] = ...) -> Plan: ...
def argument_names() -> dict[str, str]: ...

class Totals:
    version: str
    seed: int
    steps: int
    thresholds: list[float]
    sizes: list[tuple[int, int]]
    run_ranges: list[str]
    passage_fractions: list[float]
    clusters: bool
    observations: list[bytes]
    def summary(self) -> dict[str, dict[str, npt.NDArray[Any]]]: ...
    def mismatch(self, other: Totals) -> str: ...
    def bytes(self) -> bytes: ...
    def with_observations(self, pieces: list[bytes]) -> Totals: ...
    def write(self, out: str, passage: str, plot: str, totals: str) -> None: ...
    def save_checkpoint(self, path: str) -> None: ...

class RunView:
    run: int
    step: int
    columns: int
    rows: int
    thresholds: list[float]
    states: npt.NDArray[np.longdouble]
    states_float64: npt.NDArray[np.float64]
    peaks: npt.NDArray[np.longdouble]
    def white(self, threshold: float) -> npt.NDArray[np.bool_]: ...
    white_counts: npt.NDArray[np.int64]

def run_study(plan: Plan, progress: Callable[[int, int, float], None] | None,
              runs_table: bool, observe: Callable[[RunView], dict[str, Any]] | None,
              every: int) -> tuple[Totals, dict[str, npt.NDArray[Any]] | None,
                                   dict[str, npt.NDArray[Any] | list[Any]] | None]: ...
def planned_totals(plan: Plan) -> Totals: ...
def clusters(mask: npt.NDArray[np.bool_]) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.int64]]: ...
def correlation(states: npt.NDArray[np.longdouble], most_distance: int) -> npt.NDArray[np.longdouble]: ...
def merge_bytes(named: list[tuple[str, bytes]]) -> Totals: ...
def real_texts(values: npt.ArrayLike) -> list[str]: ...
def real_values(texts: list[str]) -> npt.NDArray[np.longdouble]: ...
