#!/usr/bin/env python3
"""Every example of the user guide and the README runs: each page's shell commands of
orlenda-experiment (with at most 6 runs and 40 steps, so that the whole guide runs in a minute) and its
Python blocks as written, in the page's order in a folder of its own, so that a page's later
examples read what its earlier ones wrote. A command that fails, or a Python block that raises,
fails its page.
Usage: guide_examples_test.py PATH-TO-orlenda-experiment PATH-TO-docs [unittest arguments]"""
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None
DOCS = None
MOST_RUNS = 6
MOST_STEPS = 40
# What the guide's shell blocks run that is not this program (the window, the builds, a batch
# system, a cluster's host file) is left to its own tests.
NOT_RUN = ("./run.sh", "./test.sh", "cmake", "sudo", "export", "jobid=", "sbatch", "(cd")


def blocks(page):
    """The page's code blocks in order, as (language, text)."""
    with open(page) as file:
        return re.findall(r"```(sh|python)\n(.*?)```", file.read(), re.S)


def commands(text):
    """A shell block's commands, continuation lines joined, comments left out."""
    joined = text.replace("\\\n", " ")
    for line in joined.splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            yield line


def small(command):
    """The command with this build's program, at most MOST_RUNS runs and MOST_STEPS steps."""
    main, _, redirect = command.partition(">")
    words = shlex.split(main, comments=True)
    at = next((i for i, word in enumerate(words) if word.endswith("orlenda-experiment")), None)
    if at is None:
        return None
    launcher = words[:at]
    if launcher and ("--hostfile" in launcher or launcher[0] != "mpirun"):
        return None
    if launcher and os.geteuid() == 0:
        launcher[1:1] = ["--allow-run-as-root", "--oversubscribe"]
    arguments = words[at + 1:]
    if arguments[:1] != ["merge"]:
        if "--runs" in arguments:
            i = arguments.index("--runs") + 1
            arguments[i] = str(min(int(arguments[i]), MOST_RUNS))
        else:
            arguments += ["--runs", str(MOST_RUNS)]
        if "--steps" in arguments:
            i = arguments.index("--steps") + 1
            arguments[i] = str(min(int(arguments[i]), MOST_STEPS))
        else:
            arguments += ["--steps", str(MOST_STEPS)]
    # Through the shell, for the globs (merge part*.bin) and the redirection the guide writes.
    line = " ".join([*map(shlex.quote, [*launcher, PROGRAM]), *arguments, "--quiet"])
    return line + (" > " + shlex.quote(shlex.split(redirect, comments=True)[0]) if redirect else "")


class GuideExamples(unittest.TestCase):
    def run_page(self, page):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        names = {"__name__": "__main__"}
        ran = 0
        for language, text in blocks(page):
            if language == "python":
                previous = os.getcwd()
                os.chdir(folder.name)
                try:
                    exec(compile(text, os.path.basename(page), "exec"), names)
                finally:
                    os.chdir(previous)
                ran += 1
                continue
            for command in commands(text):
                if command.startswith(NOT_RUN):
                    continue
                line = small(command)
                if line is None:
                    continue
                result = subprocess.run(["bash", "-c", line], cwd=folder.name, capture_output=True,
                                        text=True, timeout=300)
                self.assertEqual(result.returncode, 0, f"{command}\n{line}\n{result.stderr}")
                ran += 1
        return ran

    def test_every_page_of_the_guide_and_the_readme(self):
        guide = os.path.join(DOCS, "guide")
        pages = [os.path.join(guide, name) for name in sorted(os.listdir(guide))
                 if name.endswith(".md")]
        ran = {}
        for page in [*pages, os.path.join(DOCS, os.pardir, "README.md")]:
            name = os.path.basename(page)
            with self.subTest(page=name):
                ran[name] = self.run_page(page)
        # The pages that show commands and code ran some: the test finds the guide's examples.
        for name in ("studies.md", "sweeps.md", "long-studies.md", "python.md", "README.md"):
            self.assertGreater(ran.get(name, 0), 0, name)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    DOCS = sys.argv.pop(1)
    unittest.main()
