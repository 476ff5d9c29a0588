#!/usr/bin/env python3
"""What the Python module costs against the command line, measured side by side in one run.

    bench/python-speed.py [build directory] [rounds] [runs]

Run with the Python the module is built for (Debian's /usr/bin/python3). Each round measures,
taking turns so that the machine's wandering speed touches all alike:
  - orlenda-experiment --runs RUNS --steps 999 --threads 2 --out /dev/null, wall time;
  - the same study from Python, orlenda.study(...) and Study.write(out="/dev/null"), timed
    inside Python (the interpreter's start and imports are reported apart);
  - Lattice.step() on 135 x 135, per step, in calls of one step and of 1000 steps, against
    orlenda-bench's BM_VectorStep (or BM_EnsembleStep without AVX-512), the kernel a study uses;
  - the same study with a trivial observer every 10 steps (observe=lambda view: view.step),
    against the study without one, both on two threads (goal: at least 0.8 x as fast);
  - orlenda.clusters on a 1024 x 1024 mask (45 % of cells marked) against scipy.ndimage.label
    with the clusters across the edges joined afterwards (where scipy is installed).
Prints the medians and the ratios (goal for the study: within 2 %).
"""
import json
import os
import statistics
import subprocess
import sys
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 60
sys.path.insert(0, os.path.join(build, "python"))
started = time.perf_counter()
import orlenda  # noqa: E402
import_seconds = time.perf_counter() - started

SEED = 1


def command_line():
    started = time.perf_counter()
    subprocess.run([f"{build}/orlenda-experiment", "--runs", str(runs), "--steps", "999",
                    "--seed", str(SEED), "--threads", "2", "--quiet", "--out", "/dev/null"],
                   check=True)
    return time.perf_counter() - started


def python_study():
    started = time.perf_counter()
    study = orlenda.study(runs=runs, steps=999, seed=SEED, threads=2, progress=False)
    study.write(out="/dev/null")
    return time.perf_counter() - started


def lattice_steps(per_call, steps=3000):
    lattice = orlenda.Lattice(135, 135, seed=SEED)
    started = time.perf_counter()
    for _ in range(steps // per_call):
        lattice.step(per_call)
    return (time.perf_counter() - started) / steps


def observed_study():
    started = time.perf_counter()
    orlenda.study(runs=runs, steps=999, seed=SEED, threads=2, progress=False,
                  observe=lambda view: view.step, every=10)
    return time.perf_counter() - started


def plain_study():
    started = time.perf_counter()
    orlenda.study(runs=runs, steps=999, seed=SEED, threads=2, progress=False)
    return time.perf_counter() - started


MASK = __import__("numpy").random.default_rng(1).random((1024, 1024)) < 0.45


def clusters_here():
    started = time.perf_counter()
    orlenda.clusters(MASK)
    return time.perf_counter() - started


def clusters_scipy():
    """scipy's labels on the plane, then the labels that meet across the edges joined."""
    import numpy as np
    from scipy import ndimage

    started = time.perf_counter()
    labels, count = ndimage.label(MASK)
    parent = np.arange(count + 1)

    def root(a):
        while parent[a] != a:
            parent[a] = parent[parent[a]]
            a = parent[a]
        return a

    for a, b in ((labels[:, 0], labels[:, -1]), (labels[0, :], labels[-1, :])):
        for x, y in zip(a[(a > 0) & (b > 0)], b[(a > 0) & (b > 0)]):
            rx, ry = root(x), root(y)
            if rx != ry:
                parent[max(rx, ry)] = min(rx, ry)
    roots = np.array([root(a) for a in range(count + 1)])
    np.bincount(roots[labels].ravel())
    return time.perf_counter() - started


def kernel_step():
    name = "BM_VectorStep" if orlenda.Lattice(8, 8, seed=1).kernel == "avx512" else "BM_EnsembleStep"
    output = subprocess.run([f"{build}/orlenda-bench", f"--benchmark_filter={name}$",
                             "--benchmark_format=json"], check=True, capture_output=True,
                            text=True).stdout
    result = json.loads(output)["benchmarks"][0]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3}[result["time_unit"]]
    return name, result["real_time"] * scale


try:
    import scipy  # noqa: F401
    have_scipy = True
except ImportError:
    have_scipy = False
times = {"command line": [], "python study": [], "step (1 a call)": [],
         "step (1000 a call)": [], "kernel step": [], "observed study": [], "plain study": [],
         "clusters": [], "scipy label + joins": []}
if not have_scipy:
    del times["scipy label + joins"]
kernel = None
for _ in range(rounds):
    times["command line"].append(command_line())
    times["python study"].append(python_study())
    times["step (1 a call)"].append(lattice_steps(1))
    times["step (1000 a call)"].append(lattice_steps(1000))
    kernel, seconds = kernel_step()
    times["kernel step"].append(seconds)
    times["observed study"].append(observed_study())
    times["plain study"].append(plain_study())
    times["clusters"].append(clusters_here())
    if have_scipy:
        times["scipy label + joins"].append(clusters_scipy())

median = {name: statistics.median(values) for name, values in times.items()}
print(f"import orlenda: {import_seconds * 1e3:.0f} ms (numpy included)")
for name, value in median.items():
    unit = "s" if value > 0.01 else "us"
    shown = value if unit == "s" else value * 1e6
    print(f"{name:20} median {shown:10.3f} {unit}")
print(f"study, Python / command line: {median['python study'] / median['command line']:.3f}"
      " (goal: at most 1.02)")
for name in ("step (1 a call)", "step (1000 a call)"):
    print(f"Lattice.{name} / {kernel}: {median[name] / median['kernel step']:.3f}")
print(f"study speed with an observer every 10 steps / without: "
      f"{median['plain study'] / median['observed study']:.3f} (goal: at least 0.8)")
if have_scipy:
    print(f"scipy.ndimage.label + edge joins / orlenda.clusters, 1024 x 1024: "
          f"{median['scipy label + joins'] / median['clusters']:.2f}")
