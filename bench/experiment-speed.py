#!/usr/bin/env python3
"""How fast orlenda-experiment runs the model, measured side by side in one run.

    bench/experiment-speed.py [build directory] [rounds] [runs]

Each round measures, one after the other (taking turns, so that the machine's wandering speed
touches all alike): orlenda-bench's step benchmarks on 135 x 135 (the window's step on its cells
as the experiment used it before its kernel, the x87 ensemble kernel, its floor, the vector
kernel (the fastest this processor runs), and a chain of dependent integer additions that gives
the clock), then orlenda-experiment with one thread and with two, and with one thread on each
kernel (forced by ORLENDA_KERNEL). Prints the medians, cycles per cell, and the ratios:
  - kernel against the window's step on cells (goal: at most 0.45),
  - kernel against its floor (goal: at most 1.6),
  - the experiment with one thread against the kernel alone through whole runs of 999 steps
    from their setups, in steps per second (goal: at least 0.9),
  - two threads against one (goal on two cores: at least 1.8),
  - the vector kernel against the x87 one, a step and whole runs (goal: at most 0.45), and the
    experiment with one thread on each,
  - one run of a large lattice (2048 x 2048, 50 steps) on two threads against one, its rows
    spread over the threads (goal on two cores: at least 1.7),
and the peak resident memory of the runs.

    bench/experiment-speed.py --large [build directory] [rounds] [other build directory]

measures instead one run of large lattices (135², 512², 2048², 4096²), in ns per cell and step,
on one thread and on two, with the vector kernel's steps in blocks (temporal blocking, as the
program makes them) and one at a time (ORLENDA_BLOCK_STEPS=1), taking turns, and where another
build is named (such as one of e95e824) its program too: the rate of each, the blocks' gain,
two threads against one, and the memory traffic a cell and step (estimated: a step reads a
cell's split and its peak and writes the split, 40 bytes, once a block).
"""
import json
import os
import re
import statistics
import subprocess
import sys
import time

if len(sys.argv) > 1 and sys.argv[1] == "--large":
    build = sys.argv[2] if len(sys.argv) > 2 else "build"
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    other = sys.argv[4] if len(sys.argv) > 4 else None
    # Steps for about 4e8 cell steps a run.
    sizes = {135: 20000, 512: 1500, 2048: 100, 4096: 25}

    def large(program, side, threads, block=None):
        environment = dict(os.environ)
        environment.pop("ORLENDA_BLOCK_STEPS", None)
        if block:
            environment["ORLENDA_BLOCK_STEPS"] = str(block)
        started = time.monotonic()
        subprocess.run([program, "--runs", "1", "--size", f"{side}x{side}", "--steps",
                        str(sizes[side]), "--seed", "1", "--quiet", "--threads", str(threads),
                        "--out", "/dev/null"], check=True, env=environment)
        return (time.monotonic() - started) / (side * side * sizes[side]) * 1e9

    kinds = {"blocks": (f"{build}/orlenda-experiment", None),
             "single steps": (f"{build}/orlenda-experiment", 1)}
    if other:
        kinds["other build"] = (f"{other}/orlenda-experiment", None)
    rates = {}
    for _ in range(rounds):
        for side in sizes:
            for threads in (1, 2):
                for kind, (program, block) in kinds.items():
                    rates.setdefault((side, threads, kind), []).append(
                        large(program, side, threads, block))
    rate = {key: statistics.median(values) for key, values in rates.items()}
    print(f"ns per cell and step, medians of {rounds} rounds (one run: setup and steps)")
    for side in sizes:
        for threads in (1, 2):
            shown = ", ".join(f"{kind} {rate[(side, threads, kind)]:.2f}" for kind in kinds)
            gain = rate[(side, threads, "single steps")] / rate[(side, threads, "blocks")]
            print(f"  {side:>4}² {threads} thread{'s' if threads > 1 else ' '}: {shown};"
                  f" blocks {gain:.2f} x as fast")
    for side in sizes:
        print(f"  {side:>4}²: two threads / one, blocks: "
              f"{rate[(side, 1, 'blocks')] / rate[(side, 2, 'blocks')]:.2f} x as fast")
        if other:
            print(f"  {side:>4}², one thread: blocks / other build: "
                  f"{rate[(side, 1, 'other build')] / rate[(side, 1, 'blocks')]:.2f} x as fast")
    print(f"  2048², one thread, blocks / 135²: "
          f"{rate[(2048, 1, 'blocks')] / rate[(135, 1, 'blocks')]:.2f} x the time per cell")
    if other:
        # The measure: one run of 2048 x 2048 and 200 steps on one thread, this build
        # and the other taking turns.
        goal = {"this build": [], "other build": []}
        for _ in range(rounds):
            for kind, program in (("this build", f"{build}/orlenda-experiment"),
                                  ("other build", f"{other}/orlenda-experiment")):
                started = time.monotonic()
                subprocess.run([program, "--runs", "1", "--size", "2048x2048", "--steps", "200",
                                "--seed", "1", "--quiet", "--threads", "1", "--out", "/dev/null"],
                               check=True)
                goal[kind].append(time.monotonic() - started)
        mine, theirs = (statistics.median(goal[kind]) for kind in goal)
        print(f"  --runs 1 --size 2048x2048 --steps 200, one thread: {mine:.2f} s against "
              f"{theirs:.2f} s, {theirs / mine:.2f} x as fast")
    print("memory traffic, estimated: a step reads each cell's split (16 bytes) and peak (8) and "
          "writes the split (16, and 16 more where the line is first read), 40-56 bytes a cell; "
          "with blocks of 8 (lattices from 2^18 cells) once a block, and the peak's lo and "
          "count (10) are fetched ahead then too: 7-8 bytes a cell and step; 135² (0.9 MB of "
          "splits and peaks) stays in the cache either way")
    sys.exit(0)

