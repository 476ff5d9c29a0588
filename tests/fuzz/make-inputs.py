#!/usr/bin/python3
"""Writes the fuzz targets' seed corpora and the findings kept as saved inputs (each rebuilt from
what it showed), into corpus/TARGET and saved/TARGET beside this script.
Usage: make-inputs.py PATH-TO-orlenda-experiment"""
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "experiment"))
from study_test import TotalsLayout  # noqa: E402


def write(kind, target, name, content):
    folder = os.path.join(HERE, kind, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as file:
        file.write(content.encode() if isinstance(content, str) else content)


def u64(value):
    return struct.pack("<Q", value)


def header(steps, thresholds, sizes):
    """A totals file's start, up to and with its sizes (the checksum is the fuzz target's)."""
    version = b"1.5.0"
    content = b"ORLTOTAL" + u64(1) + u64(len(version)) + version + u64(1) + u64(steps)
    content += u64(thresholds) + b"".join(struct.pack("<d", 1.0 + t) for t in range(thresholds))
    return content + u64(len(sizes)) + b"".join(u64(c) + u64(r) for c, r in sizes)


def totals(program):
    with tempfile.TemporaryDirectory() as folder:
        def made(name, *options, size="4x3"):
            path = os.path.join(folder, name)
            subprocess.run([program, "--size", size, "--steps", "5", "--seed", "3", "--quiet",
                            "--out", "/dev/null", "--totals-out", path, *options], check=True)
            with open(path, "rb") as file:
                return file.read()

        one = made("one.bin", "--runs", "3", "--threshold", "1.5")
        write("corpus", "totals-file", "one-size.bin", one)
        write("corpus", "totals-file", "sweep.bin",
              made("sweep.bin", "--runs", "2", "--threshold", "1.5,nan,-1", size="4x3,1x1"))
        # Format version 5: passage fractions and every cluster measure, with the white counts
        # at wrap and the clusters by size. The files of formats 3 and 4 beside them in the corpus (fractions.bin,
        # fractions-format3.bin, percolation.bin) were written by 1.5.0, which kept only the
        # largest cluster, and stay as it wrote them.
        write("corpus", "totals-file", "clusters.bin",
              made("clusters.bin", "--runs", "3", "--threshold", "1.5,-1,nan",
                   "--passage-fractions", "0.1,0.25,1", "--clusters",
                   "--cluster-size-fractions", "0.25,0.5"))
        made("late.bin", "--runs", "2", "--first-run", "7", "--threshold", "1.5")
        merged = os.path.join(folder, "merged.bin")
        subprocess.run([program, "merge", os.path.join(folder, "one.bin"),
                        os.path.join(folder, "late.bin"), "--totals-out", merged], check=True)
        with open(merged, "rb") as file:
            write("corpus", "totals-file", "two-ranges.bin", file.read())

    # Format version 2: the same totals with two pieces of observations after them (bytes the
    # program carries, not reads).
    body = bytearray(one[:-32])
    body[8] = 2
    body += u64(2) + u64(5) + b"ORLOB" + u64(0)
    write("corpus", "totals-file", "observed.bin",
          bytes(body) + hashlib.sha256(bytes(body)).digest())

    # A sum far above runs times the largest magnitude: a mean beyond the largest was taken.
    layout = TotalsLayout(one)
    at = layout.maximum[0] + 16
    length = int.from_bytes(one[at:at + 8], "little")
    edited = bytearray(one)
    edited[at + 8 + length - 1] = 0xFF
    write("saved", "totals-file", "mean-above-the-largest.bin", bytes(edited))
    # 5,000 sizes of 1,000 thresholds in 88 kB: all made at once, 640 MB, before the file ran out.
    write("saved", "totals-file", "claims-many-sizes.bin",
          header(10, 1000, [(1 + s % 1000, 1 + s // 1000) for s in range(5000)]) + bytes(32))
    # 10,000 steps, none reached but the last: every step before it made, 640 MB.
    steps = 10000
    statistics = u64(steps) + u64(1000) + u64(1) + u64(0) * (steps - 1) + u64(1) + u64(0) * 2000
    write("saved", "totals-file", "claims-many-steps.bin",
          header(steps, 1000, [(2, 2)]) + u64(1) + u64(0) + u64(1) + u64(len(statistics)) +
          statistics + bytes(32))


def lists():
    for name, text in [("one", "4.5"), ("list", "3,4.5,6"), ("range", "2:6:0.5"),
                       ("named", "-1:1:1,nan,inf"), ("separator", "1.0,000.5"),
                       ("exponents", "1e-3:2e-3:1e-4"), ("sizes", "45x45,90x30,1x1"),
                       ("tenths", "0.1:0.35:0.1"), ("fractions", "0.1,0.25,1"),
                       ("fraction-ranges", "0.5:0.7:0.05,0.9,0.001:0.003:0.001")]:
        write("corpus", "lists", name, text)
    # Ranges whose values were written out with a million digits each: a minute and more.
    write("saved", "lists", "range-of-tiny-grid", "3e-999999:81:0.2")
    write("saved", "lists", "range-of-tinier-grid", "1e-999999:999:1")
    # Printed as "1,500", which reads as one number with a thousands separator.
    write("saved", "lists", "printed-as-thousands", "1.0,500")
    # Printed as 6.139387084541577, which reads back as its neighbour.
    write("saved", "lists", "printed-as-a-neighbour", "6.1393870845415774")


def locale_real():
    for name, text in [("point", ".4.5"), ("comma", ",-4,5e-3"), ("arabic", "\x02١٫٥ 12٫5"),
                       ("none", "\x03 12 "), ("large", ".1.7976931348623157e308"),
                       ("tiny", ".5e-324")]:
        write("corpus", "locale-real", name, text)
    write("saved", "locale-real", "exponent-past-any-range", ".1e99999999999999999999")


def extended(value):
    """An x87 extended real's 10 bytes (numpy's longdouble on x86-64)."""
    import numpy as np
    return np.longdouble(value).tobytes()[:10]


def saved_lattice(columns, rows, thresholds, states, peaks, steps=0, any_step=False, seed=5,
                  run=0, generator=5):
    return (struct.pack("<IIQQQQB", columns, rows, seed, run, steps, generator, int(any_step)) +
            struct.pack("<H", len(thresholds)) + b"".join(struct.pack("<d", t) for t in thresholds) +
            b"".join(extended(x) for x in states) + b"".join(extended(x) for x in peaks))


def restore():
    import numpy as np
    fifth = np.longdouble(1) / np.longdouble(5)
    write("corpus", "restore", "fresh-4x3",
          saved_lattice(4, 3, [2.0, 3.0], [1, -1, -1, 1, 1, 1, -1, -1, 1, -1, 1, 1], [0] * 12))
    write("corpus", "restore", "stepped-3x2",
          saved_lattice(3, 2, [float("nan"), -1.0, 1.5],
                        [1 + fifth, -3 * fifth, 2, 0, -1 - fifth, 3 * fifth],
                        [1 + 3 * fifth, 1, 2, 1 + fifth, 1 + fifth, 1], steps=4, any_step=True,
                        run=17, generator=0x9E3779B97F4A7C15))
    write("corpus", "restore", "off-the-grid-2x1",
          saved_lattice(2, 1, [4.5], [np.longdouble("1e-30"), np.longdouble("-1e200")],
                        [np.longdouble("1e-30"), 2], steps=9))
    # A state whose pair of doubles drops its last bits (2**-1080 is below every double), and a
    # negative peak: both refused.
    tiny = np.ldexp(np.longdouble(1) + np.ldexp(np.longdouble(1), -60), -1020)
    write("saved", "restore", "state-its-pair-loses", saved_lattice(1, 1, [2.0], [tiny], [1]))
    write("saved", "restore", "negative-peak", saved_lattice(1, 1, [2.0], [1], [-1.5]))
    write("saved", "restore", "thresholds-twice",
          saved_lattice(1, 1, [float("nan"), float("nan"), 2.0, 2.0], [1], [1]))


if __name__ == "__main__":
    totals(sys.argv[1])
    lists()
    locale_real()
    restore()
