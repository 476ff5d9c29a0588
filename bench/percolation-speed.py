#!/usr/bin/env python3
"""What following the white cells costs: orlenda-experiment on 135 x 135 with 8 thresholds,
with --clusters (the largest cluster at every step, the wrap passage events) and passage
fractions, against the same study without them, taking turns over several rounds.

    bench/percolation-speed.py [build directory] [rounds] [runs] [threads]

Prints the medians of the wall-clock times and, as this machine's speed wanders from one run to
the next, the speed with the tallies relative to without two ways: the median of each round's
ratio (the two runs side by side) and the ratio of the fastest runs (goal: at least 0.85).
"""
import statistics
import sys

from turns import in_turns

build = sys.argv[1] if len(sys.argv) > 1 else "build"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
runs = sys.argv[3] if len(sys.argv) > 3 else "24"
threads = sys.argv[4] if len(sys.argv) > 4 else "1"
COMMON = ["--runs", runs, "--seed", "1", "--threads", threads, "--quiet", "--out", "/dev/null",
          "--threshold", "2.5,3,3.5,4,4.5,5,5.5,6"]
CASES = {"without": [],
         "with": ["--clusters", "--passage-fractions", "0.1,0.25,0.5,0.9"]}

times = in_turns(f"{build}/orlenda-experiment", COMMON, CASES, rounds)
without, tallied = (statistics.median(times[name]) for name in CASES)
print(f"medians of {rounds} rounds, {runs} runs of 999 steps on 135 x 135, 8 thresholds, "
      f"{threads} thread(s): without {without:.2f} s, with clusters and fractions {tallied:.2f} s")
paired = statistics.median(a / b for a, b in zip(*times.values()))
fastest = min(times["without"]) / min(times["with"])
print(f"speed with / without: {paired:.3f} (median of the rounds), {fastest:.3f} (fastest runs)  "
      f"(goal >= 0.85)")
