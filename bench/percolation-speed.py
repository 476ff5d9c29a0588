#!/usr/bin/env python3
"""What following the white cells costs: orlenda-experiment with 8 thresholds, with every
percolation tally (--clusters: the cluster measures at every step, the wrap passage events and
the white counts at wrap; passage fractions; cluster sizes at two white fractions), against the
same study without them, taking turns over several rounds.

    bench/percolation-speed.py [build directory] [rounds] [runs] [threads] [size] [steps]

Defaults: 7 rounds, 24 runs, one thread, 135x135, 999 steps. Prints the medians of the
wall-clock times and, as this machine's speed wanders from one run to the next, the time with
the tallies relative to without two ways: the median of each round's ratio (the two runs side by
side) and the ratio of the fastest runs. Goals: at most 1.11 x the time (0.9 x the speed) at
135 x 135, 1.25 x at 512 x 512, 1.4 x at 2048 x 2048.
"""
import statistics
import sys

from turns import in_turns

build = sys.argv[1] if len(sys.argv) > 1 else "build"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
runs = sys.argv[3] if len(sys.argv) > 3 else "24"
threads = sys.argv[4] if len(sys.argv) > 4 else "1"
size = sys.argv[5] if len(sys.argv) > 5 else "135x135"
steps = sys.argv[6] if len(sys.argv) > 6 else "999"
COMMON = ["--runs", runs, "--seed", "1", "--threads", threads, "--quiet", "--out", "/dev/null",
          "--size", size, "--steps", steps, "--threshold", "2.5,3,3.5,4,4.5,5,5.5,6"]
CASES = {"without": [],
         "with": ["--clusters", "--passage-fractions", "0.1,0.25,0.5,0.9",
                  "--cluster-size-fractions", "0.3,0.5"]}

times = in_turns(f"{build}/orlenda-experiment", COMMON, CASES, rounds)
without, tallied = (statistics.median(times[name]) for name in CASES)
print(f"medians of {rounds} rounds, {runs} runs of {steps} steps on {size}, 8 thresholds, "
      f"{threads} thread(s): without {without:.2f} s, with every tally {tallied:.2f} s")
paired = statistics.median(b / a for a, b in zip(*times.values()))
fastest = min(times["with"]) / min(times["without"])
print(f"time with / without: {paired:.3f} (median of the rounds), {fastest:.3f} (fastest runs)")
