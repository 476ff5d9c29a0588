"""A lattice stepped by hand as a Python value: shared between threads, its steps checked before
they start, and its answers for each threshold and at a step of all zeros."""

import hashlib
import re
import sys
import threading

import numpy as np
import pytest

import orlenda


def frame_digest(states):
    # The 80 bits of each value, without the padding that fills a longdouble's 16 bytes.
    return hashlib.sha256(states.view(np.uint8).reshape(-1, 16)[:, :10].tobytes()).digest()


def test_two_threads_stepping_one_lattice_end_where_the_steps_in_a_row_end():
    alone = orlenda.Lattice(48, 40, seed=8, thresholds=4)
    alone.step(1000)
    shared = orlenda.Lattice(48, 40, seed=8, thresholds=4)
    made = []
    threads = [threading.Thread(target=lambda: made.append(len(shared.step(500))))
               for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert made == [500, 500] and shared.step_count == 1000
    assert frame_digest(shared.states) == frame_digest(alone.states)
    assert frame_digest(shared.peaks) == frame_digest(alone.peaks)
    assert shared.white_counts.tolist() == alone.white_counts.tolist()


@pytest.fixture
def threads_take_turns_often():
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    yield
    sys.setswitchinterval(interval)


def test_reads_while_another_thread_steps_see_whole_steps(threads_take_turns_often):
    shape, seed = (200, 160), 31
    lattice = orlenda.Lattice(*shape, seed=seed)
    seen = []

    def step_while_read():
        while len(seen) < 40 and lattice.step_count < 20000:
            lattice.step()

    stepper = threading.Thread(target=step_while_read)
    stepper.start()
    while stepper.is_alive():
        seen.append(frame_digest(lattice.states))
    stepper.join()

    frames = set()
    reference = orlenda.Lattice(*shape, seed=seed)
    frames.add(frame_digest(reference.states))
    for _ in range(lattice.step_count):
        reference.step()
        frames.add(frame_digest(reference.states))
    assert len(seen) >= 40
    assert all(digest in frames for digest in seen)


@pytest.mark.parametrize("kernel, n, error, message", [
    *[(kernel, 2 ** 29, ValueError,
       f"^n: '536870912' steps would take the lattice past step 536870911, the last the {kernel}")
      for kernel in ("avx512", "avx2")],
    ("x87", 2 ** 40, ValueError,
     "^n: '1099511627776' steps need .* MiB for their largest magnitudes, more than the .* MiB"),
    ("x87", 2 ** 64, ValueError, "^n: '18446744073709551616' is more than 2\\*\\*64 - 1 steps"),
    ("x87", -1, ValueError, "^n: '-1' is not a whole number of at least 0"),
    ("x87", 1.5, TypeError, "^n: a whole number is wanted, not float"),
])
def test_a_step_it_cannot_finish_is_refused_before_it_starts(kernel, n, error, message,
                                                             monkeypatch):
    monkeypatch.setenv("ORLENDA_KERNEL", kernel)
    lattice = orlenda.Lattice(2, 1, seed=3)
    if lattice.kernel != kernel:
        pytest.skip(f"no {kernel} kernel here")
    lattice.step(7)
    before = lattice.states
    with pytest.raises(error, match=message):
        lattice.step(n)
    assert lattice.step_count == 7 and frame_digest(lattice.states) == frame_digest(before)


def test_white_answers_for_the_threshold_asked():
    lattice = orlenda.Lattice(30, 20, seed=12, thresholds=[2.5, 3.5])
    lattice.step(200)
    peaks = lattice.peaks
    for threshold in (2.5, 3.5, 3.0, 10.0):
        assert np.array_equal(lattice.white(threshold), peaks > np.longdouble(threshold))
    assert np.array_equal(lattice.white(), lattice.white(2.5))
    counts = lattice.white_counts
    assert counts.dtype == np.int64
    assert counts.tolist() == [int(lattice.white(2.5).sum()), int(lattice.white(3.5).sum())]
    assert lattice.states_float64.dtype == np.float64
    assert np.array_equal(lattice.states_float64, lattice.states.astype(np.float64))
    assert np.array_equal(lattice.peaks_float64, peaks.astype(np.float64))


def test_stepping_stops_at_a_step_whose_largest_magnitude_is_0():
    # One cell is its own four neighbours: each step adds +1 or -1 to it, from +1 or -1, so it
    # comes to 0 within a few steps for most seeds.
    for seed in range(20):
        one_by_one = orlenda.Lattice(1, 1, seed=seed)
        walk = [one_by_one.step()[0] for _ in range(40)]
        if 0 in walk:
            break
    zero = walk.index(0)
    lattice = orlenda.Lattice(1, 1, seed=seed)
    largest = lattice.step(40)
    assert largest.tolist() == walk[:zero + 1]
    assert lattice.step_count == zero + 1 and lattice.states[0, 0] == 0


SAVED_FIELDS = ("columns", "rows", "seed", "run", "thresholds", "steps", "generator", "states",
                "peaks", "any_step")


def restored(**changes):
    """A lattice taken up from a saved state (as pickle and copy take it up) with some of its
    fields changed."""
    lattice = orlenda.Lattice(4, 3, seed=5, thresholds=[2, 3])
    lattice.step(3)
    saved = dict(zip(SAVED_FIELDS, lattice.__getstate__()["saved"]))
    saved.update(changes)
    made = orlenda.Lattice.__new__(orlenda.Lattice)
    made.__setstate__({"saved": tuple(saved[field] for field in SAVED_FIELDS)})
    return made


# A saved state may come from anywhere: what a new lattice refuses, a saved one is refused with the
# same words (the constructor's arguments beside the saved fields).
@pytest.mark.parametrize("arguments", [
    dict(thresholds=[np.nan, np.nan, -1, -1, 2, 2]),
    dict(thresholds=[2, 2.0]),
    dict(thresholds=[]),
    dict(thresholds=list(range(1001))),
    dict(thresholds=["2"]),
    dict(columns=0),
    dict(rows=2 ** 28 + 1),
    dict(columns=2.5),
    dict(seed=-1),
    dict(seed=2 ** 64),
    dict(seed=None),
    dict(run=2 ** 28),
    dict(run=-1),
])
def test_a_saved_state_is_refused_what_the_constructor_refuses(arguments):
    constructor = dict(columns=4, rows=3, seed=5, thresholds=[2, 3], run=0)
    if arguments.get("seed", 0) is None:
        # A new lattice takes its seed from the clock; a saved one has its own.
        with pytest.raises(TypeError, match="^seed: a whole number is wanted, not NoneType"):
            restored(**arguments)
        return
    with pytest.raises((TypeError, ValueError)) as refused:
        orlenda.Lattice(**{**constructor, **arguments})
    with pytest.raises(refused.type, match="^" + re.escape(str(refused.value)) + "$"):
        restored(**arguments)


TINY = np.ldexp(np.longdouble(1) + np.ldexp(np.longdouble(1), -60), -1020)


# What only a saved state holds: its counts, its flag, its states and peaks.
@pytest.mark.parametrize("changes, error, message", [
    (dict(any_step=2), TypeError, "^any_step: True or False is wanted, not 2"),
    (dict(steps=-1), ValueError, "^steps: '-1' is not a whole number from 0 to 2\\*\\*64 - 1"),
    (dict(generator=2 ** 64), ValueError, "^generator: '18446744073709551616' is not"),
    (dict(generator=1.0), TypeError, "^generator: a whole number is wanted, not float"),
    (dict(states=np.full((3, 4), "1.5")), TypeError, "^states: an array of real numbers is wanted"),
    (dict(states=np.full((3, 4), 1 + 2j)), TypeError, "^states: an array of real numbers"),
    (dict(states=np.zeros((4, 3))), ValueError, r"^states: an array of shape \(3, 4\)"),
    (dict(states=np.full((3, 4), np.nan)), ValueError, "^states: every state must be a finite"),
    # Its pair of doubles would lose the last bits: 2**-1080 is below the smallest double.
    (dict(states=np.full((3, 4), TINY)), ValueError,
     "^states: a state of .* is beyond what a lattice holds exactly"),
    (dict(peaks=np.full((3, 4), -1.5)), ValueError, "^peaks: a peak of -1.5 is no magnitude"),
    (dict(peaks=np.full((3, 4), TINY)), ValueError, "^peaks: a peak of .* is no magnitude"),
    (dict(peaks=np.full((3, 4), np.inf)), ValueError, "^peaks: every peak must be a finite"),
    (dict(peaks=[[1, 2]]), ValueError, r"^peaks: an array of shape \(3, 4\)"),
])
def test_a_saved_state_is_checked_as_states_set_by_hand_are(changes, error, message):
    with pytest.raises(error, match=message):
        restored(**changes)


def test_a_saved_state_as_made_is_taken_up():
    made = restored()
    assert made.step_count == 3 and made.thresholds == [2.0, 3.0]
    assert restored(any_step=np.bool_(True)).step_count == 3


def test_states_set_by_hand_are_real_numbers():
    lattice = orlenda.Lattice(4, 3, seed=5)
    for values, error in [(np.full((3, 4), "1"), TypeError), ([["a"] * 4] * 3, TypeError),
                          (np.full((3, 4), 1j), TypeError), (np.full((3, 4), True), TypeError)]:
        with pytest.raises(error, match="^states: an array of real numbers"):
            lattice.states = values
    lattice.states = [[1, 2, 3, 4]] * 3
    assert lattice.states.dtype == np.longdouble and lattice.states[2, 3] == 4


def test_a_picture_too_large_to_make_is_refused():
    lattice = orlenda.Lattice(4, 3, seed=5)
    with pytest.raises(ValueError, match="^scale: a picture of 400000 x 300000 pixels"):
        lattice._lattice.picture(100000)
    assert lattice._lattice.picture(2).startswith(b"\x89PNG")
