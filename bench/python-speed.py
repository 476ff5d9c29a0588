#!/usr/bin/env python3
"""What the Python module costs against the command line, measured side by side in one run.

    bench/python-speed.py [build directory] [rounds] [runs]

Run with the Python the module is built for (Debian's /usr/bin/python3). Each round measures,
taking turns so that the machine's wandering speed touches all alike:
  - orlenda-experiment --runs RUNS --steps 999 --threads 2 --out /dev/null, wall time;
  - the same study from Python, orlenda.study(...) and Study.write(out="/dev/null"), timed
    inside Python (the interpreter's start and imports are reported apart);
  - Lattice.step() on 135 x 135, per step, in calls of one step and of 1000 steps, against
    orlenda-bench's BM_VectorStep/<kernel> (or BM_EnsembleStep without a vector kernel), the kernel a study uses;
  - the same study with a trivial observer every 10 steps (observe=lambda view: view.step),
    against the study without one, both on two threads (goal: at least 0.8 x as fast);
  - the same with that observer every step;
  - orlenda.clusters on a 1024 x 1024 mask (45 % of cells marked) against scipy.ndimage.label
    with the clusters across the edges joined afterwards by scipy.sparse.csgraph (where scipy
    is installed), and the first call in a fresh process;
  - copy.copy of a 1000 x 1000 lattice against reading its states and peaks, and making a
    2000 x 2000 lattice;
  - the tables: Study.runs and runs_exact of 300,000 rows, the observations of an observer
    returning 1,000 keys at 4,000 looks (with the peak of memory while it is built), and the
    size of a sweep's picture in Jupyter (Study._repr_html_).
Prints the medians and the ratios (goal for the study: within 2 %). Note the machine's load
(printed from /proc/loadavg at the start and the end).
"""
import copy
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


def observed_every_step():
    started = time.perf_counter()
    orlenda.study(runs=runs, steps=999, seed=SEED, threads=2, progress=False,
                  observe=lambda view: view.step, every=1)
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
    """scipy's labels on the plane, then the labels that meet across the edges joined, all in
    vectorised code (scipy.sparse.csgraph), and the sizes counted."""
    import numpy as np
    from scipy import ndimage, sparse
    from scipy.sparse import csgraph

    started = time.perf_counter()
    labels, count = ndimage.label(MASK)
    a = np.concatenate([labels[:, 0], labels[0, :]])
    b = np.concatenate([labels[:, -1], labels[-1, :]])
    meet = (a > 0) & (b > 0)
    links = sparse.coo_matrix((np.ones(meet.sum()), (a[meet], b[meet])),
                              shape=(count + 1, count + 1))
    _, roots = csgraph.connected_components(links, directed=False)
    np.bincount(roots[labels].ravel())
    return time.perf_counter() - started


def clusters_fresh_process():
    """The first orlenda.clusters call of a fresh process, wall time inside it."""
    code = ("import time, numpy, orlenda\n"
            "mask = numpy.random.default_rng(1).random((1024, 1024)) < 0.45\n"
            "started = time.perf_counter(); orlenda.clusters(mask)\n"
            "print(time.perf_counter() - started)")
    output = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                            text=True, env={**os.environ, "PYTHONPATH": os.path.join(build, "python")})
    return float(output.stdout)


LARGE = orlenda.Lattice(1000, 1000, seed=SEED)


def lattice_copy():
    started = time.perf_counter()
    copy.copy(LARGE)
    return time.perf_counter() - started


def lattice_arrays():
    started = time.perf_counter()
    LARGE.states, LARGE.peaks
    return time.perf_counter() - started


def lattice_made():
    started = time.perf_counter()
    orlenda.Lattice(2000, 2000, seed=SEED)
    return time.perf_counter() - started


def tables():
    """Seconds for runs, runs_exact (300,000 rows) and a 1,000-key observer's table, and that
    table's peak of memory in MB."""
    import tracemalloc

    study = orlenda.study(runs=300, steps=999, sizes=(16, 16), seed=SEED, progress=False,
                          runs_table=True)
    seconds = []
    for name in ("runs", "runs_exact"):
        started = time.perf_counter()
        getattr(study, name)
        seconds.append(time.perf_counter() - started)
    keys = [f"k{i}" for i in range(1000)]
    observed = orlenda.study(runs=4, steps=999, sizes=(8, 8), seed=SEED, progress=False,
                             observe=lambda view: dict.fromkeys(keys, 1.5), every=1)
    tracemalloc.start()
    started = time.perf_counter()
    observed.observations
    seconds.append(time.perf_counter() - started)
    peak = tracemalloc.get_traced_memory()[1] / 2 ** 20
    tracemalloc.stop()
    return seconds, peak


def kernel_step():
    # The kernel a study uses: each vector kernel's benchmark is named for it (BM_VectorStep/avx2).
    kernel = orlenda.Lattice(8, 8, seed=1).kernel
    name = f"BM_VectorStep/{kernel}" if kernel != "x87" else "BM_EnsembleStep"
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
         "step (1000 a call)": [], "kernel step": [], "observed study": [],
         "observed every step": [], "plain study": [], "clusters": [], "scipy label + joins": [],
         "clusters, fresh process": [], "copy 1000x1000": [], "states+peaks 1000x1000": [],
         "Lattice(2000, 2000)": [], "Study.runs": [], "Study.runs_exact": [],
         "observations 1000 keys": []}
peaks = []
with open("/proc/loadavg") as load:
    print("load average at the start:", load.read().split()[:3])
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
    times["observed every step"].append(observed_every_step())
    times["plain study"].append(plain_study())
    times["clusters"].append(clusters_here())
    if have_scipy:
        times["scipy label + joins"].append(clusters_scipy())
    times["clusters, fresh process"].append(clusters_fresh_process())
    times["copy 1000x1000"].append(lattice_copy())
    times["states+peaks 1000x1000"].append(lattice_arrays())
    times["Lattice(2000, 2000)"].append(lattice_made())
    (runs_seconds, exact_seconds, observed_seconds), peak = tables()
    times["Study.runs"].append(runs_seconds)
    times["Study.runs_exact"].append(exact_seconds)
    times["observations 1000 keys"].append(observed_seconds)
    peaks.append(peak)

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
print(f"study speed with an observer every step / without: "
      f"{median['plain study'] / median['observed every step']:.3f}")
if have_scipy:
    print(f"scipy.ndimage.label + csgraph edge joins / orlenda.clusters, 1024 x 1024: "
          f"{median['scipy label + joins'] / median['clusters']:.2f}")
print(f"copy.copy / reading states and peaks, 1000 x 1000: "
      f"{median['copy 1000x1000'] / median['states+peaks 1000x1000']:.2f}")
print(f"observations of 1000 keys x {4 * 1000 + 4} looks: peak {statistics.median(peaks):.0f} MB "
      f"for a table of {4004 * 1004 * 8 / 2 ** 20:.0f} MB")
sweep = orlenda.study(runs=10, steps=999, sizes=[(16, 16), (32, 32), (64, 64)],
                      thresholds="2:6:0.5", seed=SEED, progress=False)
print(f"Study._repr_html_ of a 3-size x 9-threshold sweep of 999 steps: "
      f"{len(sweep._repr_html_()) / 1e3:.0f} kB (the picture's SVG: "
      f"{len(sweep._picture_svg()) / 1e3:.0f} kB)")
with open("/proc/loadavg") as load:
    print("load average at the end:", load.read().split()[:3])
