#!/usr/bin/env python3
"""orlenda-experiment as an MPI job of two single-threaded processes against one process with
two threads, on this machine, taking turns over several rounds.

    bench/mpi-speed.py [build directory] [rounds] [runs]

Prints the steps per second each reports (rank 0 counts every process's steps) and the wall
time of the whole command (mpirun's start-up included), with their medians and the ratio
(goal: the MPI job at least 0.9 × the one process)."""
import os
import re
import statistics
import subprocess
import sys
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
runs = sys.argv[3] if len(sys.argv) > 3 else "24"
program = f"{build}/orlenda-experiment"
common = ["--runs", runs, "--seed", "1", "--out", "/dev/null"]
launcher = ["mpirun", "-np", "2"] + (["--allow-run-as-root"] if os.geteuid() == 0 else [])


def measure(command):
    started = time.monotonic()
    result = subprocess.run(command, capture_output=True, text=True, check=True)
    wall = time.monotonic() - started
    rate = float(re.findall(r"(\d+) steps/s", result.stderr)[-1])
    return rate, wall


rates = {"threads": [], "mpi": []}
walls = {"threads": [], "mpi": []}
for round in range(rounds):
    for name, command in (("threads", [program, *common, "--threads", "2"]),
                          ("mpi", [*launcher, program, *common, "--threads", "1"])):
        rate, wall = measure(command)
        rates[name].append(rate)
        walls[name].append(wall)
    print(f"round {round + 1}: 1 process x 2 threads {rates['threads'][-1]:.0f} steps/s "
          f"({walls['threads'][-1]:.2f} s), 2 processes x 1 thread {rates['mpi'][-1]:.0f} steps/s "
          f"({walls['mpi'][-1]:.2f} s)", flush=True)

rate = {k: statistics.median(v) for k, v in rates.items()}
wall = {k: statistics.median(v) for k, v in walls.items()}
print(f"medians over {rounds} rounds of {runs} runs of 999 steps on 135 x 135:")
print(f"  steps/s: 2 processes {rate['mpi']:.0f}, 1 process {rate['threads']:.0f}: "
      f"ratio {rate['mpi'] / rate['threads']:.2f} (goal >= 0.9)")
print(f"  wall time: 2 processes {wall['mpi']:.2f} s, 1 process {wall['threads']:.2f} s: "
      f"throughput ratio {wall['threads'] / wall['mpi']:.2f}")
