"""orlenda.study: many runs of the model on every core, here, on an executor's workers, or in
parts kept in a checkpoint, made into a Study."""

from . import _checkpoint, _pieces, _plan, _run
from ._merging import load


def study(runs=100, steps=999, thresholds=4.5, sizes=(135, 135), seed=None, threads=None,
          first_run=0, progress=True, runs_table=False, observe=None, every=1, executor=None,
          pieces=None, checkpoint=None, resume=None, passage_fractions=None, clusters=False,
          cluster_size_fractions=None):
    """Makes many runs of the model on every core and returns their exact statistics.

    The same runs, to the bit, and the same tables as ``orlenda-experiment`` with the same
    arguments (the command line's option is named after each). The GIL is released while the
    runs go on; Ctrl-C stops every thread within a fraction of a second with
    KeyboardInterrupt.

    Parameters
    ----------
    runs : int, default 100
        How many runs, from 1 to 2**28 (``--runs``).
    steps : int, default 999
        Steps per run at most (``--steps``); a run ends earlier at a step whose largest
        magnitude is 0.
    thresholds : float, list of float or str, default 4.5
        The magnitudes past which a cell turns white, all counted in the same runs: a number,
        a list of numbers, or a text as the command line takes it, ``'4.5,5'`` or the range
        ``'2:6:0.5'`` (``--threshold``).
    sizes : tuple, int, list or str, default (135, 135)
        The lattice's ``(columns, rows)``, or ``n`` for an n x n lattice, or for a sweep a list
        of sizes (each a pair or n), or a text such as ``'64x64,135x135'`` (``--size``). A list
        of two whole numbers, ``[64, 128]``, is refused, as it may mean either ``(64, 128)`` or
        ``[(64, 64), (128, 128)]`` (except ``[n, n]``, which is ``(n, n)``).
    seed : int, numpy.random.SeedSequence, numpy.random.Generator or None
        The seed of the set of runs, 0 to 2**64 - 1 (``--seed``); by default from the clock
        (``Study.seed`` tells which). A SeedSequence gives its first 64-bit word, a Generator
        one draw.
    threads : int or None
        Threads to run on (``--threads``); by default one per core.
    first_run : int, default 0
        The number of the first run: runs ``first_run`` to ``first_run + runs - 1`` of the
        study, each seeded as in the whole study (``--first-run``), so that pieces merge.
    progress : bool, None or callable, default True
        True shows progress where someone watches (a tqdm bar on a terminal or in Jupyter,
        nothing where standard error is a file or a pipe); False or None shows none; a function
        ``f(runs_done, runs)`` is called as runs end. What it raises stops the study and comes
        through.
    runs_table : bool, default False
        True keeps every run's rows too (``Study.runs``; memory grows with runs x steps x
        thresholds).
    observe : callable or None
        A function ``f(view)`` called for every run at its setup (step 0) and after every
        ``every`` steps, with a read-only view of that run's lattice: ``run``, ``step``,
        ``columns``, ``rows``, ``thresholds``, ``states`` (longdouble), ``states_float64``,
        ``peaks``, ``white(threshold)`` and ``white_counts`` (the view is valid only during the
        call). ``f`` returns a number (int, float, bool, Fraction, Decimal, a 0-d array), a dict
        of them keyed by column names (not ``width``, ``height``, ``run`` or ``step``), a 1-D
        numpy array of one length at every look (a column per element, ``key_0``, ``key_1``,
        ...), or None for no row at that look. ``Study.observations`` gathers them, each column
        typed from all its values, the same however the study is split, merged or resumed.
        ``f`` runs on the runs' threads with the GIL, one call at a time (never two at once),
        so it may keep state of its own without a lock. What ``f`` raises stops the study and
        comes through. Merges and resumes refuse studies observed otherwise.
    every : int, default 1
        The steps between two looks of ``observe``, at least 1 (only with ``observe``).
    executor : object or None
        Where to make the runs instead of here: anything with ``submit`` returning futures (a
        ``concurrent.futures`` executor, ``dask.distributed.Client``,
        ``mpi4py.futures.MPIPoolExecutor``). The runs are split into ``pieces`` by first run,
        each a study of its own on a worker (a Dask worker's own threads unless ``threads`` is
        given), each checked against what was asked and added up as they come back: the same
        Study, to its bytes, tables and observations, as one process makes. ``observe`` travels
        as the executor sends functions (Dask takes lambdas; process pools only a module's
        functions). Ctrl-C cancels the pieces not yet done; a piece that fails raises its own
        error with the piece named.
    pieces : int or None
        How many pieces for the executor, 1 to ``runs`` (by default as many as runs, at most
        16).
    checkpoint : str, os.PathLike or None
        A totals file of every run finished so far, rewritten whole as the study goes: the runs
        are made in parts of at most a sixteenth of them, so an interrupt loses at most the part
        going on. An observed study's checkpoint keeps its observations. ``resume`` and
        ``orlenda-experiment --resume`` go on from it.
    resume : str, os.PathLike or None
        A checkpoint of the same study (this one's, or ``orlenda-experiment``'s
        ``--checkpoint`` or ``--totals-out``) to go on from: only the runs it lacks are made,
        and the result is the uninterrupted study's, to its bytes. The seed is the checkpoint's
        unless given; a checkpoint observed otherwise is refused.
    passage_fractions : float, list of float, str or None
        Fractions of the cells (each above 0, at most 1) whose first-passage times
        ``Study.passage`` adds as events ``white_P``: the step at which that fraction of the
        cells was first white (``--passage-fractions``; a text such as ``"0.1:0.9:0.1"`` for a
        range). Each counts as its shortest decimal: 0.1 of 400 cells is 40.
    clusters : bool, default False
        Follows the white cells' clusters (``--clusters``). The statistics gain, per step,
        ``cluster_mean`` and ``cluster_sd`` (the largest white cluster as a fraction of the
        cells), ``cluster_count_mean`` and ``cluster_count_sd`` (how many clusters),
        ``wrapping_cluster_mean`` and ``wrapping_cluster_sd`` (the cells of the clusters that
        wrap the torus, as a fraction of the cells), ``susceptibility_mean`` and
        ``susceptibility_sd`` (the squared sizes of all clusters but the largest, summed, over
        the cells), ``mean_cluster_size`` (that sum over their cells, both summed over the
        runs), and the fraction of the runs wrapped by each step with its standard error
        (``wrap_p``, ``wrap_se``, ``wrap_rows_p``, ``wrap_rows_se``, ``wrap_columns_p``,
        ``wrap_columns_se``, ``wrap_both_p``, ``wrap_both_se``). The runs table gains
        ``largest_cluster``, ``wrapped_rows``, ``wrapped_columns``, ``cluster_count``,
        ``wrapping_cells`` and ``squares_beside_largest``; the passage table the events
        ``wrap``, ``wrap_rows``, ``wrap_columns`` and ``wrap_both``, with the white fraction
        after the step before and after the wrap step (``fraction_before_mean`` …
        ``fraction_at_q95``); and ``Study.wrapped_by`` and ``Study.wrap_counts`` are there.
        Takes 4 bytes a cell and threshold and 16 a cell for each thread's lattice, and 4 bytes
        a cell below 2**15 cells and 6 above for each thread that follows the clusters.
    cluster_size_fractions : float, list of float, str or None
        With ``clusters=True``: fractions of the cells at which each run's white clusters are
        counted by size, at the first step with at least that fraction white
        (``--cluster-size-fractions``), for ``Study.cluster_sizes``.

    Returns
    -------
    Study
        The runs' statistics, passage times and, where asked, runs table and observations.

    Raises
    ------
    ValueError
        A value out of range, in the command line's words, naming the argument.
    TypeError
        An argument of the wrong type, naming it.
    OutputError
        A checkpoint that cannot be written.

    See Also
    --------
    load, merge : studies from totals files and pieces.
    Lattice : one run stepped by hand.

    Examples
    --------
    >>> import orlenda
    >>> s = orlenda.study(runs=4, steps=20, thresholds=[1.5, 2.5], sizes=16, seed=7,
    ...                   progress=False)
    >>> s.statistics.columns[:5].tolist()
    ['width', 'height', 'threshold', 'step', 'runs']
    >>> int(s.statistics.runs.iloc[0])
    4

    An observer of one's own, every 10 steps:

    >>> def white_share(view):
    ...     return float(view.white(1.5).mean())
    >>> s = orlenda.study(runs=2, steps=20, thresholds=1.5, sizes=16, seed=7,
    ...                   observe=white_share, every=10, progress=False)
    >>> s.observations.columns.tolist()
    ['width', 'height', 'run', 'step', 'value']
    >>> len(s.observations)
    6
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
                      runs_table, passage_fractions, clusters, cluster_size_fractions)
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