build = sys.argv[1] if len(sys.argv) > 1 else "build"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
runs = sys.argv[3] if len(sys.argv) > 3 else "12"
CELLS = 135 * 135
BENCHMARKS = ["BM_CellStep", "BM_EnsembleStep", "BM_EnsembleRun", "BM_EnsembleFloor", "BM_ClockChain",
              "BM_CostAdditions", "BM_CostStoreExtended", "BM_CostStorePair", "BM_VectorStep",
              "BM_VectorRun"]
# The program's peak memory: its only child's, from a fresh Python.
MEASURE = """
import resource, subprocess, sys
result = subprocess.run(sys.argv[1:], capture_output=True, text=True, check=True)
sys.stdout.write(result.stderr)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
"""


def bench():
    output = subprocess.run(
        [f"{build}/orlenda-bench", "--benchmark_filter=" + "|".join(b + "$" for b in BENCHMARKS),
         "--benchmark_repetitions=3", "--benchmark_format=json"],
        capture_output=True, text=True, check=True).stdout
    times = {}
    for result in json.loads(output)["benchmarks"]:
        if result.get("aggregate_name") == "median":
            unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3}[result["time_unit"]]
            times[result["run_name"]] = result["real_time"] * unit
    return times


def experiment(threads, kernel=None):
    environment = dict(os.environ)
    if kernel:
        environment["ORLENDA_KERNEL"] = kernel
    output = subprocess.run(
        [sys.executable, "-c", MEASURE, f"{build}/orlenda-experiment", "--runs", runs,
         "--seed", "1", "--threads", str(threads), "--out", "/dev/null"],
        capture_output=True, text=True, check=True, env=environment).stdout.strip().splitlines()
    rate = float(re.search(r"(\d+) steps/s", output[-2]).group(1))
    return rate, int(output[-1])


def large_run(threads):
    """Seconds for one run of a 2048 x 2048 lattice, set up and 50 steps."""
    started = time.monotonic()
    subprocess.run([f"{build}/orlenda-experiment", "--runs", "1", "--size", "2048x2048",
                    "--steps", "50", "--seed", "1", "--quiet", "--threads", str(threads),
                    "--out", "/dev/null"], check=True)
    return time.monotonic() - started


