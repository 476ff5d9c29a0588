"""orlenda.study: many runs of the model on every core, here, on an executor's workers, or in
parts kept in a checkpoint, made into a Study."""

from . import _checkpoint, _pieces, _plan, _run
from ._merging import load


def study(runs=100, steps=999, thresholds=4.5, sizes=(135, 135), seed=None, threads=None,
          first_run=0, progress=True, runs_table=False, observe=None, every=1, executor=None,
          pieces=None, checkpoint=None, resume=None, passage_fractions=None, clusters=False):
    """Makes many runs of the model on every core and returns their exact statistics.

    The same runs, to the bit, and the same tables as ``orlenda-experiment`` with the same
    arguments. The GIL is released while the runs go on; Ctrl-C stops every thread within a
    fraction of a second with KeyboardInterrupt.

    Arguments:
        runs: how many runs, from 1 to 2**28 (--runs).
        steps: steps per run at most (--steps); a run ends earlier at a step whose largest
            magnitude is 0.
        thresholds: the magnitudes past which a cell turns white, all counted in the same
            runs: a number, a list of numbers, or a text as the command line takes it,
            '4.5,5' or the range '2:6:0.5' (--threshold).
        sizes: the lattice's (columns, rows) as a tuple, or n for an n x n lattice, or for a
            sweep a list of sizes (each a (columns, rows) pair or n), or a text such as
            '64x64,135x135' (--size). A list of two whole numbers, [64, 128], is refused, as it
            may mean either (64, 128) or [(64, 64), (128, 128)] (except [n, n]: (n, n)).
        seed: the seed of the set of runs, 0 to 2**64 - 1; by default from the clock (the
            Study's ``seed`` tells which).
        threads: threads to run on; by default one per core.
        first_run: the number of the first run: runs first_run to first_run + runs - 1 of
            the study, each seeded as in the whole study (--first-run), so that studies made
            in pieces merge.
        progress: True shows progress where someone watches (a tqdm bar on a terminal or in
            Jupyter, nothing where standard error is a file or a pipe); False or None shows none; a
            function f(runs_done, runs) is called as runs end (runs counted over every size).
            An exception it raises stops the study and comes through to the caller.
        runs_table: True keeps every run's rows too (``Study.runs``; memory grows with runs x steps
            x thresholds).
        observe: a function f(view) called for every run at its setup (step 0) and after
            every ``every`` steps it makes, with a read-only view of that run's lattice:
            ``run``, ``step``, ``columns``, ``rows``, ``thresholds``, ``states`` (longdouble),
            ``peaks``, ``white(threshold)`` and ``white_counts``, each read as an array of its
            own (the view itself is valid only during the call). f returns a number, a dict of
            numbers keyed by column names (texts; not width, height, run or step, the table's
            own), or None for no row at that look; a number is an int, float or bool (Python's
            or numpy's), a Fraction, a Decimal or a 0-d array, and None as a dict's value is a
            missing one. A 1-D numpy array (alone, or as a dict's value) of the same length at
            every look gives a column per element, its key with _0, _1, ... after it
            (``value_0``, ... alone); a longdouble array's values stay exact.
            ``Study.observations`` gathers them, each column typed from all its values (see
            there), the same however the study is split into pieces, merged or resumed. The runs step in C++ on every
            core; f runs on the runs' threads with the GIL, one call at a time: never two at
            once, even where f lets go of the GIL (sleeps, I/O, numpy), so f may keep state
            of its own without a lock. An exception in f (or a return value refused) stops the
            study and comes through to the caller. The study keeps f's name (none for a
            lambda) and ``every`` with its observations: merges and resumes refuse studies
            observed otherwise.
        every: the steps between two looks of ``observe``, at least 1 (only with ``observe``).
        executor: where to make the runs instead of here: anything with ``submit`` returning
            futures (a ``concurrent.futures`` executor, ``dask.distributed.Client``,
            ``mpi4py.futures.MPIPoolExecutor``). The runs are split into ``pieces`` pieces by
            first run, each a study of its own on a worker (``threads`` there; by default a Dask
            worker's own threads, elsewhere the machine's cores), each checked against what was
            asked (its runs, steps, sizes, thresholds, seed and observations), and added up as they come back: the same Study, to its bytes, tables and
            observations, as one process makes. ``observe`` goes to the workers as the
            executor sends functions (Dask with cloudpickle takes lambdas; process pools only
            functions of a module, and say so). Progress counts the pieces' runs as pieces
            finish; Ctrl-C cancels the pieces not yet done; a piece that fails raises its error
            with the piece named. A lost worker's piece: Dask runs it again; a
            ``ProcessPoolExecutor`` raises ``BrokenProcessPool`` for the piece.
        pieces: how many pieces for the executor, 1 to ``runs`` (by default as many as runs, at
            most 16).
        checkpoint: a totals file (a regular file, or a new name) of every run finished so far,
            rewritten whole as the study goes: the runs are made in parts of at most a
            sixteenth of them, the file written after each, so an interrupt (KeyboardInterrupt,
            with a note naming the file) or a crash loses at most the part going on. An
            observed study's checkpoint keeps its observations. ``orlenda-experiment
            --resume`` and ``resume`` go on from it.
        passage_fractions: fractions of the cells (each above 0, at most 1; a number, a list
            or a text '0.1,0.5') whose first-passage times ``Study.passage`` adds as events
            ``white_P``: the step at which that fraction of the cells was first white, per size
            and threshold (--passage-fractions).
        clusters: True follows the white cells' clusters in every run (--clusters): the
            statistics table gains ``cluster_mean`` and ``cluster_sd`` (the largest white
            cluster as a fraction of the cells), the runs table ``largest_cluster`` (its
            cells) and ``wrapped_rows``, ``wrapped_columns`` (whether white has wrapped the
            torus that way by the step), and the passage table the events ``wrap``, ``wrap_rows``, ``wrap_columns``
            and ``wrap_both``: the step at which a white cluster first wrapped the torus (either
            way, along the rows, along the columns, both ways). 12 bytes a cell and threshold,
            and 16 a cell, for each thread's lattice.
        resume: a checkpoint (this one's, or orlenda-experiment's --checkpoint or
            --totals-out) of the same study to go on from: only the runs it lacks are made, and
            the result is the uninterrupted study's, to its bytes (and its observations, where
            the checkpoint has them). The seed is the checkpoint's unless given. A checkpoint
            observed otherwise (another observer or ``every``, or observed where this call
            is not, or the other way round) is refused.

    Raises ValueError for a value out of range, with the command line's wording, and
    TypeError for an argument of the wrong type, each naming the argument.
    """
    if checkpoint is not None:
        checkpoint = _plan.file_name("checkpoint", checkpoint)
    resumed = None
    if resume is not None:
        resume = _plan.file_name("resume", resume)
        resumed = load(resume)
        if seed is None:
            seed = resumed.seed  # the checkpoint's, unless another is given
    plan = _plan.make(runs, steps, thresholds, sizes, seed, threads, first_run, observe, every,
                      runs_table, passage_fractions, clusters)
    if checkpoint is not None or resume is not None:
        if executor is not None or runs_table:
            raise ValueError("checkpoint, resume: not with executor or runs_table (the rows of "
                             "runs made before an interrupt are not kept)")
        if resumed is not None:
            _checkpoint.check_resumed(resumed, resume, plan)
        return _checkpoint.study_kept(plan, progress, checkpoint, resumed)
    if executor is not None:
        return _pieces.study_in_pieces(executor, min(plan.runs, 16) if pieces is None else pieces,
                                       plan, progress)
    if pieces is not None:
        raise ValueError("pieces: the pieces of a study made by an executor, given without "
                         "executor")
    return _run.run(plan, progress)
