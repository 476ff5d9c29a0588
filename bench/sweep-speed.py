#!/usr/bin/env python3
"""What a sweep of thresholds costs: orlenda-experiment with 32 thresholds against one, on the
same runs, taking turns over several rounds.

    bench/sweep-speed.py [build directory] [rounds] [runs] [tallies]

Prints the medians of the wall-clock times and, as this machine's speed wanders from one run to
the next, the ratio two ways: the median of each round's ratio (the two runs side by side) and
the ratio of the fastest runs (goal: at most 1.15). With a fourth argument `tallies`, both
studies keep every percolation tally (`--clusters`, four passage fractions, cluster sizes at two
white fractions; goal: at most 1.25).
"""
import statistics
import sys

from turns import in_turns

build = sys.argv[1] if len(sys.argv) > 1 else "build"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
runs = sys.argv[3] if len(sys.argv) > 3 else "8"
tallies = len(sys.argv) > 4 and sys.argv[4] == "tallies"
COMMON = ["--runs", runs, "--seed", "1", "--threads", "1", "--quiet", "--out", "/dev/null"]
if tallies:
    COMMON += ["--clusters", "--passage-fractions", "0.1,0.25,0.5,0.9",
               "--cluster-size-fractions", "0.3,0.5"]
CASES = {"1 threshold": ["--threshold", "4.5"],
         "32 thresholds": ["--threshold", "1:4.1:0.1"]}

times = in_turns(f"{build}/orlenda-experiment", COMMON, CASES, rounds)
one, many = (statistics.median(times[name]) for name in CASES)
print(f"medians of {rounds} rounds, {runs} runs of 999 steps on 135 x 135, one thread"
      f"{', every percolation tally' if tallies else ''}: "
      f"1 threshold {one:.2f} s, 32 thresholds {many:.2f} s")
paired = statistics.median(b / a for a, b in zip(*times.values()))
fastest = min(times["32 thresholds"]) / min(times["1 threshold"])
print(f"32 thresholds / 1 threshold: {paired:.3f} (median of the rounds), {fastest:.3f} (fastest "
      f"runs)  (goal <= {1.25 if tallies else 1.15})")
