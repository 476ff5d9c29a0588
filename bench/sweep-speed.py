#!/usr/bin/env python3
"""What a sweep of thresholds costs: orlenda-experiment with 32 thresholds against one, on the
same runs, taking turns over several rounds.

    bench/sweep-speed.py [build directory] [rounds] [runs]

Prints the medians of the wall-clock times and, as this machine's speed wanders from one run to
the next, the ratio two ways: the median of each round's ratio (the two runs side by side) and
the ratio of the fastest runs (goal: at most 1.15).
"""
import statistics
import sys

from turns import in_turns

build = sys.argv[1] if len(sys.argv) > 1 else "build"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
runs = sys.argv[3] if len(sys.argv) > 3 else "8"
COMMON = ["--runs", runs, "--seed", "1", "--threads", "1", "--quiet", "--out", "/dev/null"]
CASES = {"1 threshold": ["--threshold", "4.5"],
         "32 thresholds": ["--threshold", "1:4.1:0.1"]}

times = in_turns(f"{build}/orlenda-experiment", COMMON, CASES, rounds)
one, many = (statistics.median(times[name]) for name in CASES)
print(f"medians of {rounds} rounds, {runs} runs of 999 steps on 135 x 135, one thread: "
      f"1 threshold {one:.2f} s, 32 thresholds {many:.2f} s")
paired = statistics.median(b / a for a, b in zip(*times.values()))
fastest = min(times["32 thresholds"]) / min(times["1 threshold"])
print(f"32 thresholds / 1 threshold: {paired:.3f} (median of the rounds), {fastest:.3f} (fastest "
      f"runs)  (goal <= 1.15)")
