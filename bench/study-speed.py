#!/usr/bin/env python3
"""What long studies cost: keeping a checkpoint, the size of a totals file, merging many.

    bench/study-speed.py [build directory] [rounds] [runs]

Takes turns over several rounds between a short default study (135 x 135, 999 steps, one
threshold) with and without --checkpoint. A study this short writes its checkpoint only at the
end, so the difference of the medians is what one checkpoint costs; kept every 30 s, that is
its share of a study's time (goal: under 2 %). Then prints the size of totals files, and the
time to merge 100 totals files of disjoint ranges (goal: seconds).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
runs = sys.argv[3] if len(sys.argv) > 3 else "24"
program = f"{build}/orlenda-experiment"
folder = tempfile.mkdtemp()
common = ["--runs", runs, "--seed", "1", "--quiet", "--out", "/dev/null"]


def timed(*arguments):
    started = time.monotonic()
    subprocess.run([program, *common, *arguments], check=True)
    return time.monotonic() - started


plain, kept = [], []
for round in range(rounds):
    plain.append(timed())
    kept.append(timed("--checkpoint", os.path.join(folder, "checkpoint.bin")))
    print(f"round {round + 1}: plain {plain[-1]:.2f} s, with --checkpoint {kept[-1]:.2f} s",
          flush=True)
one = statistics.median(kept) - statistics.median(plain)
print(f"medians: plain {statistics.median(plain):.2f} s, with --checkpoint "
      f"{statistics.median(kept):.2f} s: one checkpoint costs about {one * 1000:.0f} ms, "
      f"{max(one, 0) / 30 * 100:.2f} % of a study's time at one every 30 s")

totals = os.path.join(folder, "totals.bin")
subprocess.run([program, *common, "--totals-out", totals], check=True)
print(f"totals file of {runs} runs of the default study: {os.path.getsize(totals) / 1e6:.2f} MB")
default = os.path.join(folder, "default.bin")
subprocess.run([program, "--seed", "1", "--quiet", "--out", "/dev/null", "--totals-out", default],
               check=True)
print(f"totals file of the default study (100 runs): {os.path.getsize(default) / 1e6:.2f} MB")

# 100 files of one run each, runs 0 to 99: made once, then merged.
pieces = []
for first in range(100):
    piece = os.path.join(folder, f"piece{first}.bin")
    subprocess.run([program, "--seed", "1", "--quiet", "--runs", "1", "--first-run", str(first),
                    "--size", "45x45", "--threads", "1", "--out", "/dev/null", "--totals-out",
                    piece], check=True)
    pieces.append(piece)
started = time.monotonic()
subprocess.run([program, "merge", *pieces, "--out", "/dev/null", "--quiet"], check=True)
print(f"merging 100 totals files: {time.monotonic() - started:.2f} s")
