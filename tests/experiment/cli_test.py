#!/usr/bin/env python3
"""orlenda-experiment used from the command line: its files read by Python's csv module, the
same bytes whatever the number of threads and as kept in golden files, bad options refused,
outputs written as Unix tools write them (special files in place, all or nothing), interrupts
leaving no file. Usage: cli_test.py PATH-TO-orlenda-experiment [unittest arguments]"""
import csv
import math
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from signs import await_running, await_sign, await_work, catches, ignores

PROGRAM = None
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")
SMALL = ["--size", "24x17", "--steps", "60", "--seed", "2026", "--quiet"]


def run(*arguments, stdout=subprocess.PIPE, **options):
    return subprocess.run([PROGRAM, *arguments], stdout=stdout, stderr=subprocess.PIPE, text=True,
                          timeout=120, **options)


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
        self.assertEqual(header["thresholds"], "4.5")
        self.assertEqual(header["sizes"], "24x17")
        self.assertEqual(list(rows[0]), ["width", "height", "threshold", "step", "runs", "max_mean",
                                         "max_sd", "max_min", "max_q05", "max_q50", "max_q95",
                                         "max_max", "white_mean", "white_sd"])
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
        whole = "is not a whole number from 1 to 268435456"
        cases = [
            (["--runs"], "Missing value after '--runs'."),
            (["--runs", "abc"], f"--runs: 'abc' {whole}"),
            (["--runs", "0"], f"--runs: '0' {whole}"),
            (["--runs", "-3"], f"--runs: '-3' {whole}"),
            (["--runs", " 10"], f"--runs: ' 10' {whole}"),
            # The most runs whose random streams cannot meet, and one more.
            (["--runs", "268435457"], f"--runs: '268435457' {whole}"),
            (["--steps", "0"], "--steps: '0' is not a whole number of at least 1"),
            (["--steps", "1000000000"],
             "--steps: '1000000000' is too many for a lattice of 18225 cells: a run may take at "
             "most 2^36 random draws, one per cell at the setup and at every step (at most "
             "3770615 steps here)"),
            (["--steps", "3770616"],
             "--steps: '3770616' is too many for a lattice of 18225 cells: a run may take at "
             "most 2^36 random draws, one per cell at the setup and at every step (at most "
             "3770615 steps here)"),
            (["--steps", "18446744073709551615"],
             "--steps: '18446744073709551615' is too many for a lattice of 18225 cells: a run "
             "may take at most 2^36 random draws, one per cell at the setup and at every step "
             "(at most 3770615 steps here)"),
            (["--size", "0x5"], "--size: '0x5' is not COLUMNSxROWS, each a whole number from 1 "
                                "to 268435456, such as 135x135"),
            (["--size", "135"], "--size: '135' is not COLUMNSxROWS, each a whole number from 1 "
                                "to 268435456, such as 135x135"),
            (["--threshold", "abc"], "--threshold: 'abc' is not a number such as 4.5"),
            (["--threshold", "3,,6"], "--threshold: item 2 of '3,,6' is empty"),
            (["--threshold", "6:2:0.5"],
             "--threshold: '6:2:0.5' runs backwards: STOP must be at least START"),
            (["--threshold", "2:6:0"], "--threshold: '2:6:0' has a STEP that is not above 0"),
            (["--size", "45x45,0x5"], "--size: '0x5' (item 2 of '45x45,0x5') is not COLUMNSxROWS, "
                                      "each a whole number from 1 to 268435456, such as 135x135"),
            (["--passage-out", out], f"--passage-out: '{out}' is the same file as --out's"),
            (["--threshold", " 4.5"], "--threshold: ' 4.5' is not a number such as 4.5"),
            (["--threshold", "1e400"], "--threshold: '1e400' is too large for a double"),
            (["--threshold", "4", "--threshold", "5"], "--threshold: given more than once"),
            (["--threads", "-1"], "--threads: '-1' is not a whole number from 1 to 1024"),
            (["--threads", "1025"], "--threads: '1025' is not a whole number from 1 to 1024"),
            (["--seed", "18446744073709551616"],
             "--seed: '18446744073709551616' is not a whole number from 0 to 18446744073709551615"),
            (["--bogus"], "unknown option '--bogus'"),
            (["-z"], "unknown option '-z'"),
            (["stray"], "unexpected argument 'stray'"),
            (["--runs-out", ""], "--runs-out: the file name is empty"),
            (["--plot", self.path("p.gif")], f"--plot: '{self.path('p.gif')}' does not end in "
                                             ".png or .svg"),
            (["--runs-out", self.path("none/r.csv")],
             f"--runs-out: cannot write '{self.path('none/r.csv')}': No such file or directory"),
            (["--plot", self.path("none/p.png")],
             f"--plot: cannot write '{self.path('none/p.png')}': No such file or directory"),
            # Two outputs into one file, by the same name, another name or a link.
            (["--runs-out", out], f"--runs-out: '{out}' is the same file as --out's"),
            (["--runs-out", os.path.join(self.folder.name, ".", "s.csv")],
             f"--runs-out: '{os.path.join(self.folder.name, '.', 's.csv')}' is the same file "
             "as --out's"),
            (["--plot", self.path("p.png"), "--runs-out", self.path("p.png")],
             f"--plot: '{self.path('p.png')}' is the same file as --runs-out's"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                # --out goes first so that a refused option never leaves the statistics behind.
                result = run("--quiet", "--out", out, *arguments)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr, f"orlenda-experiment: {message}\n")
                self.assertEqual(result.stdout, "")
                self.assertEqual(os.listdir(self.folder.name), [])
        # Standard output twice: by default and by name.
        for arguments in (["--runs-out", "-"], ["--runs-out", "/dev/stdout"],
                          ["--out", "-", "--runs-out", "/dev/fd/1"]):
            with self.subTest(arguments=arguments):
                result = run(*arguments)
                self.assertEqual(result.returncode, 2)
                self.assertRegex(result.stderr, r"^orlenda-experiment: --runs-out: '[^']+' is the "
                                                r"same file as --out's\n$")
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

    def test_a_sweep_gives_each_threshold_and_size_what_a_run_of_its_own_gives(self):
        thresholds = ["4.5", "-1", "nan", "100", "2.5"]
        sizes = ["24x17", "9x7"]
        result = run("--runs", "5", "--steps", "60", "--seed", "2026", "--quiet",
                     "--threshold", ",".join(thresholds), "--size", ",".join(sizes),
                     "--out", self.path("sweep.csv"), "--passage-out", self.path("passage.csv"),
                     "--runs-out", self.path("sweep-runs.csv"), "--plot", self.path("sweep.png"))
        self.assertEqual(result.returncode, 0, result.stderr)
        header, rows = read_table(self.path("sweep.csv"))
        self.assertEqual(header["thresholds"], "4.5,-1,nan,100,2.5")
        self.assertEqual(header["sizes"], "24x17,9x7")
        self.assertEqual(len(rows), len(thresholds) * len(sizes) * 60)
        _, passages = read_table(self.path("passage.csv"))
        self.assertEqual(len(passages), len(thresholds) * len(sizes) * 2)
        _, sweep_runs = read_table(self.path("sweep-runs.csv"))
        for size in sizes:
            columns, lattice_rows = size.split("x")
            for threshold in thresholds:
                with self.subTest(size=size, threshold=threshold):
                    alone = run("--runs", "5", "--steps", "60", "--seed", "2026", "--quiet",
                                "--threshold", threshold, "--size", size,
                                "--passage-out", self.path("alone-passage.csv"),
                                "--runs-out", self.path("alone-runs.csv"))
                    self.assertEqual(alone.returncode, 0, alone.stderr)
                    own = list(csv.DictReader(l for l in alone.stdout.splitlines()
                                              if not l.startswith("#")))
                    mine = [row for row in rows if row["width"] == columns and
                            row["height"] == lattice_rows and row["threshold"] == threshold]
                    self.assertEqual(mine, own)
                    _, own_passages = read_table(self.path("alone-passage.csv"))
                    self.assertEqual([row for row in passages if row["width"] == columns and
                                      row["height"] == lattice_rows and row["threshold"] == threshold],
                                     own_passages)
                    _, own_runs = read_table(self.path("alone-runs.csv"))
                    self.assertEqual([row for row in sweep_runs if row["width"] == columns and
                                      row["height"] == lattice_rows and row["threshold"] == threshold],
                                     own_runs)
        # Thresholds that mark nothing and everything, and some between.
        last = {row["threshold"]: float(row["white_mean"]) for row in rows
                if row["step"] == "60" and row["width"] == "24"}
        self.assertEqual((last["nan"], last["100"], last["-1"]), (0.0, 0.0, 1.0))
        self.assertTrue(0.0 < last["4.5"] < last["2.5"] <= 1.0, last)

    def test_nan_and_negative_thresholds_are_model_input(self):
        for threshold, white in (("nan", 0.0), ("-1", 1.0)):
            result = run("--threshold", threshold, "--runs", "2", *SMALL)
            self.assertEqual(result.returncode, 0, result.stderr)
            rows = list(csv.DictReader(l for l in result.stdout.splitlines() if not l.startswith("#")))
            self.assertEqual(float(rows[-1]["white_mean"]), white)

    def test_every_passage_event_at_the_edges_of_the_run_and_of_the_thresholds(self):
        """Each event's step in the passage table is the first step the runs table shows it at,
        counted as reached when the run ends at that very step and as never one step before;
        threshold 0 and a negative one make every event at the first step, NaN none."""
        tallies = ["--size", "9x7", "--seed", "5", "--runs", "1", "--quiet", "--clusters",
                   "--passage-fractions", "0.25,1"]

        def tables(threshold, steps):
            result = run(*tallies, "--threshold", threshold, "--steps", str(steps), "--out",
                         "/dev/null", "--runs-out", self.path("runs.csv"), "--passage-out",
                         self.path("passage.csv"))
            self.assertEqual(result.returncode, 0, result.stderr)
            return (read_table(self.path("runs.csv"))[1],
                    {row["event"]: row for row in read_table(self.path("passage.csv"))[1]})

        cells = 9 * 7
        rows, events = tables("2.5", 400)
        first = {
            "first_white": lambda row: int(row["white_cells"]) >= 1,
            "half_white": lambda row: 2 * int(row["white_cells"]) >= cells,
            "white_0.25": lambda row: 4 * int(row["white_cells"]) >= cells,
            "white_1": lambda row: int(row["white_cells"]) == cells,
            "wrap_rows": lambda row: row["wrapped_rows"] == "1",
            "wrap_columns": lambda row: row["wrapped_columns"] == "1",
            "wrap": lambda row: "1" in (row["wrapped_rows"], row["wrapped_columns"]),
            "wrap_both": lambda row: (row["wrapped_rows"], row["wrapped_columns"]) == ("1", "1"),
        }
        self.assertEqual(set(events), set(first))
        for event, reached in first.items():
            step = next(int(row["step"]) for row in rows if reached(row))
            with self.subTest(event=event, step=step):
                self.assertEqual(events[event]["step_q50"], str(step))
                _, at_last = tables("2.5", step)
                self.assertEqual((at_last[event]["reached"], at_last[event]["step_q50"]),
                                 ("1", str(step)))
                if step > 1:
                    _, before = tables("2.5", step - 1)
                    self.assertEqual((before[event]["reached"], before[event]["never"]),
                                     ("0", "1"))
        for threshold, step in (("0", "1"), ("-1", "1"), ("nan", "")):
            _, events = tables(threshold, 3)
            for event, row in events.items():
                with self.subTest(threshold=threshold, event=event):
                    self.assertEqual(row["step_q50"], step)

    def test_help_version_and_progress(self):
        self.assertIn("--runs <N>", run("--help").stdout)
        version = run("--version")
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout, r"^orlenda-experiment \d+\.\d+\.\d+\nkernel: (x87|avx512|avx2|neon|sve|sve2)\n$")
        # Named as people call it, wherever it was built, with the merge command.
        self.assertTrue(run("--help").stdout.startswith(
            "Usage: orlenda-experiment [options]\n"
            "       orlenda-experiment merge FILE... [options]\n"))
        merge = run("merge", "--help")
        self.assertEqual(merge.returncode, 0, merge.stderr)
        self.assertTrue(merge.stdout.startswith("Usage: orlenda-experiment merge FILE... "
                                                "[options]\n"), merge.stdout)
        self.assertIn("--totals-out <FILE>", merge.stdout)
        late = run("--quiet", "merge", "a.bin")
        self.assertEqual((late.returncode, late.stderr),
                         (2, "orlenda-experiment: unexpected argument 'merge': the command merge "
                             "comes first, as in orlenda-experiment merge FILE... --quiet\n"))
        # A sweep's progress counts each size's runs.
        sweep = run("--runs", "5", "--size", "9x7,4x4", "--steps", "20", "--threshold", "1,2",
                    "--out", "/dev/null")
        self.assertEqual(sweep.returncode, 0, sweep.stderr)
        self.assertRegex(sweep.stderr, r"(?m)^orlenda-experiment: size 1 of 2: 5 of 5 runs")
        self.assertRegex(sweep.stderr, r"(?m)^orlenda-experiment: size 2 of 2: 5 of 5 runs")
        self.assertNotIn("of 10 runs", sweep.stderr)

    def test_same_bytes_for_every_kernel(self):
        """Forced by ORLENDA_KERNEL, each kernel this processor runs gives the same bytes; one it
        does not run is not used."""
        outputs = {}
        for kernel in ("x87", "avx512", "avx2"):
            environment = dict(os.environ, ORLENDA_KERNEL=kernel)
            named = run("--version", env=environment).stdout.splitlines()[1]
            if named != f"kernel: {kernel}":
                self.assertNotEqual(kernel, "x87")
                continue
            result = run("--runs", "5", "--size", "24x17,9x7", "--threshold", "1.5,4.5,-1,nan",
                         "--steps", "120", "--seed", "3", "--quiet", "--threads", "2",
                         "--passage-out", self.path(f"p-{kernel}.csv"), env=environment)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(self.path(f"p-{kernel}.csv")) as passage:
                outputs[kernel] = (result.stdout, passage.read())
        self.assertEqual(len(set(outputs.values())), 1)
        # One large lattice's rows spread over the threads: the bytes of one thread.
        tables = {run("--runs", "1", "--size", "260x260", "--steps", "30", "--seed", "8",
                      "--threshold", "2,3.5", "--quiet", "--threads", threads).stdout
                  for threads in ("1", "2", "3")}
        self.assertEqual(len(tables), 1)

    def test_golden_bytes(self):
        """Seeds, formatting and statistics of a tiny set, as kept: any change to them shows."""
        result = run("--size", "3x2", "--steps", "5", "--runs", "3", "--seed", "1",
                     "--threshold", "1.5", "--quiet", "--runs-out", self.path("runs.csv"),
                     "--out", self.path("statistics.csv"))
        self.assertEqual(result.returncode, 0, result.stderr)
        for name in ("statistics.csv", "runs.csv"):
            with self.subTest(name=name):
                with open(self.path(name)) as made, open(os.path.join(GOLDEN, name)) as kept:
                    self.assertEqual(made.read(), kept.read())

    def test_interrupts_stop_at_once_and_leave_no_file(self):
        # Many runs with every output; one long run (the interrupt is seen within a run); a
        # termination request. An earlier file under an output's name is left as it was.
        cases = [
            (signal.SIGINT, ["--runs", "100000"], 130),
            (signal.SIGINT, ["--runs", "1", "--steps", "3000000"], 130),
            (signal.SIGTERM, ["--runs", "100000"], 143),
            # A closed terminal ends it as a termination request does.
            (signal.SIGHUP, ["--runs", "100000"], 129),
        ]
        for number, arguments, code in cases:
            with self.subTest(signal=number, arguments=arguments):
                with open(self.path("s.csv"), "w") as earlier:
                    earlier.write("earlier\n")
                program = subprocess.Popen([PROGRAM, *arguments, "--seed", "1", "--threads", "2",
                                            "--out", self.path("s.csv"),
                                            "--runs-out", self.path("r.csv"),
                                            "--plot", self.path("p.svg")],
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           text=True)
                # Well into the runs (progress on a pipe shows only every tenth of them).
                await_running(program, self.folder.name)
                await_work(program, 0.3)
                self.assertIsNone(program.poll())
                program.send_signal(number)
                sent = time.monotonic()
                _, stderr = program.communicate(timeout=30)
                # Within a fraction of a second on an idle machine, a few on a busy one; a run of
                # these steps takes minutes, so a program that waits for the run's end fails here.
                self.assertLess(time.monotonic() - sent, 10.0)
                self.assertEqual(program.returncode, code, stderr)
                self.assertEqual(stderr, "orlenda-experiment: interrupted; no file written\n")
                self.assertEqual(os.listdir(self.folder.name), ["s.csv"])
                with open(self.path("s.csv")) as kept:
                    self.assertEqual(kept.read(), "earlier\n")


    def test_signals_ignored_at_the_start_stay_ignored(self):
        # As a shell script's `program &` starts it: SIGINT ignored.
        program = subprocess.Popen(
            [PROGRAM, "--runs", "100000", "--seed", "1", "--quiet", "--out", self.path("s.csv")],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))
        await_sign(lambda: catches(program.pid, signal.SIGTERM), "the handler of SIGTERM")
        self.assertTrue(ignores(program.pid, signal.SIGINT))
        # Both arrive together, SIGINT first: caught, it would be the first interrupt and
        # SIGTERM the second, ending the program as SIGINT's (130).
        program.send_signal(signal.SIGINT)
        program.send_signal(signal.SIGTERM)
        _, stderr = program.communicate(timeout=30)
        self.assertEqual(program.returncode, 143, stderr)
        self.assertEqual(os.listdir(self.folder.name), [])

    def test_closed_standard_streams(self):
        program = " ".join([PROGRAM, "--seed", "1", "--quiet"])
        # Refused before any run, and nothing of the program's own is written there instead.
        started = time.monotonic()
        result = shell(f"{program} --runs 100000 --out - >&-")
        self.assertLess(time.monotonic() - started, 10.0)
        self.assertEqual((result.returncode, result.stderr),
                         (2, "orlenda-experiment: --out: cannot write standard output: Bad file "
                             "descriptor\n"))
        result = shell(f"{program} --runs 3 --size 4x4 --out /dev/stdout >&-")
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("Bad file descriptor", result.stderr)
        # Closed streams that no output needs are no matter.
        result = shell(f"{program} --runs 3 --size 4x4 --out '{self.path('s.csv')}' <&- >&- 2>&-")
        self.assertEqual(result.returncode, 0)
        with open(self.path("s.csv")) as table:
            self.assertTrue(table.read().startswith("# orlenda-experiment"))


