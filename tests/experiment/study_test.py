#!/usr/bin/env python3
"""Long studies with orlenda-experiment: a study cut into ranges of runs and merged gives the
bytes of one command (and so does a merge of merges); an interrupted study resumed from its
checkpoint gives them too; merges of files that do not belong together are refused, each with
its reason; several copies started by srun without MPI are refused.
Usage: study_test.py PATH-TO-orlenda-experiment [unittest arguments]"""
import hashlib
import os
import random
import signal
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = None
STUDY = ["--size", "24x17,9x7", "--threshold", "3,4.5", "--steps", "60", "--seed", "11",
         "--quiet"]
OUTPUTS = ["out.csv", "passage.csv", "plot.png", "totals.bin"]


def run(*arguments, **options):
    return subprocess.run([PROGRAM, *arguments], capture_output=True, text=True, timeout=300,
                          **options)


class Study(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def outputs(self, prefix):
        return ["--out", self.path(prefix + "out.csv"), "--passage-out",
                self.path(prefix + "passage.csv"), "--plot", self.path(prefix + "plot.png"),
                "--totals-out", self.path(prefix + "totals.bin")]

    def read(self, name):
        with open(self.path(name), "rb") as file:
            return file.read()

    def assertSameOutputs(self, a, b):
        for name in OUTPUTS:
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
        result = run("merge", self.path("c"), self.path("a"), self.path("b"),
                     *self.outputs("merged-"))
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
                 "--quiet", "--runs", "2000"]
        whole = run(*study, "--out", self.path("whole-out.csv"), "--passage-out",
                    self.path("whole-passage.csv"))
        self.assertEqual(whole.returncode, 0, whole.stderr)
        checkpoint = self.path("checkpoint.bin")
        outputs = ["--out", self.path("out.csv"), "--passage-out", self.path("passage.csv"),
                   "--checkpoint", checkpoint]
        program = subprocess.Popen([PROGRAM, *study, *outputs], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        time.sleep(random.uniform(0.3, 1.2))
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

    def test_merges_of_files_that_do_not_belong_together_are_refused(self):
        def totals(name, *arguments, seed="11", steps="60"):
            study = [a for a in STUDY]
            study[study.index("--seed") + 1] = seed
            study[study.index("--steps") + 1] = steps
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
        body = good[:-32].replace(b"1.3.0", b"1.0.0", 1)
        write("older", body + hashlib.sha256(body).digest())
        body = bytearray(good[:-32])
        body[8] = 2  # the format version
        write("format", bytes(body) + hashlib.sha256(bytes(body)).digest())
        cases = [
            ("overlap", "runs 2-5 overlap runs 0-3 of the files before it"),
            ("seed", "is of seed 12, not 11 as"),
            ("steps", "is of 61 steps, not 60 as"),
            ("cut", "is cut short or corrupted: its checksum does not match"),
            ("flipped", "is cut short or corrupted: its checksum does not match"),
            ("table.csv", "is not a totals file of orlenda-experiment"),
            ("older", "is made by orlenda-experiment 1.0.0, not 1.3.0"),
            ("format", "is of format version 2; this program reads version 1"),
            ("missing", "No such file or directory"),
        ]
        for name, reason in cases:
            with self.subTest(file=name):
                result = run("merge", self.path("good"), self.path(name), "--out",
                             self.path("merged.csv"))
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertTrue(result.stderr.startswith(
                    f"orlenda-experiment: merge: '{self.path(name)}'"), result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                self.assertFalse(os.path.exists(self.path("merged.csv")))
        result = run("merge", self.path("good"), self.path("later"), "--out",
                     self.path("merged.csv"))
        self.assertEqual(result.returncode, 0, result.stderr)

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
