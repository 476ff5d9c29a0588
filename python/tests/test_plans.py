"""A study's plan kept through pieces, merges and checkpoints: observation columns of the same
types and values however the runs were split, observations refused where they were made
otherwise, executors' results checked against what was asked, and the smaller traps refused by
name or answered rightly."""

import concurrent.futures
import dataclasses
import decimal
import fractions

import numpy as np
import pandas as pd
import pytest

import orlenda

SMALL = dict(runs=6, steps=8, seed=5, sizes=8, progress=False)
OBSERVED = dict(SMALL, every=4)


def late_big(view):
    """A whole number past float64's exact range, seen only from run 3 on."""
    return {"a": 2 ** 53 + 1} if view.run >= 3 else None


def late_bool(view):
    return {"b": True} if view.run >= 3 else None


def big_first(view):
    """A whole number past int64 in run 0 only, small ones after."""
    return {"x": 2 ** 64 if view.run == 0 else 1}


def int_then_float(view):
    return {"y": 3 if view.run < 3 else 0.5}


def sometimes_exact(view):
    return {"f": fractions.Fraction(view.run, 3)} if view.run % 2 else {"g": view.step}


class Here:
    """An executor that runs each piece at once, here, first letting `tamper` change its plan or
    its result."""

    def __init__(self, plan=lambda plan: plan, result=None):
        self.plan, self.result = plan, result

    def submit(self, function, plan):
        future = concurrent.futures.Future()
        made = function(self.plan(plan))
        future.set_result(made if self.result is None else self.result(made))
        return future


@pytest.mark.parametrize("observe, dtypes", [
    (late_big, ["int64"]), (late_bool, ["bool"]), (big_first, ["object"]),
    (int_then_float, ["float64"]), (sometimes_exact, ["Int64", "object"])])
def test_observation_columns_keep_their_types_and_values_however_the_study_is_split(
        observe, dtypes, tmp_path):
    whole = orlenda.study(observe=observe, **OBSERVED)
    assert [str(dtype) for dtype in whole.observations.dtypes[4:]] == dtypes
    halves = [orlenda.study(observe=observe, **{**OBSERVED, "runs": 3, "first_run": first})
              for first in (0, 3)]
    with concurrent.futures.ProcessPoolExecutor(2) as pool:
        made = {"pool": orlenda.study(observe=observe, executor=pool, pieces=2, **OBSERVED),
                "pieces of one run": orlenda.study(observe=observe, executor=Here(), pieces=6,
                                                   **OBSERVED),
                "merge": orlenda.merge(halves[::-1]),
                "checkpoint": orlenda.study(observe=observe, checkpoint=tmp_path / "c.bin",
                                            **OBSERVED),
                "file": orlenda.load(tmp_path / "c.bin")}
    for how, study in made.items():
        pd.testing.assert_frame_equal(study.observations, whole.observations, obj=how)
        assert study.to_bytes() == whole.to_bytes(), how


def test_ints_with_a_value_missing_stay_whole():
    seen = orlenda.study(observe=lambda view: {"n": 2 ** 62 + 1} if view.step else {"m": 1.5},
                         **OBSERVED).observations
    assert str(seen.n.dtype) == "Int64" and seen.n.isna().sum() == 6
    assert seen.n.dropna().iloc[0] == 2 ** 62 + 1 and seen.m.dtype == np.float64


def test_resume_and_merge_refuse_studies_observed_otherwise(tmp_path):
    kept = tmp_path / "every5.bin"
    orlenda.study(observe=late_big, checkpoint=kept, **{**OBSERVED, "every": 5})
    orlenda.study(checkpoint=tmp_path / "plain.bin", **SMALL)
    refused = [
        (dict(observe=late_big, every=10, resume=kept), "every5.bin' holds observations of "
         "late_big every 5 steps \\(a\\); observations of late_big every 10 steps asked"),
        (dict(observe=late_bool, every=5, resume=kept), "holds observations of late_big every "
         "5 steps \\(a\\); observations of late_bool every 5 steps asked"),
        (dict(every=1, resume=kept), "holds observations of late_big every 5 steps \\(a\\); "
         "no observations asked"),
        (dict(observe=late_big, every=5, resume=tmp_path / "plain.bin"), "plain.bin' holds no "
         "observations; observations of late_big every 5 steps asked"),
    ]
    for arguments, message in refused:
        with pytest.raises(ValueError, match="^resume: '.*" + message):
            orlenda.study(**{**OBSERVED, **arguments})
    # Two lambdas have no name: their keys tell them apart where they share none.
    ones = [orlenda.study(observe=lambda view, key=key: {key: 1}, **{**OBSERVED, "runs": 3,
                                                                     "first_run": first})
            for key, first in (("p", 0), ("q", 3))]
    with pytest.raises(ValueError, match="^paths: study 2 holds observations of an observer "
                                         "every 4 steps \\(q\\); .* \\(p\\) in study 1"):
        orlenda.merge(ones)


def test_nan_thresholds_resume_as_the_command_line_compares_them(tmp_path):
    options = {**SMALL, "thresholds": [float("nan"), 4.5]}
    orlenda.study(checkpoint=tmp_path / "nan.bin", **{**options, "runs": 3})
    resumed = orlenda.study(resume=tmp_path / "nan.bin", **options)
    assert resumed.to_bytes() == orlenda.study(**options).to_bytes()


