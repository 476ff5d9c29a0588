#!/usr/bin/env python3
"""The tables as pandas and R read them: every column of every table reachable as table.NAME
(no DataFrame attribute or method as a name) and a valid R name; the user guide's pandas snippet
runs as written against the files of the guide's sweep command (with fewer runs and steps).
Usage: pandas_test.py PATH-TO-orlenda-experiment PATH-TO-docs/guide/sweeps.md [unittest arguments]"""
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

import pandas

PROGRAM = None
GUIDE = None
# R's reserved words, which no name may be.
R_RESERVED = {"if", "else", "repeat", "while", "function", "for", "next", "break", "TRUE",
              "FALSE", "NULL", "Inf", "NaN", "NA", "NA_integer_", "NA_real_",
              "NA_character_", "in"}


def guide_block(language, after):
    """The first code block in that language after the line that holds `after`."""
    with open(GUIDE) as file:
        text = file.read()
    start = text.index(after)
    match = re.compile(r"```" + language + r"\n(.*?)```", re.S).search(text, start)
    return match.group(1)


class Tables(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def sweep(self):
        """The guide's sweep command as written, with fewer runs and steps."""
        command = guide_block("sh", "# Sweeps").replace("\\\n", " ")
        arguments = shlex.split(command)
        self.assertEqual(arguments[0], "./build/orlenda-experiment")
        arguments[arguments.index("--runs") + 1] = "12"
        result = subprocess.run([PROGRAM, *arguments[1:], "--steps", "120", "--seed", "7",
                                 "--quiet", "--runs-out", "runs.csv"],
                                cwd=self.folder.name, capture_output=True, text=True,
                                timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_every_column_is_an_attribute_and_an_r_name(self):
        self.sweep()
        for name in ("sweep.csv", "passage.csv", "runs.csv"):
            table = pandas.read_csv(self.path(name), comment="#")
            self.assertGreater(len(table), 0)
            for column in table.columns:
                with self.subTest(table=name, column=column):
                    self.assertIsInstance(getattr(table, column), pandas.Series)
                    self.assertNotIn(column, dir(pandas.DataFrame))
                    self.assertRegex(column, r"^[A-Za-z][A-Za-z0-9._]*$")
                    self.assertNotIn(column, R_RESERVED)

    def test_the_guides_snippet_runs_as_written(self):
        self.sweep()
        snippet = guide_block("python", "# Sweeps")
        names = {}
        previous = os.getcwd()
        os.chdir(self.folder.name)
        try:
            exec(compile(snippet, "sweeps.md", "exec"), names)
        finally:
            os.chdir(previous)
        self.assertEqual(len(names["one"]), 120)
        self.assertEqual(set(names["one"].width), {135})
        # One row per size and step, a column per threshold: nothing averaged over sizes.
        self.assertEqual(names["white"].shape, (2 * 120, 9))
        self.assertEqual(names["large"].shape, (120, 9))
        self.assertEqual(len(names["half"]), 2 * 9)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    GUIDE = sys.argv.pop(1)
    unittest.main()
