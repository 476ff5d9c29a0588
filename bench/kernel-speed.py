#!/usr/bin/env python3
"""Each kernel this processor runs against the x87 kernel, measured side by side in one run.

    bench/kernel-speed.py [build directory] [rounds] [other build directory]

Each round times orlenda-experiment on every kernel this processor runs (forced by
ORLENDA_KERNEL; `--version` says which ones it takes), taking turns so that the machine's
wandering speed touches all alike: `--runs 6 --steps 999 --threads 1` on 135 x 135 and one run of
a 2048 x 2048 lattice (50 steps, blocks of steps as the program makes them). Where another build
is named (such as one of 5960e4a, whose AVX-512 kernel was written by hand), its program on its
own fastest kernel takes its turn too. Prints each kernel's median time and its ratios: against
the x87 kernel (how many times as fast) and against the other build's (the time, as a ratio).
"""
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from turns import timed  # noqa: E402

build = sys.argv[1] if len(sys.argv) > 1 else "build"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
other = sys.argv[3] if len(sys.argv) > 3 else None

CANDIDATES = ["x87", "avx512", "avx2", "neon", "sve", "sve2"]
WORKLOADS = {
    "135x135": ["--runs", "6", "--steps", "999", "--threads", "1", "--seed", "1"],
    "2048x2048": ["--runs", "1", "--size", "2048x2048", "--steps", "50", "--threads", "1",
                  "--seed", "1"],
}


def kernel_taken(program, kernel):
    environment = dict(os.environ, ORLENDA_KERNEL=kernel)
    version = subprocess.run([program, "--version"], capture_output=True, text=True, check=True,
                             env=environment).stdout
    return version.splitlines()[1].removeprefix("kernel: ")


def run_on(program, kernel, arguments):
    """A case: the program on that kernel (None: the one it chooses)."""
    environment = dict(os.environ, ORLENDA_KERNEL=kernel) if kernel else None
    command = [program, *arguments, "--quiet", "--out", "/dev/null"]
    return lambda: timed(command, environment)


program = f"{build}/orlenda-experiment"
kernels = [k for k in CANDIDATES if kernel_taken(program, k) == k]
cases = {}
for workload, arguments in WORKLOADS.items():
    for kernel in kernels:
        cases[(workload, kernel)] = run_on(program, kernel, arguments)
    if other:
        cases[(workload, "other")] = run_on(f"{other}/orlenda-experiment", None, arguments)

times = {name: [] for name in cases}
for round in range(rounds):
    for name, command in cases.items():
        times[name].append(command())
    print(f"round {round + 1}: " + ", ".join(f"{w} {k} {times[(w, k)][-1]:.2f} s"
                                              for (w, k) in cases), flush=True)

print(f"\nmedians of {rounds} rounds (kernels here: {', '.join(kernels)})")
for workload in WORKLOADS:
    x87 = statistics.median(times[(workload, "x87")])
    for kernel in kernels + (["other"] if other else []):
        median = statistics.median(times[(workload, kernel)])
        line = f"{workload:>10} {kernel:>7}: {median:7.2f} s, {x87 / median:4.2f} x the x87 kernel's speed"
        if other and kernel != "other":
            # Per-round ratios against the other build, so that each round's speed cancels out.
            ratios = [a / b for a, b in zip(times[(workload, kernel)], times[(workload, "other")])]
            line += f", {statistics.median(ratios):4.2f} x the other build's time"
        print(line)
