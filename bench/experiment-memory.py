#!/usr/bin/env python3
"""Peak resident memory of orlenda-experiment for configurations that stress its per-step totals.

    bench/experiment-memory.py [build directory]

Runs each configuration once and prints the peak resident set size of the process (from the
kernel's account of the finished child), against the bound the design page (docs/design.md) gives. The first one is
the case of a tiny lattice whose largest magnitudes spread over many octaves: goal under 64 MB.
"""
import subprocess
import sys

build = sys.argv[1] if len(sys.argv) > 1 else "build"
CASES = [
    ["--size", "2x1", "--runs", "2000", "--steps", "999"],
    ["--size", "2x2", "--runs", "2", "--steps", "30000"],
    ["--size", "135x135", "--runs", "20", "--steps", "999", "--threads", "2"],
]

# Each case under a fresh Python, whose only child is the program: its children's peak is the
# program's own (in KiB).
MEASURE = """
import resource, subprocess, sys
subprocess.run(sys.argv[1:], check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
"""

for case in CASES:
    command = [f"{build}/orlenda-experiment", *case, "--seed", "1", "--quiet", "--out",
               "/dev/null"]
    peak = int(subprocess.run([sys.executable, "-c", MEASURE, *command], capture_output=True,
                              text=True, check=True).stdout)
    print(f"{' '.join(case):50s} peak resident {peak / 1024:.1f} MiB")