def fewer_runs(plan):
    return plan.part(plan.first_run, plan.runs - 1)


def other_steps(plan):
    options = dict(plan.options)
    options["steps"] = "19"
    return dataclasses.replace(plan, options=tuple(options.items()))


@pytest.mark.parametrize("executor, error, message", [
    (Here(plan=fewer_runs), ValueError, "piece 1 of 2 \\(runs 0 to 2\\) holds runs 0-1 of 8 x 8, "
                                        "not 0-2 as asked"),
    (Here(plan=other_steps), ValueError, "piece 1 of 2 \\(runs 0 to 2\\) is of 19 steps, not 8"),
    (Here(plan=lambda plan: dataclasses.replace(plan, observe=None)), ValueError,
     "holds no observations, not an observer every 4 steps as asked"),
    (Here(plan=lambda plan: dataclasses.replace(plan, every=2)), ValueError,
     "holds observations of an observer every 2 steps, not an observer every 4 steps"),
    (Here(result=lambda made: None), TypeError, "piece 1 of 2 \\(runs 0 to 2\\) came back as "
                                                "NoneType, not as a Study"),
    (Here(result=lambda made: 42), TypeError, "came back as int, not as a Study"),
    (type("Nothing", (), {"submit": lambda self, *arguments: None})(), TypeError,
     "submit\\(\\) gave NoneType for piece 1 of 2 \\(runs 0 to 2\\), not a future"),
])
def test_what_an_executor_hands_back_is_checked_against_what_was_asked(executor, error, message):
    with pytest.raises(error, match="^executor: (piece 1 of 2 \\(runs 0 to 2\\) )?" + message):
        orlenda.study(observe=lambda view: view.step, executor=executor, pieces=2, **OBSERVED)


@pytest.mark.parametrize("call, answer", [
    (lambda: orlenda.study(runs_table="no", **SMALL),
     (TypeError, "^runs_table: True or False is wanted, not str")),
    (lambda: orlenda.study(checkpoint="", **SMALL), (ValueError, "^checkpoint: the file name is "
                                                                 "empty")),
    (lambda: orlenda.study(thresholds=2 ** 1030, **SMALL),
     (ValueError, "^thresholds: '1150523.*' is too large for a double")),
    (lambda: orlenda.study(thresholds=2 ** 100, **SMALL).thresholds, [2.0 ** 100]),
    (lambda: orlenda.study(observe=lambda view: {"": 1}, **OBSERVED),
     (ValueError, "^observe: the observer returned the key ''")),
    (lambda: orlenda.study(observe=lambda view: {"a": pd.NA, "b": 1}, **OBSERVED).observations.a
     .isna().all(), True),
    (lambda: orlenda.to_float64([float("inf"), decimal.Decimal("-Infinity")]).tolist(),
     [float("inf"), float("-inf")]),
    (lambda: orlenda.exact_sum([float("inf"), 1]), decimal.Decimal("Infinity")),
    (lambda: orlenda.exact_mean([float("inf"), float("-inf")]).is_nan(), True),
    (lambda: orlenda.exact_sum([decimal.Decimal("1e-5000")]),
     (ValueError, "^values: Decimal\\('1E-5000'\\) is below the range of 80-bit reals")),
    (lambda: orlenda.exact_sum([decimal.Decimal("1e5000")]),
     (ValueError, "^values: Decimal\\('1E\\+5000'\\) is past the range of 80-bit reals")),
    (lambda: orlenda.exact_sum([decimal.Decimal("3.7e-4951")]) > 0, True),
    (lambda: orlenda.exact_sum({1: 2}), (TypeError, "^values: numbers in order .* not dict")),
    (lambda: orlenda.exact_sum([1, pd.NA, None]), fractions.Fraction(1)),
    (lambda: orlenda.exact_mean(pd.DataFrame({"a": [1, 2], "b": [0.5, None]})).tolist(),
     [fractions.Fraction(3, 2), fractions.Fraction(1, 2)]),
    (lambda: orlenda.correlation(np.ones((4, 6)), 3),
     (ValueError, "^max_distance: '3' is not a whole number from 0 to 2")),
])
def test_the_smaller_traps_give_the_right_answer_or_a_refusal_by_name(call, answer):
    if isinstance(answer, tuple) and isinstance(answer[0], type):
        with _no_warning():
            with pytest.raises(answer[0], match=answer[1]):
                call()
        return
    with _no_warning():
        assert call() == answer


class _no_warning:
    """Fails where the call warns (numpy's or pandas' warnings leaking through)."""

    def __enter__(self):
        import warnings
        self.caught = warnings.catch_warnings(record=True)
        self.seen = self.caught.__enter__()
        warnings.simplefilter("always")

    def __exit__(self, *failure):
        self.caught.__exit__(*failure)
        assert not self.seen, [str(warning.message) for warning in self.seen]


def test_observations_of_other_sizes_or_without_their_own_columns_are_refused():
    from orlenda import _observed

    whole = orlenda.study(observe=late_big, **OBSERVED)
    for change in (lambda table: table.assign(width=9),
                   lambda table: table.rename(columns={"run": "runs"})):
        piece = _observed.encode(change(whole.observations), whole.run_ranges, whole._looks)
        resealed = whole._totals.with_observations([piece]).bytes()
        with pytest.raises(ValueError, match="^observations: "):
            orlenda.from_bytes(resealed)