def shell(command, **options):
    return subprocess.run(["sh", "-c", command], capture_output=True, text=True, timeout=120,
                          **options)


class Outputs(unittest.TestCase):
    """Outputs as Unix tools treat them: special files written in place, regular ones whole or
    not at all, with the system's reason for a failure."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.table = run("--runs", "3", *SMALL).stdout
        self.assertTrue(self.table.startswith("# orlenda-experiment"))

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def mount_tmpfs(self, options):
        """A small file system of its own, or a skip where mounting is not allowed."""
        folder = self.path("fs")
        os.mkdir(folder)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", folder],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs here: {mounted.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", folder])
        return folder

    def test_special_files_are_written_in_place(self):
        # A device: a private copy of /dev/null stays a device.
        if os.geteuid() == 0:
            device = self.path("null")
            os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            result = run("--runs", "3", *SMALL, "--out", device, "--runs-out", device + "-too")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(stat.S_ISCHR(os.stat(device).st_mode))
        # Standard output by name, appended to a file by the shell, keeps the file's text.
        log = self.path("log.txt")
        with open(log, "w") as file:
            file.write("earlier\n")
        program = " ".join([PROGRAM, "--runs", "3", *SMALL])
        result = shell(f"{program} --out /dev/stdout >> '{log}'")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(log) as file:
            self.assertEqual(file.read(), "earlier\n" + self.table)
        # A FIFO is written, not replaced.
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE, text=True)
        result = run("--runs", "3", *SMALL, "--out", fifo)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(reader.communicate(timeout=30)[0], self.table)
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))

    def test_files_replaced_keep_their_permissions_and_links(self):
        out = self.path("s.csv")
        with open(out, "w") as file:
            file.write("earlier\n")
        os.chmod(out, 0o640)
        os.symlink("s.csv", self.path("link.csv"))
        result = run("--runs", "3", *SMALL, "--out", self.path("link.csv"),
                     "--plot", self.path("p.svg"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o640)
        self.assertTrue(os.path.islink(self.path("link.csv")))
        with open(out) as file:
            self.assertEqual(file.read(), self.table)
        with open(self.path("p.svg")) as picture:
            text = picture.read()
        self.assertTrue(text.startswith("<?xml"), text[:40])
        self.assertIn("<svg", text)
        self.assertEqual(sorted(os.listdir(self.folder.name)), ["link.csv", "p.svg", "s.csv"])

    def test_new_files_take_the_umask_and_are_synced_before_their_rename(self):
        for mask, mode in ((0o027, 0o640), (0o002, 0o664), (0o077, 0o600)):
            with self.subTest(umask=oct(mask)):
                out = self.path(f"s{mask:o}.csv")
                result = run("--runs", "2", *SMALL, "--out", out,
                             preexec_fn=lambda: os.umask(mask))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), mode)
        strace = shutil.which("strace")
        if strace is None:
            self.skipTest("no strace here")
        log = self.path("calls.txt")
        traced = subprocess.run([strace, "-f", "-y", "-o", log, "-e",
                                 "trace=fsync,fdatasync,rename,renameat,renameat2", PROGRAM,
                                 "--runs", "2", *SMALL, "--out", self.path("t.csv"),
                                 "--passage-out", self.path("p.csv")],
                                capture_output=True, text=True, timeout=120)
        if traced.returncode != 0 and "ptrace" in traced.stderr:
            self.skipTest(f"strace cannot trace here: {traced.stderr.strip()}")
        self.assertEqual(traced.returncode, 0, traced.stderr)
        with open(log) as file:
            calls = file.read()
        # Each temporary is synced, and only then renamed into place.
        renamed = []
        for name in ("t.csv", "p.csv"):
            temporaries = set(
                re.findall(r"(?:fsync|fdatasync)\(\d+<(" + re.escape(self.folder.name) + r"/\." +
                           re.escape(name) + r"\.\w{6})>\)", calls))
            self.assertEqual(len(temporaries), 1, calls)
            temporary = temporaries.pop()
            synced = calls.index(temporary + ">)")
            rename = calls.index(f'"{temporary}"')
            self.assertLess(synced, rename, calls)
            renamed.append(rename)
        self.assertEqual(len(renamed), 2)

    def test_a_failed_output_leaves_every_file_as_it_was(self):
        # Standard output that cannot be written: no picture, no runs table.
        with open("/dev/full", "w") as full:
            result = run("--runs", "3", *SMALL, "--plot", self.path("p.png"),
                         "--runs-out", self.path("r.csv"), stdout=full)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "orlenda-experiment: --out: cannot write standard "
                                        "output: No space left on device\n")
        self.assertEqual(os.listdir(self.folder.name), [])

    def test_a_full_disk_gives_the_reason_and_no_file(self):
        folder = self.mount_tmpfs("size=64k")
        out, rows = os.path.join(folder, "s.csv"), os.path.join(folder, "r.csv")
        for name in (out, rows):
            with open(name, "w") as file:
                file.write("earlier\n")
        result = run("--runs", "40", *SMALL, "--out", out, "--runs-out", rows)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, f"orlenda-experiment: --runs-out: cannot write '{rows}': "
                                        "No space left on device\n")
        self.assertEqual(sorted(os.listdir(folder)), ["r.csv", "s.csv"])
        for name in (out, rows):
            with open(name) as file:
                self.assertEqual(file.read(), "earlier\n")

    def test_no_room_beside_the_target_is_refused_without_touching_it(self):
        # Room for the folder and the file alone: nothing can be written beside the file, and
        # the file itself must not be written instead.
        folder = self.mount_tmpfs("size=64k,nr_inodes=2")
        out = os.path.join(folder, "s.csv")
        with open(out, "w") as file:
            file.write("earlier\n")
        result = run("--runs", "3", *SMALL, "--out", out)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, f"orlenda-experiment: --out: cannot write '{out}': "
                                        "No space left on device\n")
        with open(out) as file:
            self.assertEqual(file.read(), "earlier\n")


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
