#!/usr/bin/env python3
"""Long studies with orlenda-experiment: a study cut into ranges of runs and merged gives the
bytes of one command (and so does a merge of merges); an interrupted study resumed from its
checkpoint gives them too; merges of files that do not belong together are refused, each with
its reason; several copies started by srun without MPI are refused.
Usage: study_test.py PATH-TO-orlenda-experiment [unittest arguments]"""
import hashlib
import itertools
import os
import random
import signal
import subprocess
import sys
import tempfile
import unittest

from signs import await_running, await_sign, await_work
from workload import shared

PROGRAM = None
STUDY = ["--size", "24x17,9x7", "--threshold", "3,4.5", "--steps", "60", "--seed", "11",
         "--quiet"]
OUTPUTS = ["out.csv", "passage.csv", "plot.png", "totals.bin"]
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")


def run(*arguments, **options):
    return subprocess.run([PROGRAM, *arguments], capture_output=True, text=True, timeout=300,
                          **options)


class TotalsLayout:
    """Where the fields of a totals file of one size lie, read as docs/reference/totals-file.md
    describes the layout: offsets of the little-endian u64s that the edits below change."""

    def __init__(self, data):
        self.data = data
        self.at = 8
        self.whole()  # format version
        self.skip(self.whole())  # program version
        self.whole(), self.whole()  # seed, steps
        thresholds = self.whole()
        self.skip(8 * thresholds)
        assert self.whole() == 1, "one size"
        self.whole(), self.whole()
        assert self.whole() == 1, "one range of runs"
        self.range_first, self.range_end = self.at, self.at + 8
        self.whole(), self.whole()
        self.whole()  # the statistics' byte count
        steps, thresholds, self.runs = self.whole(), self.whole(), self.whole()
        self.step_runs, self.minimum, self.maximum, self.first_count = [], [], [], []
        for _ in range(steps):
            self.step_runs.append(self.at)
            if self.whole() == 0:
                continue
            self.minimum.append(self.at)
            self.skip(16)
            self.maximum.append(self.at)
            self.skip(16)
            for _ in range(2 + 2 * thresholds):
                self.skip(self.whole())
            entries = self.whole()
            self.first_count.append(self.at + 8)
            self.skip(16 * entries)
        self.passage_count = []
        for _ in range(2 * thresholds):
            counts = self.whole()
            if counts:
                self.passage_count.append(self.at + 8)
            self.skip(16 * counts)
        assert self.at == len(data) - 32, "read to the checksum"

    def whole(self):
        value = int.from_bytes(self.data[self.at:self.at + 8], "little")
        self.at += 8
        return value

    def skip(self, count):
        self.at += count


def edited(data, changes):
    """The file with (offset, bytes) changes made and its checksum made anew."""
    body = bytearray(data[:-32])
    for offset, value in changes:
        body[offset:offset + len(value)] = value
    return bytes(body) + hashlib.sha256(bytes(body)).digest()


def u64(value):
    return value.to_bytes(8, "little")


