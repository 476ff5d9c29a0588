#!/usr/bin/env python3
"""How fast orlenda-experiment runs the model, measured side by side with the bare step.

    bench/experiment-speed.py [build directory] [rounds] [runs]

Each round measures, one after the other: orlenda-bench's bare step (one sweep of the window's
step on 135 x 135) and the floor of the step's own arithmetic; then orlenda-experiment with one
thread and with two. Prints the medians and the ratios:
  - one thread against what the bare step allows (goal: at least 0.9),
  - two threads against one (goal on two cores: at least 1.8),
  - the bare step against its arithmetic floor (goal: at most 1.25),
and the resident memory of the runs.
"""
import json
import re
import statistics
import subprocess
import sys

build = sys.argv[1] if len(sys.argv) > 1 else "build"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
runs = sys.argv[3] if len(sys.argv) > 3 else "12"


def bench():
    output = subprocess.run(
        [f"{build}/orlenda-bench", "--benchmark_filter=BM_BareStep$|BM_ArithmeticFloor",
         "--benchmark_repetitions=3", "--benchmark_format=json"],
        capture_output=True, text=True, check=True).stdout
    times = {}
    for result in json.loads(output)["benchmarks"]:
        if result.get("aggregate_name") == "median":
            times[result["run_name"]] = result["real_time"] * {"ns": 1e-9, "us": 1e-6}[result["time_unit"]]
    return times["BM_BareStep"], times["BM_ArithmeticFloor"]


def experiment(threads):
    result = subprocess.run(
        ["/usr/bin/time", "-f", "%M", f"{build}/orlenda-experiment", "--runs", runs, "--seed", "1",
         "--threads", str(threads), "--out", "/dev/null"],
        capture_output=True, text=True, check=True)
    lines = result.stderr.strip().splitlines()
    rate = float(re.search(r"(\d+) steps/s", lines[-2]).group(1))
    return rate, int(lines[-1])


measured = {"bare": [], "floor": [], "one": [], "two": [], "memory1": [], "memory2": []}
for round in range(rounds):
    bare, floor = bench()
    one, memory1 = experiment(1)
    two, memory2 = experiment(2)
    measured["bare"].append(1 / bare)
    measured["floor"].append(1 / floor)
    measured["one"].append(one)
    measured["two"].append(two)
    measured["memory1"].append(memory1)
    measured["memory2"].append(memory2)
    print(f"round {round + 1}: bare step {1 / bare:.0f}/s, floor {1 / floor:.0f}/s, "
          f"1 thread {one:.0f}/s, 2 threads {two:.0f}/s", flush=True)

m = {key: statistics.median(values) for key, values in measured.items()}
print(f"steps per second (medians of {rounds} rounds, {runs} runs of 999 steps on 135 x 135):")
print(f"  bare step {m['bare']:.0f}, arithmetic floor {m['floor']:.0f}, "
      f"experiment with 1 thread {m['one']:.0f}, with 2 threads {m['two']:.0f}")
print(f"1 thread / bare step:       {m['one'] / m['bare']:.2f}  (goal >= 0.9)")
print(f"2 threads / 1 thread:       {m['two'] / m['one']:.2f}  (goal >= 1.8)")
print(f"bare step time / floor:     {m['floor'] / m['bare']:.2f}  (goal <= 1.25)")
print(f"resident memory: {m['memory1'] / 1024:.1f} MB with 1 thread, "
      f"{m['memory2'] / 1024:.1f} MB with 2")
