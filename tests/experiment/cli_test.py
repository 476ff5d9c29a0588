#!/usr/bin/env python3
"""orlenda-experiment used from the command line: its files read by Python's csv module, the
same bytes whatever the number of threads, bad options refused, an interrupted run leaving no
file. Usage: cli_test.py PATH-TO-orlenda-experiment [unittest arguments]"""
import csv
import math
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = None
SMALL = ["--size", "24x17", "--steps", "60", "--seed", "2026", "--quiet"]


def run(*arguments, **options):
    return subprocess.run([PROGRAM, *arguments], capture_output=True, text=True, timeout=120,
                          **options)


def read_table(path):
    """The '#' lines as a dict, and the rows as dicts."""
    with open(path, newline="") as file:
        lines = file.read().splitlines()
    header = dict(line[2:].split(": ", 1) for line in lines if line.startswith("# ") and ": " in line)
    rows = list(csv.DictReader(line for line in lines if not line.startswith("#")))
    return header, rows


class Experiment(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def test_tables_read_back_with_a_csv_reader(self):
        result = run("--runs", "9", "--out", self.path("s.csv"), "--runs-out", self.path("r.csv"),
                     "--plot", self.path("p.png"), *SMALL)
        self.assertEqual(result.returncode, 0, result.stderr)
        header, rows = read_table(self.path("s.csv"))
        self.assertEqual(header["seed"], "2026")
        self.assertEqual(header["runs"], "9")
        self.assertEqual(header["size"], "24x17")
        self.assertEqual(header["threshold"], "4.5")
        self.assertEqual(list(rows[0]), ["step", "runs", "max_mean", "max_sd", "max_min", "max_q05",
                                         "max_q50", "max_q95", "max_max", "white_mean", "white_sd"])
        self.assertEqual([int(row["step"]) for row in rows], list(range(1, 61)))
        for row in rows:
            self.assertEqual(int(row["runs"]), 9)
            low, q05, q50, q95, high = (float(row[k]) for k in
                                        ("max_min", "max_q05", "max_q50", "max_q95", "max_max"))
            self.assertTrue(low <= q05 <= q50 <= q95 <= high, row)
            self.assertTrue(low <= float(row["max_mean"]) <= high, row)
            self.assertTrue(0 <= float(row["white_mean"]) <= 1, row)
        self.assertGreater(float(rows[-1]["white_mean"]), 0)

        _, runs = read_table(self.path("r.csv"))
        self.assertEqual(len(runs), 9 * 60)
        self.assertEqual({int(row["run"]) for row in runs}, set(range(9)))
        # The statistics agree with the runs they summarise.
        last = [float(row["largest_magnitude"]) for row in runs if row["step"] == "60"]
        self.assertAlmostEqual(sum(last) / 9, float(rows[-1]["max_mean"]), places=12)
        self.assertEqual(max(last), float(rows[-1]["max_max"]))
        with open(self.path("p.png"), "rb") as picture:
            self.assertEqual(picture.read(8), b"\x89PNG\r\n\x1a\n")

    def test_same_bytes_for_any_number_of_threads(self):
        outputs = []
        for threads in ("1", "2", "3"):
            stats, runs = self.path(f"s{threads}.csv"), self.path(f"r{threads}.csv")
            # 7 runs: shared unevenly among 2 and 3 threads.
            result = run("--runs", "7", "--threads", threads, "--out", stats, "--runs-out", runs,
                         *SMALL)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(stats, "rb") as a, open(runs, "rb") as b:
                outputs.append((a.read(), b.read()))
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(outputs[0], outputs[2])
        # Standard output carries the same table.
        self.assertEqual(run("--runs", "7", *SMALL).stdout.encode(), outputs[0][0])

    def test_bad_options_are_refused_with_one_line_and_no_file(self):
        out = self.path("s.csv")
        cases = [
            (["--runs"], "Missing value after '--runs'."),
            (["--runs", "abc"], "--runs: 'abc' is not a whole number of at least 1"),
            (["--runs", "0"], "--runs: '0' is not a whole number of at least 1"),
            (["--runs", "-3"], "--runs: '-3' is not a whole number of at least 1"),
            (["--steps", "0"], "--steps: '0' is not a whole number of at least 1"),
            (["--size", "0x5"], "--size: '0x5' is not COLUMNSxROWS, each a whole number from 1 "
                                "to 268435456, such as 135x135"),
            (["--size", "135"], "--size: '135' is not COLUMNSxROWS, each a whole number from 1 "
                                "to 268435456, such as 135x135"),
            (["--threshold", "abc"], "--threshold: 'abc' is not a number such as 4.5"),
            (["--threshold", "4,5"], "--threshold: '4,5' is not a number such as 4.5"),
            (["--threshold", "1e400"], "--threshold: '1e400' is too large for a double"),
            (["--threads", "-1"], "--threads: '-1' is not a whole number from 1 to 1024"),
            (["--seed", "18446744073709551616"],
             "--seed: '18446744073709551616' is not a whole number from 0 to 18446744073709551615"),
            (["--bogus"], "Unknown option 'bogus'."),
            (["stray"], "unexpected argument 'stray'"),
            (["--runs-out", self.path("none/r.csv")],
             f"--runs-out: cannot write '{self.path('none/r.csv')}': No such file or directory"),
            (["--plot", self.path("none/p.png")],
             f"--plot: cannot write '{self.path('none/p.png')}': No such file or directory"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                # --out goes first so that a refused option never leaves the statistics behind.
                result = run("--out", out, *arguments)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr, f"orlenda-experiment: {message}\n")
                self.assertEqual(result.stdout, "")
                self.assertEqual(os.listdir(self.folder.name), [])
        missing = self.path("none/s.csv")
        result = run("--out", missing)
        self.assertEqual((result.returncode, result.stderr), (2, f"orlenda-experiment: --out: cannot "
                         f"write '{missing}': No such file or directory\n"))
        # A lattice that does not fit in memory is refused before any is made.
        result = run("--size", "200000x200000", "--threads", "1")
        self.assertEqual(result.returncode, 2)
        self.assertRegex(result.stderr, r"^orlenda-experiment: --size: '200000x200000' needs "
                                        r"\d+ MiB for 1 lattice\(s\), more than the \d+ MiB of "
                                        r"memory here\n$")

    def test_nan_and_negative_thresholds_are_model_input(self):
        for threshold, white in (("nan", 0.0), ("-1", 1.0)):
            result = run("--threshold", threshold, "--runs", "2", *SMALL)
            self.assertEqual(result.returncode, 0, result.stderr)
            rows = list(csv.DictReader(l for l in result.stdout.splitlines() if not l.startswith("#")))
            self.assertEqual(float(rows[-1]["white_mean"]), white)

    def test_help_and_version(self):
        self.assertIn("--runs <N>", run("--help").stdout)
        version = run("--version")
        self.assertEqual((version.returncode, version.stdout), (0, "orlenda-experiment 1.0.0\n"))

    def test_interrupt_stops_at_once_and_leaves_no_file(self):
        program = subprocess.Popen([PROGRAM, "--runs", "100000", "--seed", "1", "--out",
                                    self.path("s.csv"), "--runs-out", self.path("r.csv"),
                                    "--plot", self.path("p.png")],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # Well into the runs (progress on a pipe shows only every tenth of them).
        time.sleep(1.0)
        self.assertIsNone(program.poll())
        program.send_signal(signal.SIGINT)
        sent = time.monotonic()
        _, stderr = program.communicate(timeout=10)
        self.assertLess(time.monotonic() - sent, 1.0)
        self.assertEqual(program.returncode, 130, stderr)
        self.assertIn("interrupted; no file written", stderr)
        self.assertEqual(os.listdir(self.folder.name), [])


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