measured = {}
for round in range(rounds):
    times = bench()
    one, memory1 = experiment(1)
    two, memory2 = experiment(2)
    x87, _ = experiment(1, "x87")
    vector, _ = experiment(1)
    large1, large2 = large_run(1), large_run(2)
    for key, value in [*times.items(), ("one", one), ("two", two), ("memory1", memory1),
                       ("memory2", memory2), ("x87", x87), ("vector", vector),
                       ("large1", large1), ("large2", large2)]:
        measured.setdefault(key, []).append(value)
    print(f"round {round + 1}: cell step {times['BM_CellStep'] * 1e6:.0f} us, kernel "
          f"{times['BM_EnsembleStep'] * 1e6:.0f} us, floor {times['BM_EnsembleFloor'] * 1e6:.0f} us;"
          f" experiment 1 thread {one:.0f} steps/s, 2 threads {two:.0f}", flush=True)

m = {key: statistics.median(values) for key, values in measured.items()}
clock = (1 << 20) / m["BM_ClockChain"]  # additions, one a cycle, per second


def cycles(name):
    return m[name] * clock / CELLS


# Whole runs from their setups, as the experiment makes them (BM_EnsembleRun times 999 steps).
kernel_rate = 999 / m["BM_EnsembleRun"]
print(f"\nmedians of {rounds} rounds; clock about {clock / 1e9:.2f} GHz; {runs} runs of 999 steps "
      f"on 135 x 135")
print("cycles per cell:")
print(f"  five additions and a division, states in registers    {cycles('BM_CostAdditions'):5.1f}")
print(f"  + the new state stored as an 80-bit value               {cycles('BM_CostStoreExtended'):5.1f}")
print(f"  + stored instead as a pair of doubles                   {cycles('BM_CostStorePair'):5.1f}")
print(f"  kernel floor (loads, sums, division, store, no draws)   {cycles('BM_EnsembleFloor'):5.1f}")
print(f"  kernel (draws, largest state, peaks included)           {cycles('BM_EnsembleStep'):5.1f}")
print(f"  kernel through whole runs from their setups             {m['BM_EnsembleRun'] / 999 * clock / CELLS:5.1f}")
print(f"  the window's step on cells                              {cycles('BM_CellStep'):5.1f}")
print(f"kernel / window's step on cells:   {m['BM_EnsembleStep'] / m['BM_CellStep']:.2f}  "
      "(goal <= 0.45)")
print(f"kernel / its floor:                {m['BM_EnsembleStep'] / m['BM_EnsembleFloor']:.2f}  "
      "(goal <= 1.6)")
print(f"experiment 1 thread on x87 / the x87 kernel through whole runs: "
      f"{m['x87'] / kernel_rate:.2f}  (goal >= 0.9)")
print(f"2 threads / 1 thread:              {m['two'] / m['one']:.2f}  (goal >= 1.8)")
if "BM_VectorStep" in m:
    print(f"vector kernel, cycles per cell:    {cycles('BM_VectorStep'):.1f} a step, "
          f"{m['BM_VectorRun'] / 999 * clock / CELLS:.1f} through whole runs")
    print(f"vector / x87 kernel:               {m['BM_VectorStep'] / m['BM_EnsembleStep']:.2f} a step, "
          f"{m['BM_VectorRun'] / m['BM_EnsembleRun']:.2f} whole runs  (goal <= 0.45)")
    print(f"experiment 1 thread on the vector kernel / the vector kernel through whole runs: "
          f"{m['vector'] / (999 / m['BM_VectorRun']):.2f}  (goal >= 0.9)")
    print(f"experiment 1 thread, vector / x87: {m['vector'] / m['x87']:.2f} x the steps per second")
print(f"one 2048 x 2048 run, 2 threads / 1: {m['large1'] / m['large2']:.2f} x as fast  (goal >= 1.7)")
print(f"peak resident memory: {m['memory1'] / 1024:.1f} MB with 1 thread, "
      f"{m['memory2'] / 1024:.1f} MB with 2")
