#!/usr/bin/env python3
"""orlenda-experiment as an MPI job: the same bytes as one process for 2 and 3 processes (the
statistics, every run's rows and the picture), one report of a bad option, and a process that
dies ending the job with no file.
Usage: mpi_test.py MPIRUN PATH-TO-orlenda-experiment [unittest arguments]"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

MPIRUN = None
PROGRAM = None
# 7 runs: shared unevenly among 2 and 3 processes.
SMALL = ["--runs", "7", "--size", "24x17", "--steps", "60", "--seed", "99", "--quiet"]
ENVIRONMENT = dict(os.environ, OMPI_MCA_btl_vader_single_copy_mechanism="none",
                   OMPI_MCA_rmaps_base_oversubscribe="1")
# In the sanitizer build: Open MPI keeps allocations until exit, some of them in plugins it has
# unloaded by then, which the leak check would report as ours. The leak check of our own code
# runs in the tests of one process.
ENVIRONMENT["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                     "detect_leaks=0"]))


def mpirun(processes, *arguments):
    launcher = [MPIRUN, "-np", str(processes), "--oversubscribe"]
    if os.geteuid() == 0:
        launcher.append("--allow-run-as-root")
    return [*launcher, PROGRAM, *arguments]


class MpiJob(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def read(self, name):
        with open(self.path(name), "rb") as file:
            return file.read()

    def test_same_bytes_as_one_process(self):
        plain = subprocess.run([PROGRAM, *SMALL, "--out", self.path("plain.csv"),
                                "--runs-out", self.path("plain-runs.csv"),
                                "--plot", self.path("plain.png")],
                               capture_output=True, text=True, timeout=120)
        self.assertEqual(plain.returncode, 0, plain.stderr)
        for processes in (2, 3):
            with self.subTest(processes=processes):
                job = subprocess.run(
                    mpirun(processes, *SMALL, "--threads", "1",
                           "--out", self.path(f"mpi{processes}.csv"),
                           "--runs-out", self.path(f"mpi{processes}-runs.csv"),
                           "--plot", self.path(f"mpi{processes}.png")),
                    capture_output=True, text=True, timeout=300, env=ENVIRONMENT)
                self.assertEqual(job.returncode, 0, job.stderr)
                self.assertEqual(self.read(f"mpi{processes}.csv"), self.read("plain.csv"))
                self.assertEqual(self.read(f"mpi{processes}.png"), self.read("plain.png"))
                self.assertEqual(self.read(f"mpi{processes}-runs.csv"),
                                 self.read("plain-runs.csv"))
        # Standard output carries the leader's table once.
        job = subprocess.run(mpirun(3, *SMALL), capture_output=True, timeout=300, env=ENVIRONMENT)
        self.assertEqual(job.stdout, self.read("plain.csv"))

    def test_a_bad_option_is_reported_once(self):
        job = subprocess.run(mpirun(3, "--runs", "0", "--out", self.path("s.csv")),
                             capture_output=True, text=True, timeout=300, env=ENVIRONMENT)
        self.assertNotEqual(job.returncode, 0)
        line = "orlenda-experiment: --runs: '0' is not a whole number of at least 1\n"
        self.assertEqual(job.stderr.count(line), 1, job.stderr)
        self.assertEqual(os.listdir(self.folder.name), [])

    def test_a_process_that_dies_ends_the_job_without_a_file(self):
        job = subprocess.Popen(mpirun(2, "--runs", "400", "--seed", "1", "--threads", "1",
                                      "--out", self.path("s.csv")),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=ENVIRONMENT)
        victim = None
        deadline = time.monotonic() + 30
        while victim is None and time.monotonic() < deadline:
            time.sleep(0.2)
            for pid in subprocess.run(["pgrep", "-f", self.path("s.csv")], capture_output=True,
                                      text=True).stdout.split():
                try:
                    with open(f"/proc/{pid}/environ", "rb") as environ:
                        if b"OMPI_COMM_WORLD_RANK=1\0" in environ.read():
                            victim = int(pid)
                except OSError:
                    pass
        self.assertIsNotNone(victim, "the second process never started")
        time.sleep(0.5)
        os.kill(victim, signal.SIGKILL)
        _, stderr = job.communicate(timeout=60)
        self.assertNotEqual(job.returncode, 0)
        self.assertIn("rank 1", stderr)
        self.assertEqual(os.listdir(self.folder.name), [])


if __name__ == "__main__":
    MPIRUN = sys.argv.pop(1)
    PROGRAM = sys.argv.pop(1)
    unittest.main()
