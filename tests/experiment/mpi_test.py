#!/usr/bin/env python3
"""orlenda-experiment as an MPI job: the same bytes as one process for 2 and 3 processes (the
statistics, every run's rows and the picture, whichever process is slow), progress over every
process's runs, one report of a bad option, and faults (a process that dies, one interrupted, a
write failure on the leader) ending the whole job within seconds with no file.
Usage: mpi_test.py MPIRUN PATH-TO-orlenda-experiment [unittest arguments]"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from signs import await_sign, catches, cpu_seconds, temporaries
from workload import shared

MPIRUN = None
PROGRAM = None
# 7 runs of two sizes and two thresholds: shared unevenly among 2 and 3 processes.
SMALL = ["--runs", "7", "--size", "24x17,9x7", "--threshold", "3,4.5", "--steps", "60", "--seed",
         "99", "--quiet"]
ENVIRONMENT = dict(os.environ, OMPI_MCA_btl_vader_single_copy_mechanism="none",
                   OMPI_MCA_rmaps_base_oversubscribe="1")
# In the sanitizer build: Open MPI keeps allocations until exit, some of them in plugins it has
# unloaded by then, which the leak check would report as ours. The leak check of our own code
# runs in the tests of one process.
ENVIRONMENT["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                     "detect_leaks=0"]))


def launcher():
    options = [MPIRUN, "--oversubscribe", "--bind-to", "none"]
    if os.geteuid() == 0:
        options.append("--allow-run-as-root")
    return options


def mpirun(processes, *arguments):
    return [*launcher(), "-np", str(processes), PROGRAM, *arguments]


def ranked(*commands):
    """One process per command, rank 0 first (MPI's colon-separated form)."""
    line = launcher()
    for i, command in enumerate(commands):
        line += ([":"] if i else []) + ["-np", "1", *command]
    return line


def rank_process(marker, rank):
    """The process id of the program of that rank whose command line holds the marker."""
    for pid in subprocess.run(["pgrep", "-f", marker], capture_output=True,
                              text=True).stdout.split():
        try:
            with open(f"/proc/{pid}/comm") as name:
                if not name.read().startswith("orlenda-exp"):
                    continue
            with open(f"/proc/{pid}/environ", "rb") as environ:
                if f"OMPI_COMM_WORLD_RANK={rank}\0".encode() in environ.read():
                    return int(pid)
        except OSError:
            pass
    return None


class MpiJob(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def read(self, name):
        with open(self.path(name), "rb") as file:
            return file.read()

    def await_rank(self, marker, rank):
        """The process of that rank, once it catches interrupts."""
        def ready():
            pid = rank_process(marker, rank)
            return pid if pid is not None and catches(pid) else None
        return await_sign(ready, f"the process of rank {rank}")

    def test_same_bytes_as_one_process(self):
        plain = subprocess.run([PROGRAM, *SMALL, "--out", self.path("plain.csv"),
                                "--runs-out", self.path("plain-runs.csv"),
                                "--passage-out", self.path("plain-passage.csv"),
                                "--plot", self.path("plain.png")],
                               capture_output=True, text=True, timeout=120)
        self.assertEqual(plain.returncode, 0, plain.stderr)
        for processes in (2, 3):
            with self.subTest(processes=processes):
                job = subprocess.run(
                    mpirun(processes, *SMALL, "--threads", "1",
                           "--out", self.path(f"mpi{processes}.csv"),
                           "--runs-out", self.path(f"mpi{processes}-runs.csv"),
                           "--passage-out", self.path(f"mpi{processes}-passage.csv"),
                           "--plot", self.path(f"mpi{processes}.png")),
                    capture_output=True, text=True, timeout=300, env=ENVIRONMENT)
                self.assertEqual(job.returncode, 0, job.stderr)
                self.assertEqual(self.read(f"mpi{processes}.csv"), self.read("plain.csv"))
                self.assertEqual(self.read(f"mpi{processes}.png"), self.read("plain.png"))
                self.assertEqual(self.read(f"mpi{processes}-runs.csv"),
                                 self.read("plain-runs.csv"))
                self.assertEqual(self.read(f"mpi{processes}-passage.csv"),
                                 self.read("plain-passage.csv"))
        # With the percolation tallies: the processes' totals carry them too.
        tallied = [*SMALL, "--clusters", "--passage-fractions", "0.2,0.6",
                   "--cluster-size-fractions", "0.1,0.5"]
        tables = ("", "-passage", "-wrap", "-sizes")

        def outputs(name):
            return ["--out", self.path(f"{name}.csv"), "--passage-out",
                    self.path(f"{name}-passage.csv"), "--wrap-out", self.path(f"{name}-wrap.csv"),
                    "--cluster-sizes-out", self.path(f"{name}-sizes.csv")]

        plain = subprocess.run([PROGRAM, *tallied, *outputs("tallied")],
                               capture_output=True, text=True, timeout=120)
        self.assertEqual(plain.returncode, 0, plain.stderr)
        job = subprocess.run(mpirun(2, *tallied, "--threads", "1", *outputs("tallied-mpi")),
                             capture_output=True, text=True, timeout=300, env=ENVIRONMENT)
        self.assertEqual(job.returncode, 0, job.stderr)
        for table in tables:
            self.assertEqual(self.read(f"tallied-mpi{table}.csv"), self.read(f"tallied{table}.csv"))
        # Standard output carries the leader's table once; progress counts every process's runs.
        job = subprocess.run(mpirun(3, *[a for a in SMALL if a != "--quiet"]),
                             capture_output=True, timeout=300, env=ENVIRONMENT)
        self.assertEqual(job.stdout, self.read("plain.csv"))
        self.assertIn(b"orlenda-experiment: size 2 of 2: 7 of 7 runs", job.stderr)

    def test_a_checkpoint_of_an_interrupted_job_resumes_to_the_same_bytes(self):
        study = ["--size", "45x45", "--threshold", "3,4.5", "--steps", "300", "--seed", "5",
                 "--quiet", "--runs", shared(2000), "--threads", "1"]
        whole = subprocess.run([PROGRAM, *study, "--out", self.path("whole.csv")],
                               capture_output=True, text=True, timeout=300)
        self.assertEqual(whole.returncode, 0, whole.stderr)
        checkpoint = self.path("checkpoint.bin")
        job = subprocess.Popen(mpirun(2, *study, "--out", self.path("out.csv"), "--checkpoint",
                                      checkpoint),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=ENVIRONMENT)
        os.kill(self.await_rank(checkpoint, 1), signal.SIGINT)
        _, stderr = job.communicate(timeout=120)
        self.assertEqual(job.returncode, 130, stderr)
        self.assertIn("the runs finished are kept in", stderr)
        self.assertEqual(sorted(os.listdir(self.folder.name)), ["checkpoint.bin", "whole.csv"])
        resumed = subprocess.run(mpirun(2, *study, "--out", self.path("out.csv"), "--resume",
                                        checkpoint),
                                 capture_output=True, text=True, timeout=300, env=ENVIRONMENT)
        self.assertEqual(resumed.returncode, 0, resumed.stderr)
        self.assertEqual(self.read("out.csv"), self.read("whole.csv"))

    def test_more_processes_than_runs(self):
        options = ["--runs", "2", "--size", "24x17", "--steps", "60", "--seed", "4", "--quiet"]
        plain = subprocess.run([PROGRAM, *options, "--runs-out", "-", "--out", "/dev/null"],
                               capture_output=True, timeout=120)
        job = subprocess.run(mpirun(3, *options, "--runs-out", "-", "--out", "/dev/null"),
                             capture_output=True, timeout=300, env=ENVIRONMENT)
        self.assertEqual(job.returncode, 0, job.stderr)
        self.assertEqual(job.stdout, plain.stdout)

    def test_rows_in_run_order_when_a_process_lags(self):
        # Rank 1 is stopped in the middle of its first run while the others go on, so that rank
        # 2's rows reach the leader long before rank 1's: the leader must still write them in
        # the order of the runs.
        options = ["--runs", "24", "--size", "135x135", "--steps", shared(3000), "--seed", "5",
                   "--quiet", "--out", "/dev/null"]
        plain = subprocess.run([PROGRAM, *options, "--runs-out", self.path("plain.csv")],
                               capture_output=True, text=True, timeout=300)
        self.assertEqual(plain.returncode, 0, plain.stderr)
        marker = self.path("mpi.csv")
        job = subprocess.Popen(mpirun(3, *options, "--threads", "1", "--runs-out", marker),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=ENVIRONMENT)
        lagging = self.await_rank(marker, 1)
        ahead = self.await_rank(marker, 2)
        # Past MPI's start-up, which every process goes through together: the leader has made
        # its temporary file of the rows.
        await_sign(lambda: temporaries(self.folder.name), "the leader's temporary file")
        os.kill(lagging, signal.SIGSTOP)
        # Rank 2 makes runs while rank 1 stands still.
        start = cpu_seconds(ahead)
        await_sign(lambda: (cpu_seconds(ahead) or start + 1) > start + 0.5, "rank 2's runs")
        os.kill(lagging, signal.SIGCONT)
        _, stderr = job.communicate(timeout=300)
        self.assertEqual(job.returncode, 0, stderr)
        self.assertEqual(self.read("mpi.csv"), self.read("plain.csv"))

    def test_faults_end_the_whole_job_with_no_file(self):
        # A relayed job interrupted on a process that is not the leader; one whose leader cannot
        # write the rows (a file size limit on rank 0 alone); more processes than runs, with a
        # leader that fails at the start of writing.
        long = ["--runs", "400", "--size", "45x45", "--seed", "3", "--threads", "1", "--quiet"]
        cases = [
            ("interrupt", [PROGRAM, *long], [PROGRAM, *long], 130,
             "orlenda-experiment: interrupted; no file written\n"),
            ("limit", ["sh", "-c", 'ulimit -f 20; exec "$0" "$@"', PROGRAM, *long],
             [PROGRAM, *long], 1, "File too large"),
            ("few", ["sh", "-c", 'ulimit -f 0; exec "$0" "$@"', PROGRAM, "--runs", "1",
                     "--size", "45x45", "--seed", "3", "--quiet"],
             [PROGRAM, "--runs", "1", "--size", "45x45", "--seed", "3", "--quiet"], 1,
             "File too large"),
        ]
        for name, leader, other, code, message in cases:
            with self.subTest(case=name):
                marker = self.path(f"{name}-r.csv")
                outputs = ["--runs-out", marker, "--out", self.path(f"{name}-s.csv")]
                # Shared memory between the processes would meet the file size limit first.
                job = subprocess.Popen(ranked([*leader, *outputs], [*other, *outputs],
                                              [*other, *outputs]),
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                       env=dict(ENVIRONMENT, OMPI_MCA_btl="self,tcp"))
                if name == "interrupt":
                    os.kill(self.await_rank(marker, 2), signal.SIGINT)
                sent = time.monotonic()
                _, stderr = job.communicate(timeout=120)
                if name == "interrupt":
                    self.assertLess(time.monotonic() - sent, 10.0)
                self.assertEqual(job.returncode, code, stderr)
                self.assertIn(message, stderr)
                self.assertEqual(stderr.count("orlenda-experiment:"), 1, stderr)
                self.assertEqual(os.listdir(self.folder.name), [])

    def test_a_bad_option_is_reported_once(self):
        job = subprocess.run(mpirun(3, "--runs", "0", "--out", self.path("s.csv")),
                             capture_output=True, text=True, timeout=300, env=ENVIRONMENT)
        self.assertNotEqual(job.returncode, 0)
        line = "orlenda-experiment: --runs: '0' is not a whole number from 1 to 268435456\n"
        self.assertEqual(job.stderr.count(line), 1, job.stderr)
        self.assertEqual(os.listdir(self.folder.name), [])

    def test_a_process_that_dies_ends_the_job_without_a_file(self):
        job = subprocess.Popen(mpirun(2, "--runs", "400", "--seed", "1", "--threads", "1",
                                      "--out", self.path("s.csv")),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=ENVIRONMENT)
        leader = self.await_rank(self.path("s.csv"), 0)
        os.kill(self.await_rank(self.path("s.csv"), 1), signal.SIGKILL)
        await_sign(lambda: not alive(leader), "the end of rank 0", limit=60)
        try:
            _, stderr = job.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            # Now and then Open MPI's mpirun hangs after it has ended the job's processes (the
            # killed one left unreaped, mpirun waiting on a lock of its own): the launcher's
            # fault, not the job's, whose every process has ended.
            job.kill()
            job.communicate()
        else:
            self.assertNotEqual(job.returncode, 0)
            # mpirun names the killed rank, unless rank 0's own failing exit reaches it first;
            # then it reports that one.
            self.assertRegex(stderr, r"rank 1|returned\s+a non-zero exit code")
        self.assertEqual(os.listdir(self.folder.name), [])


def alive(pid):
    """Whether the process runs still (neither gone nor a zombie)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


if __name__ == "__main__":
    MPIRUN = sys.argv.pop(1)
    PROGRAM = sys.argv.pop(1)
    unittest.main()