class Study(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def outputs(self, prefix, wrap=False):
        return ["--out", self.path(prefix + "out.csv"), "--passage-out",
                self.path(prefix + "passage.csv"), "--plot", self.path(prefix + "plot.png"),
                "--totals-out", self.path(prefix + "totals.bin")] + (
                    ["--wrap-out", self.path(prefix + "wrap.csv"), "--wrap-fractions",
                     "0.05:1:0.05", "--cluster-sizes-out", self.path(prefix + "sizes.csv")]
                    if wrap else [])

    def read(self, name):
        with open(self.path(name), "rb") as file:
            return file.read()

    def assertSameOutputs(self, a, b, wrap=False):
        for name in OUTPUTS + (["wrap.csv", "sizes.csv"] if wrap else []):
            with self.subTest(file=name):
                self.assertEqual(self.read(a + name), self.read(b + name))

    def test_ranges_merged_give_the_bytes_of_one_command(self):
        result = run(*STUDY, "--runs", "30", *self.outputs("whole-"))
        self.assertEqual(result.returncode, 0, result.stderr)
        # Three ranges of unequal sizes, made with different thread counts.
        for first, runs, threads, name in ((0, 7, 1, "a"), (7, 17, 2, "b"), (24, 6, 3, "c")):
            result = run(*STUDY, "--first-run", str(first), "--runs", str(runs), "--threads",
                         str(threads), "--out", "/dev/null", "--totals-out", self.path(name))
            self.assertEqual(result.returncode, 0, result.stderr)
        # In every order, the same bytes.
        for order in itertools.permutations("abc"):
            with self.subTest(order=order):
                result = run("merge", *map(self.path, order), *self.outputs("merged-"))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertSameOutputs("whole-", "merged-")
        with open(self.path("merged-out.csv")) as table:
            self.assertIn("# run ranges: 0-29\n", table.read())
        # A merge of merges.
        result = run("merge", self.path("a"), self.path("c"), "--totals-out", self.path("ac"))
        self.assertEqual(result.returncode, 0, result.stderr)
        result = run("merge", self.path("b"), self.path("ac"), *self.outputs("again-"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertSameOutputs("whole-", "again-")
        # Two ranges apart: the tables say which runs they cover.
        result = run("merge", self.path("a"), self.path("c"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("# runs: 13\n# run ranges: 0-6,24-29\n", result.stdout)

    def test_an_interrupted_study_resumes_to_the_same_bytes(self):
        study = ["--size", "45x45", "--threshold", "3,4.5", "--steps", "300", "--seed", "5",
                 "--quiet", "--runs", shared(2000)]
        whole = run(*study, "--out", self.path("whole-out.csv"), "--passage-out",
                    self.path("whole-passage.csv"))
        self.assertEqual(whole.returncode, 0, whole.stderr)
        checkpoint = self.path("checkpoint.bin")
        outputs = ["--out", self.path("out.csv"), "--passage-out", self.path("passage.csv"),
                   "--checkpoint", checkpoint]
        program = subprocess.Popen([PROGRAM, *study, *outputs], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        # At a point of the runs that differs from one test run to the next.
        await_running(program)
        await_work(program, random.uniform(0.0, 0.5))
        program.send_signal(signal.SIGINT)
        _, stderr = program.communicate(timeout=60)
        self.assertEqual(program.returncode, 130, stderr)
        self.assertIn(f"the runs finished are kept in '{checkpoint}'", stderr)
        self.assertEqual(sorted(os.listdir(self.folder.name)),
                         ["checkpoint.bin", "whole-out.csv", "whole-passage.csv"])
        # Other options than the checkpoint's are refused.
        other = run(*[a if a != "5" else "6" for a in study], "--resume", checkpoint)
        self.assertEqual(other.returncode, 2)
        self.assertEqual(other.stderr, f"orlenda-experiment: --resume: '{checkpoint}' is of seed "
                                       "5, not 6\n")
        resumed = run(*study, *outputs, "--resume", checkpoint)
        self.assertEqual(resumed.returncode, 0, resumed.stderr)
        self.assertEqual(self.read("out.csv"), self.read("whole-out.csv"))
        self.assertEqual(self.read("passage.csv"), self.read("whole-passage.csv"))

    def test_passage_fractions_and_clusters_merge_and_resume_to_the_bytes_of_one_command(self):
        tallies = ["--passage-fractions", "0.1,0.3,1", "--clusters", "--cluster-size-fractions",
                   "0.05,0.2"]
        result = run(*STUDY, *tallies, "--runs", "24", *self.outputs("whole-", wrap=True),
                     "--runs-out", self.path("runs.csv"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read("whole-totals.bin")[8:16], (5).to_bytes(8, "little"))
        for first, runs, threads, name in ((0, 9, 2, "a"), (9, 15, 1, "b")):
            result = run(*STUDY, *tallies, "--first-run", str(first), "--runs", str(runs),
                         "--threads", str(threads), "--out", "/dev/null", "--totals-out",
                         self.path(name))
            self.assertEqual(result.returncode, 0, result.stderr)
        for order in (("b", "a"), ("a", "b")):
            result = run("merge", *map(self.path, order), *self.outputs("merged-", wrap=True))
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertSameOutputs("whole-", "merged-", wrap=True)
        # A checkpoint of part of the runs taken up by --resume.
        result = run(*STUDY, *tallies, "--runs", "9", "--out", "/dev/null", "--checkpoint",
                     self.path("checkpoint.bin"))
        self.assertEqual(result.returncode, 0, result.stderr)
        result = run(*STUDY, *tallies, "--runs", "24", "--resume", self.path("checkpoint.bin"),
                     *self.outputs("resumed-", wrap=True))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertSameOutputs("whole-", "resumed-", wrap=True)
        # Totals without the tallies, or with others, do not add up with these.
        run(*STUDY, "--first-run", "30", "--runs", "2", "--out", "/dev/null", "--totals-out",
            self.path("plain"))
        run(*STUDY, "--passage-fractions", "0.1,0.3,1", "--first-run", "30", "--runs", "2",
            "--out", "/dev/null", "--totals-out", self.path("fractions"))
        run(*STUDY, "--passage-fractions", "0.1,0.3,1", "--clusters", "--first-run", "30",
            "--runs", "2", "--out", "/dev/null", "--totals-out", self.path("sizes"))
        for name, reason in (("plain", "is of passage fractions none, not 0.1,0.3,1"),
                             ("fractions", "is without clusters, not with"),
                             ("sizes", "is of cluster-size fractions none, not 0.05,0.2")):
            with self.subTest(other=name):
                result = run("merge", self.path("a"), self.path(name))
                self.assertEqual(result.returncode, 2)
                self.assertIn(f"'{self.path(name)}' {reason} as '{self.path('a')}'",
                              result.stderr)
        self.assertPassageTimesFollowTheRuns("runs.csv", "whole-passage.csv", 24)
        self.assertWrapFractionsFollowTheRuns("runs.csv", "whole-out.csv", 24)
        self.assertClusterStatisticsFollowTheRuns("runs.csv", "whole-out.csv", 24)
        self.assertWhiteAtWrapFollowsTheRuns("runs.csv", "whole-passage.csv", "whole-wrap.csv",
                                             24)
        # On 20 x 20 every white count is a fraction of the grid 0.0025:1:0.0025: a run is
        # wrapped by its own white fraction at its wrap.
        result = run("--size", "20x20", "--threshold", "2.5,3", "--steps", "60", "--seed", "5",
                     "--quiet", "--clusters", "--runs", "8", "--out", "/dev/null", "--runs-out",
                     self.path("runs-20.csv"), "--passage-out", self.path("passage-20.csv"),
                     "--wrap-out", self.path("wrap-20.csv"), "--wrap-fractions",
                     "0.0025:1:0.0025")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertWhiteAtWrapFollowsTheRuns("runs-20.csv", "passage-20.csv", "wrap-20.csv", 8)

    def table(self, name):
        import csv
        with open(self.path(name)) as file:
            return list(csv.DictReader(line for line in file if not line.startswith("#")))

    def assertClusterStatisticsFollowTheRuns(self, runs_table, statistics_table, runs):
        """Each step's cluster statistics from the runs' own rows: the number of clusters and
        the wrapping clusters' cells (mean and sd), the susceptibility, and the mean size of the
        clusters beside the largest (a ratio of sums over the runs)."""
        import math
        import statistics as stats
        per_step = {}
        for step in self.table(runs_table):
            key = (step["width"], step["height"], step["threshold"], step["step"])
            per_step.setdefault(key, []).append(step)
        checked = 0
        for row in self.table(statistics_table):
            steps = per_step[(row["width"], row["height"], row["threshold"], row["step"])]
            self.assertEqual(len(steps), runs)
            cells = int(row["width"]) * int(row["height"])
            for column, values in (
                    ("cluster_count", [int(s["cluster_count"]) for s in steps]),
                    ("wrapping_cluster", [int(s["wrapping_cells"]) / cells for s in steps]),
                    ("susceptibility", [int(s["squares_beside_largest"]) / cells for s in steps])):
                self.assertTrue(math.isclose(float(row[column + "_mean"]), stats.mean(values),
                                             rel_tol=1e-14, abs_tol=1e-300), (row, column))
                self.assertTrue(math.isclose(float(row[column + "_sd"]), stats.stdev(values),
                                             rel_tol=1e-12, abs_tol=1e-15), (row, column))
            beside = sum(int(s["white_cells"]) - int(s["largest_cluster"]) for s in steps)
            squares = sum(int(s["squares_beside_largest"]) for s in steps)
            if beside == 0:
                self.assertEqual(row["mean_cluster_size"], "")
            else:
                self.assertTrue(math.isclose(float(row["mean_cluster_size"]), squares / beside,
                                             rel_tol=1e-15), row)
                checked += squares > beside
        self.assertGreater(checked, 10)

    def assertWhiteAtWrapFollowsTheRuns(self, runs_table, passage_table, wrap_table, runs):
        """The white fraction after the step before each run's first wrap and after that step,
        and the fraction of the runs wrapped by each white fraction (a run's white fraction at
        its wrap at most f; runs that never wrapped and ended below f undecided), from the runs'
        own rows."""
        import math
        import statistics as stats
        from fractions import Fraction
        ways = {"wrap": lambda r, c: r or c, "wrap_rows": lambda r, c: r,
                "wrap_columns": lambda r, c: c, "wrap_both": lambda r, c: r and c}
        # Per size, threshold, way and run: the white counts before and at the wrap (or None),
        # and at the last step.
        runs_of = {}
        for step in self.table(runs_table):
            flags = (step["wrapped_rows"] == "1", step["wrapped_columns"] == "1")
            for name, way in ways.items():
                key = (step["width"], step["height"], step["threshold"], name)
                run = runs_of.setdefault(key, {}).setdefault(
                    step["run"], {"before": 0, "at": None, "last": 0})
                white = int(step["white_cells"])
                if run["at"] is None:
                    if way(*flags):
                        run["at"] = white
                    else:
                        run["before"] = white
                run["last"] = white
        for row in self.table(passage_table):
            if row["event"] not in ways:
                self.assertEqual(row["fraction_at_mean"], "")
                continue
            cells = int(row["width"]) * int(row["height"])
            wrapped = [r for r in runs_of[(row["width"], row["height"], row["threshold"],
                                           row["event"])].values() if r["at"] is not None]
            self.assertEqual(int(row["reached"]), len(wrapped))
            if not wrapped:
                self.assertEqual(row["fraction_at_mean"], "")
                continue
            for column, kept in (("fraction_before_mean", "before"), ("fraction_at_mean", "at")):
                self.assertTrue(math.isclose(float(row[column]),
                                             stats.mean(r[kept] / cells for r in wrapped),
                                             rel_tol=1e-15), (row, column))
            at = sorted(r["at"] for r in wrapped)
            rank = -(-len(at) * 50 // 100)
            self.assertEqual(Fraction(row["fraction_at_q50"]).limit_denominator(cells),
                             Fraction(at[max(rank, 1) - 1], cells), row)
        somewhere = 0
        for row in self.table(wrap_table):
            cells = int(row["width"]) * int(row["height"])
            f = Fraction(row["fraction"])
            every = runs_of[(row["width"], row["height"], row["threshold"], row["event"])].values()
            self.assertEqual(len(every), runs)
            wrapped = sum(r["at"] is not None and r["at"] <= f * cells for r in every)
            undecided = sum(r["at"] is None and r["last"] < f * cells for r in every)
            self.assertEqual((int(row["wrapped"]), int(row["undecided"]), int(row["runs"])),
                             (wrapped, undecided, runs - undecided), row)
            if runs > undecided:
                p = wrapped / (runs - undecided)
                self.assertTrue(math.isclose(float(row["wrapped_p"]), p, rel_tol=1e-15), row)
                self.assertTrue(math.isclose(float(row["wrapped_se"]),
                                             math.sqrt(p * (1 - p) / (runs - undecided)),
                                             rel_tol=1e-12, abs_tol=1e-300), row)
            somewhere += 0 < wrapped < runs - undecided and undecided > 0
        self.assertGreater(somewhere, 0)

    def assertWrapFractionsFollowTheRuns(self, runs_table, statistics_table, runs):
        """Each step's wrap fractions: the runs whose white cells had wrapped the torus by then
        (either way, along the rows, along the columns, both), over all the runs, with the
        binomial standard error."""
        import csv
        import math
        from fractions import Fraction
        with open(self.path(runs_table)) as file:
            rows = list(csv.DictReader(line for line in file if not line.startswith("#")))
        with open(self.path(statistics_table)) as file:
            statistics = list(csv.DictReader(line for line in file if not line.startswith("#")))
        ways = {"wrap": lambda r, c: r or c, "wrap_rows": lambda r, c: r,
                "wrap_columns": lambda r, c: c, "wrap_both": lambda r, c: r and c}
        wrapped = {}
        for step in rows:
            key = (step["width"], step["height"], step["threshold"], step["step"])
            flags = (step["wrapped_rows"] == "1", step["wrapped_columns"] == "1")
            for name, way in ways.items():
                wrapped.setdefault((*key, name), 0)
                wrapped[(*key, name)] += way(*flags)
        somewhere = 0
        for row in statistics:
            key = (row["width"], row["height"], row["threshold"], row["step"])
            for name in ways:
                k = wrapped[(*key, name)]
                self.assertEqual(Fraction(row[name + "_p"]).limit_denominator(runs),
                                 Fraction(k, runs), (row, name))
                p = k / runs
                self.assertTrue(math.isclose(float(row[name + "_se"]),
                                             math.sqrt(p * (1 - p) / runs), rel_tol=1e-12,
                                             abs_tol=1e-300), (row, name))
                somewhere += 0 < k < runs
        self.assertGreater(somewhere, 10)

    def assertPassageTimesFollowTheRuns(self, runs_table, passage_table, runs):
        """Each fraction's passage times from the runs table: the first step with at least
        that fraction of the cells white, the fraction as the decimal written, over the runs
        that got there."""
        import csv
        from fractions import Fraction
        with open(self.path(runs_table)) as file:
            rows = list(csv.DictReader(line for line in file if not line.startswith("#")))
        with open(self.path(passage_table)) as file:
            passage = list(csv.DictReader(line for line in file if not line.startswith("#")))
        checked = 0
        for row in passage:
            if not row["event"].startswith("white_"):
                continue
            text = row["event"][len("white_"):]
            fraction = Fraction(text)
            cells = int(row["width"]) * int(row["height"])
            first = {}
            for step in rows:
                if (step["width"], step["height"], step["threshold"]) != \
                        (row["width"], row["height"], row["threshold"]):
                    continue
                if int(step["white_cells"]) >= fraction * cells:
                    first.setdefault(step["run"], int(step["step"]))
            self.assertEqual(int(row["reached"]), len(first), row)
            self.assertEqual(int(row["never"]), runs - len(first), row)
            if first:
                self.assertEqual(Fraction(row["step_mean"]).limit_denominator(1000),
                                 Fraction(sum(first.values()), len(first)), row)
            checked += len(first) > 0
        self.assertGreater(checked, 1)

    def test_clusters_kept_by_1_5_0_are_read_as_kept(self):
        """1.5.0's totals (format 4) kept only the largest cluster of each threshold: read alone,
        its tables have the columns it fills, with this version's values; it has no wrap table,
        and beside this version's totals, or for a resume, it is refused."""
        old = os.path.join(GOLDEN, "clusters-format4.bin")
        study = ["--size", "4x3", "--steps", "5", "--seed", "3", "--quiet", "--threshold",
                 "1.5,-1", "--passage-fractions", "0.1,0.25,1", "--clusters"]
        result = run(*study, "--runs", "3", "--out", self.path("new.csv"), "--passage-out",
                     self.path("new-passage.csv"))
        self.assertEqual(result.returncode, 0, result.stderr)
        result = run("merge", old, "--out", self.path("old.csv"), "--passage-out",
                     self.path("old-passage.csv"))
        self.assertEqual(result.returncode, 0, result.stderr)
        for name in ("old.csv", "old-passage.csv"):
            kept = self.table(name)
            made = self.table(name.replace("old", "new"))
            self.assertEqual(len(kept), len(made))
            self.assertLess(len(kept[0]), len(made[0]))
            for a, b in zip(kept, made):
                self.assertEqual(a, {column: b[column] for column in a})
        result = run("merge", old, "--out", "/dev/null", "--wrap-out", self.path("wrap.csv"))
        self.assertEqual(result.returncode, 2)
        self.assertIn("--wrap-out: the totals keep no white counts at wrap", result.stderr)
        result = run(*study, "--runs", "3", "--first-run", "3", "--out", "/dev/null",
                     "--totals-out", self.path("new.bin"))
        self.assertEqual(result.returncode, 0, result.stderr)
        refusal = ("is keeping only the largest cluster (totals formats 3 and 4), not every "
                   "cluster measure")
        result = run("merge", self.path("new.bin"), old, "--out", "/dev/null")
        self.assertEqual(result.returncode, 2)
        self.assertIn(refusal, result.stderr)
        result = run(*study, "--runs", "6", "--out", "/dev/null", "--resume", old)
        self.assertEqual(result.returncode, 2)
        self.assertIn(refusal, result.stderr)
        self.assertFalse(os.path.exists(self.path("wrap.csv")))

    def test_a_passage_fraction_is_the_decimal_written(self):
        # On 20 x 20, 0.1 and 0.2 of the cells are 40 and 80 exactly, where their doubles ask
        # for a cell more; runs that have exactly that many white cells at a step show it.
        study = ["--size", "20x20,8x5", "--threshold", "2.6", "--steps", "40", "--seed", "77",
                 "--passage-fractions", "0.1,0.2,0.7", "--quiet"]
        result = run(*study, "--runs", "6", "--out", "/dev/null", "--runs-out", self.path("runs.csv"),
                     "--passage-out", self.path("passage.csv"), "--totals-out",
                     self.path("new.bin"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertPassageTimesFollowTheRuns("runs.csv", "passage.csv", 6)
        import csv
        with open(self.path("runs.csv")) as file:
            white = {row["white_cells"] for row in csv.DictReader(
                line for line in file if not line.startswith("#")) if row["width"] == "20"}
        self.assertTrue({"40", "80"} & white, "no run met the edge")
        # A file of format 3 (1.4.0's) counted its fractions as doubles: its tables are read as
        # they are, on its own; beside a file of format 4, or taken up by --resume, it is
        # refused.
        old = bytearray(self.read("new.bin")[:-32])
        self.assertEqual(old[8], 4)
        old[8] = 3
        with open(self.path("old.bin"), "wb") as file:
            file.write(bytes(old) + hashlib.sha256(bytes(old)).digest())
        result = run("merge", self.path("old.bin"), "--out", "/dev/null", "--passage-out",
                     self.path("old-passage.csv"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read("old-passage.csv"), self.read("passage.csv"))
        refusal = ("is of passage fractions counted as doubles (totals format 3), not as the "
                   "decimals written")
        result = run("merge", self.path("new.bin"), self.path("old.bin"), "--out", "/dev/null")
        self.assertEqual(result.returncode, 2)
        self.assertIn(refusal, result.stderr)
        result = run(*study, "--runs", "8", "--out", "/dev/null", "--resume", self.path("old.bin"))
        self.assertEqual(result.returncode, 2)
        self.assertIn(refusal, result.stderr)

    def test_merges_of_files_that_do_not_belong_together_are_refused(self):
        def totals(name, *arguments, seed="11", steps="60", threshold="3,4.5", size="24x17,9x7"):
            study = [a for a in STUDY]
            for option, value in (("--seed", seed), ("--steps", steps),
                                  ("--threshold", threshold), ("--size", size)):
                study[study.index(option) + 1] = value
            result = run(*study, "--out", "/dev/null", "--totals-out", self.path(name),
                         *arguments)
            self.assertEqual(result.returncode, 0, result.stderr)
            return self.read(name)

        good = totals("good", "--runs", "4")
        totals("later", "--runs", "4", "--first-run", "4")
        totals("overlap", "--runs", "4", "--first-run", "2")
        totals("seed", "--runs", "4", "--first-run", "4", seed="12")
        totals("steps", "--runs", "4", "--first-run", "4", steps="61")

        def write(name, content):
            with open(self.path(name), "wb") as file:
                file.write(content)

        write("cut", good[:len(good) // 2])
        flipped = bytearray(good)
        flipped[len(good) // 3] ^= 0x10
        write("flipped", bytes(flipped))
        write("table.csv", b"step,runs\n1,2\n")
        # Another version, its checksum made anew so that only the version differs.
        body = good[:-32].replace(b"1.6.0", b"1.0.0", 1)
        write("older", body + hashlib.sha256(body).digest())
        # 1.3.0 to 1.5.0 made the same totals and wrote the same bytes: their files still merge.
        later = self.read("later")
        for version in (b"1.3.0", b"1.4.0", b"1.5.0"):
            body = later[:-32].replace(b"1.6.0", version, 1)
            write(f"later-{version.decode()}", body + hashlib.sha256(body).digest())
        totals("thresholds", "--runs", "4", "--first-run", "4", threshold="3,5")
        totals("sizes", "--runs", "4", "--first-run", "4", size="24x17")
        for version in (0, 2, 3, 4, 5, 6):
            body = bytearray(good[:-32])
            body[8] = version  # the format version
            write(f"format{version}", bytes(body) + hashlib.sha256(bytes(body)).digest())
        cases = [
            ("overlap", "runs 2-5 overlap runs 0-3 of the files before it"),
            ("seed", "is of seed 12, not 11 as"),
            ("steps", "is of 61 steps, not 60 as"),
            ("thresholds", "is of thresholds 3,5, not 3,4.5 as"),
            ("sizes", "is of sizes 24x17, not 24x17,9x7 as"),
            ("cut", "is cut short or corrupted: its checksum does not match"),
            ("flipped", "is cut short or corrupted: its checksum does not match"),
            ("table.csv", "is not a totals file of orlenda-experiment"),
            ("older", "is made by orlenda-experiment 1.0.0, not 1.6.0"),
            ("format0", "is of format version 0; this program reads versions 1 to 5"),
            # Version 2 carries observations after the totals: these have none; versions 3 to
            # 5 the percolation tallies after the thresholds: the size count is read as them.
            ("format2", "is garbled"),
            ("format3", "is garbled"),
            ("format4", "is garbled"),
            ("format5", "is garbled"),
            ("format6", "is of format version 6; this program reads versions 1 to 5"),
            ("missing", "No such file or directory"),
        ]
        for name, reason in cases:
            # Second after a good file, and on its own.
            for files in ([self.path("good"), self.path(name)], [self.path(name)]):
                if name in ("overlap", "seed", "steps", "thresholds", "sizes") and len(files) == 1:
                    continue
                with self.subTest(files=files):
                    result = run("merge", *files, "--out", self.path("merged.csv"))
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertTrue(result.stderr.startswith(
                        f"orlenda-experiment: merge: '{self.path(name)}'"), result.stderr)
                    self.assertIn(reason, result.stderr)
                    self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                    self.assertFalse(os.path.exists(self.path("merged.csv")))
        # Merged in either order, the whole is this version's, whichever file comes first.
        for later in ("later", "later-1.3.0", "later-1.4.0", "later-1.5.0"):
            for first, second in (("good", later), (later, "good")):
                with self.subTest(files=(first, second)):
                    result = run("merge", self.path(first), self.path(second), "--out",
                                 self.path(f"{first}+{second}.csv"), "--totals-out",
                                 self.path(f"{first}+{second}.bin"))
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(self.read(f"{first}+{second}.csv"),
                                     self.read("good+later.csv"))
                    self.assertEqual(self.read(f"{first}+{second}.bin"),
                                     self.read("good+later.bin"))
        self.assertTrue(self.read("good+later.csv").startswith(b"# orlenda-experiment 1.6.0\n"))
        self.assertNotIn(b"1.3.0", self.read("good+later.bin"))

    def test_totals_that_make_no_sense_are_refused(self):
        """Files edited by hand with their checksum made anew: each edit is one no set of runs
        can give."""
        made = run("--size", "4x3", "--threshold", "1.5", "--steps", "5", "--runs", "10",
                   "--seed", "3", "--quiet", "--out", "/dev/null", "--totals-out",
                   self.path("good.bin"))
        self.assertEqual(made.returncode, 0, made.stderr)
        good = self.read("good.bin")
        layout = TotalsLayout(good)
        self.assertEqual(layout.runs, 10)
        top = 1 << 28
        cases = [
            ("more runs at a step than in the file", [(layout.step_runs[0], u64(1000))],
             "step 1: reached by 1000 runs, more than the 10 runs of the totals"),
            ("more runs at a step than at the one before", [(layout.step_runs[1], u64(11))],
             "step 2: reached by 11 runs, more than the 10 of the step before"),
            ("smallest and largest swapped",
             [(layout.minimum[2], good[layout.maximum[2]:layout.maximum[2] + 16]),
              (layout.maximum[2], good[layout.minimum[2]:layout.minimum[2] + 16])],
             "step 3: the smallest magnitude is not between 0 and the largest"),
            ("rounded counts that do not add up", [(layout.first_count[1], u64(1000))],
             "step 2: 1009 magnitudes counted for 10 runs"),
            ("runs past the study's last", [(layout.range_first, u64(top - 5)),
                                            (layout.range_end, u64(top + 5))],
             "runs past the last run of a study (268435455)"),
            ("more passages than runs", [(layout.passage_count[0], u64(11))],
             "passage times of more runs than the 10 of the totals"),
        ]
        for name, changes, reason in cases:
            with self.subTest(edit=name):
                with open(self.path("edited.bin"), "wb") as file:
                    file.write(edited(good, changes))
                result = run("merge", self.path("edited.bin"), "--out", self.path("merged.csv"))
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stderr, f"orlenda-experiment: merge: "
                                 f"'{self.path('edited.bin')}' is garbled: {reason}\n")
                self.assertFalse(os.path.exists(self.path("merged.csv")))
        # The file as made, with its checksum made anew, passes.
        with open(self.path("edited.bin"), "wb") as file:
            file.write(edited(good, []))
        self.assertEqual(run("merge", self.path("edited.bin"), "--out", "/dev/null").returncode, 0)

    def test_a_checkpoint_without_a_finished_run(self):
        """Refused by merge, accepted by --resume."""
        study = ["--size", "135x135", "--steps", "100000", "--runs", "1", "--seed", "4",
                 "--quiet", "--threads", "1", "--out", self.path("out.csv"), "--checkpoint",
                 self.path("ck.bin")]
        for resume in ([], ["--resume", self.path("ck.bin")]):
            with self.subTest(resume=resume):
                program = subprocess.Popen([PROGRAM, *study, *resume], stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, text=True)
                await_running(program)
                program.send_signal(signal.SIGINT)
                _, stderr = program.communicate(timeout=60)
                self.assertEqual(program.returncode, 130, stderr)
                self.assertIn("the runs finished are kept in", stderr)
        result = run("merge", self.path("ck.bin"), "--out", self.path("merged.csv"))
        self.assertEqual((result.returncode, result.stderr),
                         (2, f"orlenda-experiment: merge: '{self.path('ck.bin')}' holds no "
                             "finished run\n"))
        self.assertFalse(os.path.exists(self.path("merged.csv")))

    def test_a_resume_is_refused_runs_it_was_not_asked_for(self):
        study = ["--size", "9x7", "--steps", "20", "--seed", "4", "--quiet", "--out", "/dev/null"]
        made = run(*study, "--runs", "10", "--checkpoint", self.path("ck.bin"))
        self.assertEqual(made.returncode, 0, made.stderr)
        for runs in (["--runs", "5"], ["--runs", "10", "--first-run", "3"]):
            with self.subTest(runs=runs):
                result = run(*study, *runs, "--resume", self.path("ck.bin"))
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("holds runs 0-9, not all among the runs", result.stderr)
        self.assertEqual(run(*study, "--runs", "12", "--resume", self.path("ck.bin")).returncode, 0)

    def test_checkpoints_and_resumes_only_in_regular_files(self):
        os.mkfifo(self.path("fifo"))
        for option in ("--checkpoint", "--resume"):
            for name in ("-", "/dev/stdout", self.path("fifo"), "/dev/null"):
                if option == "--resume" and name == "-":
                    continue
                with self.subTest(option=option, name=name):
                    result = run("--runs", "2", "--size", "9x7", "--quiet", option, name,
                                 "--out", self.path("out.csv"))
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn(f"{option}: '{name}'", result.stderr)
                    self.assertIn("not a regular file", result.stderr)
                    self.assertFalse(os.path.exists(self.path("out.csv")))

    def test_a_finished_run_is_never_lost_in_the_last_phase(self):
        """Whatever ends the program while it writes its tables (a full device, a full disk, an
        interrupt, a hang-up), the checkpoint holds every run, and a resume gives one
        command's bytes. The study's many thresholds make the tables take seconds."""
        study = ["--size", "6x6,5x5", "--threshold", "0.002:1:0.002", "--steps", "1000",
                 "--runs", "8", "--seed", "3", "--quiet"]
        whole = run(*study, "--out", self.path("whole.csv"), "--passage-out",
                    self.path("whole-passage.csv"))
        self.assertEqual(whole.returncode, 0, whole.stderr)
        os.mkdir(self.path("study"))
        checkpoint = self.path("study/ck.bin")
        kept = f"; the runs finished are kept in '{checkpoint}'\n"
        full = None
        if os.geteuid() == 0:
            full = self.path("full")
            os.mkdir(full)
            if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", full]).returncode:
                full = None
            else:
                self.addCleanup(subprocess.run, ["umount", full])
        cases = [
            ("/dev/full", "/dev/full", None, 1,
             "orlenda-experiment: --out: cannot write '/dev/full': No space left on device"),
            ("a full disk", full and os.path.join(full, "out.csv"), None, 1,
             f"orlenda-experiment: --out: cannot write '{full and os.path.join(full, 'out.csv')}'"
             ": No space left on device"),
            ("SIGINT", self.path("study/out.csv"), signal.SIGINT, 130,
             "orlenda-experiment: interrupted; no file written"),
            ("SIGHUP", self.path("study/out.csv"), signal.SIGHUP, 129,
             "orlenda-experiment: interrupted; no file written"),
        ]
        for name, out, number, code, message in cases:
            with self.subTest(case=name):
                if out is None:
                    self.skipTest("cannot mount a tmpfs here")
                for leftover in os.listdir(self.path("study")):
                    os.remove(self.path("study/" + leftover))
                program = subprocess.Popen(
                    [PROGRAM, *study, "--out", out, "--passage-out",
                     self.path("study/passage.csv"), "--checkpoint", checkpoint],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                if number is not None:
                    # The checkpoint appears once the runs are done, before the tables are made.
                    await_sign(lambda: os.path.exists(checkpoint), "the checkpoint",
                               look_every=0.001)
                    program.send_signal(number)
                _, stderr = program.communicate(timeout=120)
                self.assertEqual((program.returncode, stderr), (code, message + kept))
                self.assertEqual(os.listdir(self.path("study")), ["ck.bin"])
                # Temporaries of checkpoint writes killed on the way are cleared by the resume;
                # other files are not.
                for stale in (".ck.bin.AbC123", ".ck.bin.x0Y9z8", ".ck.bin.keep", ".other.AbC123"):
                    open(self.path("study/" + stale), "w").close()
                resumed = run(*study, "--out", self.path("study/out.csv"), "--passage-out",
                              self.path("study/passage.csv"), "--checkpoint", checkpoint,
                              "--resume", checkpoint)
                self.assertEqual(resumed.returncode, 0, resumed.stderr)
                self.assertEqual(self.read("study/out.csv"), self.read("whole.csv"))
                self.assertEqual(self.read("study/passage.csv"), self.read("whole-passage.csv"))
                self.assertEqual(sorted(os.listdir(self.path("study"))),
                                 [".ck.bin.keep", ".other.AbC123", "ck.bin", "out.csv",
                                  "passage.csv"])

    def test_a_resume_clears_the_temporaries_of_both_checkpoints_alone(self):
        """Files named as the temporaries of the checkpoint resumed from, and of the one written
        next, are what killed writes left: cleared. Names one letter longer or shorter are not
        temporaries: kept."""
        os.mkdir(self.path("study"))
        study = ["--size", "9x7", "--steps", "20", "--seed", "4", "--quiet", "--out", "/dev/null"]
        made = run(*study, "--runs", "4", "--checkpoint", self.path("study/ck.bin"))
        self.assertEqual(made.returncode, 0, made.stderr)
        kept = [".ck.bin.AbC1234", ".ck.bin.AbC12", ".new.bin.XyZ7890", ".new.bin.keep"]
        for name in [".ck.bin.AbC123", ".new.bin.XyZ789", *kept]:
            open(self.path("study/" + name), "w").close()
        resumed = run(*study, "--runs", "6", "--resume", self.path("study/ck.bin"),
                      "--checkpoint", self.path("study/new.bin"))
        self.assertEqual(resumed.returncode, 0, resumed.stderr)
        self.assertEqual(sorted(os.listdir(self.path("study"))),
                         sorted([*kept, "ck.bin", "new.bin"]))

    def test_several_copies_from_srun_without_mpi_are_refused(self):
        for rank, words in (("0", "srun --mpi=pmix"), ("1", "")):
            environment = dict(os.environ, SLURM_STEP_NUM_TASKS="2", SLURM_PROCID=rank)
            for name in ("PMIX_RANK", "PMI_RANK", "OMPI_COMM_WORLD_SIZE"):
                environment.pop(name, None)
            result = run("--runs", "2", "--out", self.path("s.csv"), env=environment)
            self.assertEqual(result.returncode, 2)
            self.assertIn(words, result.stderr)
            if not words:
                self.assertEqual(result.stderr, "")
            self.assertEqual(os.listdir(self.folder.name), [])


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
