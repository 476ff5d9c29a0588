#!/usr/bin/env python3
"""A study spread over a local Dask cluster against the same study in one process.

    bench/dask-speed.py [build directory] [rounds] [runs] [pieces]

Run with Debian's /usr/bin/python3 (python3-distributed). Each round, taking turns: the study
of RUNS runs x 999 steps at 135 x 135 in one process with two threads, and the same on a local
cluster of two single-threaded worker processes in PIECES pieces (by default 8: several a
worker, so the last ones even out; goal: at least 0.9 x as fast); then a piece's Study (a
quarter of the runs) pickled, taken up and the four merged, per piece.
Prints the medians, the ratio and the machine's load at the start and the end.
"""
import os
import pickle
import statistics
import sys
import time


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 40
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 8
    sys.path.insert(0, os.path.join(build, "python"))
    import orlenda
    from dask.distributed import Client, LocalCluster

    def timed(call):
        started = time.perf_counter()
        call()
        return time.perf_counter() - started

    quarter = max(1, runs // 4)
    pieces = [orlenda.study(runs=quarter, first_run=k * quarter, steps=999, seed=1, threads=2,
                            progress=False) for k in range(4)]
    with open("/proc/loadavg") as load:
        print("load average at the start:", load.read().split()[:3])
    spread = f"dask, {count} pieces"
    times = {"one process": [], spread: [], "piece round trip": []}
    with LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        for _ in range(rounds):
            times["one process"].append(timed(lambda: orlenda.study(
                runs=runs, steps=999, seed=1, threads=2, progress=False)))
            times[spread].append(timed(lambda: orlenda.study(
                runs=runs, steps=999, seed=1, progress=False, executor=client, pieces=count)))
            times["piece round trip"].append(timed(lambda: orlenda.merge(
                [pickle.loads(pickle.dumps(piece)) for piece in pieces])) / 4)
    median = {name: statistics.median(values) for name, values in times.items()}
    for name, value in median.items():
        print(f"{name:18} median {value:8.3f} s")
    print(f"Dask cluster / one process: {median['one process'] / median[spread]:.3f} x "
          "as fast (goal: at least 0.9)")
    with open("/proc/loadavg") as load:
        print("load average at the end:", load.read().split()[:3])


if __name__ == "__main__":
    main()
