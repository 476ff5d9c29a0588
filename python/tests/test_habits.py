"""The module as pandas and Python users use it: the exact tables through the usual idioms,
tables that are the caller's own, progress only where someone watches, and errors that name the
argument at fault."""

import decimal
import os
import subprocess
import sys

import numpy as np
import pytest

import orlenda


@pytest.fixture(scope="module")
def sweep():
    return orlenda.study(runs=10, steps=30, thresholds=[2.5, 3.0], sizes=[(8, 6), (5, 5)],
                         seed=5, threads=2, progress=False)


def test_the_exact_tables_take_groupby_and_pivot_table_as_the_float64_ones_do(sweep):
    exact, rounded = sweep.statistics_exact, sweep.statistics
    assert isinstance(exact.white_mean.iloc[-1], decimal.Decimal)
    by_threshold = exact.groupby("threshold").white_mean.mean()
    assert np.allclose(by_threshold.astype(float), rounded.groupby("threshold").white_mean.mean())
    # The notebook's idiom: white fraction after the last step by threshold and size.
    last = exact[exact.step == exact.step.max()]
    pivot = last.pivot_table(index="threshold", columns=["width", "height"], values="white_mean")
    assert pivot.shape == (2, 2)
    rounded_last = rounded[rounded.step == rounded.step.max()]
    assert np.allclose(pivot.astype(float), rounded_last.pivot_table(
        index="threshold", columns=["width", "height"], values="white_mean"))
    assert exact.max_sd.isna().sum() == rounded.max_sd.isna().sum()
    means = sweep.passage_exact.groupby("event").step_mean.mean()
    assert np.allclose(means.astype(float), sweep.passage.groupby("event").step_mean.mean(),
                       equal_nan=True)


def test_counts_are_int64_everywhere():
    study = orlenda.study(runs=3, steps=5, sizes=(4, 4), seed=1, progress=False, runs_table=True)
    for table in (study.statistics, study.passage, study.runs, study.statistics_exact):
        for column in ("width", "height", "step", "runs", "reached", "never", "run",
                       "white_cells"):
            if column in table:
                assert table[column].dtype == np.int64, column


def test_a_table_handed_out_is_the_caller_s_own(sweep):
    for name in ("statistics", "statistics_exact", "passage", "passage_exact"):
        mine = getattr(sweep, name)
        rows = len(mine)
        mine.drop(mine.index[:3], inplace=True)
        mine["added"] = 1
        again = getattr(sweep, name)
        assert len(again) == rows and "added" not in again


def test_progress_is_told_to_a_function_and_what_it_raises_stops_the_study():
    told = []
    orlenda.study(runs=40, steps=20, sizes=(6, 6), seed=2, threads=1,
                  progress=lambda done, runs: told.append((done, runs)))
    assert told and told[-1] == (40, 40) and told == sorted(told)

    def stop(done, runs):
        raise RuntimeError(f"stopped after {done} of {runs}")

    with pytest.raises(RuntimeError, match="stopped after"):
        orlenda.study(runs=40, steps=20, sizes=(6, 6), seed=2, threads=1, progress=stop)
    with pytest.raises(TypeError, match="^progress: True, False or a function"):
        orlenda.study(runs=1, steps=1, progress="yes")


def test_progress_is_silent_where_standard_error_is_a_file(tmp_path):
    log = tmp_path / "log"
    with open(log, "w") as stderr:
        subprocess.run([sys.executable, "-c", "import orlenda; orlenda.study(runs=200, "
                        "steps=200, sizes=(40, 40), threads=1)"], check=True, stderr=stderr,
                       stdout=subprocess.DEVNULL, env=os.environ)
    assert log.read_text() == ""


@pytest.mark.parametrize("call, error, message", [
    (lambda: orlenda.Lattice(-5, 10), ValueError, "^columns: '-5' is not a whole number from 1"),
    (lambda: orlenda.Lattice(5, 2 ** 28 + 1), ValueError, "^rows: '268435457' is not"),
    (lambda: orlenda.Lattice(5, 5.0), TypeError, "^rows: a whole number is wanted, not float"),
    (lambda: orlenda.Lattice(2 ** 14, 2 ** 28), ValueError, "^columns, rows: .* MiB"),
    (lambda: orlenda.Lattice(seed="1"), TypeError,
     "^seed: a whole number, a numpy SeedSequence or a numpy Generator is wanted, not str"),
    (lambda: orlenda.Lattice(thresholds="x"), ValueError, "^thresholds: "),
    (lambda: orlenda.Lattice().white("2"), TypeError, "^threshold: a number is wanted"),
    (lambda: orlenda.study(runs=2, steps=3, sizes=(3, 3), progress=False).write(
        out="/nonexistent/x.csv"), orlenda.OutputError,
     "^out: cannot write '/nonexistent/x.csv': No such file or directory"),
    (lambda: orlenda.merge("a.bin"), TypeError,
     "^paths: a list of studies, totals files. bytes or file names"),
    (lambda: orlenda.merge([]), ValueError, "^paths: no totals file given"),
    (lambda: orlenda.merge([3]), TypeError, "^paths: a list of studies, .* not int"),
])
def test_errors_name_the_argument_at_fault(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_the_namespace_shows_the_module_s_own_names():
    public = {name for name in dir(orlenda) if not name.startswith("_")}
    assert public == {"Lattice", "Study", "study", "load", "merge", "OutputError", "version",
                      "clusters", "correlation", "exact_mean", "exact_sum", "to_float64",
                      "from_bytes", "wrap_crossings", "plot_wrap_curves"}
    assert orlenda.__version__ == orlenda.version and issubclass(orlenda.OutputError, OSError)


def _stub_functions():
    """The type stubs' functions and methods by their names (``Study.write``), overloads and
    properties left out."""
    import ast
    import pathlib
    tree = ast.parse((pathlib.Path(orlenda.__file__).parent / "__init__.pyi").read_text())
    found = {}

    def take(node, prefix):
        for item in node.body:
            if isinstance(item, ast.ClassDef):
                take(item, prefix + item.name + ".")
            elif isinstance(item, ast.FunctionDef):
                decorators = {getattr(d, "id", getattr(d, "attr", None)) for d in item.decorator_list}
                if not decorators & {"overload", "property", "setter"}:
                    found[prefix + item.name] = item.args
    take(tree, "")
    return found


def test_the_type_stubs_agree_with_every_signature_and_the_option_table():
    import ast
    import inspect
    stubs = _stub_functions()
    assert {"study", "Study.write", "Lattice.__init__", "merge"} <= stubs.keys()
    for name, arguments in stubs.items():
        target = orlenda
        for part in name.split("."):
            target = getattr(target, part)
        parameters = [p for p in inspect.signature(target).parameters.values()
                      if p.name != "self"]
        stubbed = [a for a in arguments.posonlyargs + arguments.args + arguments.kwonlyargs
                   if a.arg != "self"]
        assert [p.name for p in parameters] == [a.arg for a in stubbed], name
        defaults = arguments.defaults + arguments.kw_defaults
        with_defaults = [p for p in parameters if p.default is not inspect.Parameter.empty]
        assert len(with_defaults) == len([d for d in defaults if d is not None]), name
        for parameter, default in zip(with_defaults, [d for d in defaults if d is not None]):
            assert parameter.default == ast.literal_eval(default), (name, parameter.name)
    # Every option the command line shares with Python is an argument of study or Study.write.
    from orlenda._native import _orlenda
    taken = set(inspect.signature(orlenda.study).parameters) | set(
        inspect.signature(orlenda.Study.write).parameters)
    assert set(_orlenda.argument_names().values()) <= taken
