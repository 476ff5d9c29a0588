"""The Orlenda lattice model and its studies, exactly, from Python.

A 135 x 135 torus (or any size) of 80-bit extended reals: each step every cell becomes a random
+1 or -1 plus one fifth of the sum of itself and its four neighbours, and turns white for good
once its magnitude passes a threshold. ``Lattice`` steps one lattice by hand and shows its
states as numpy ``longdouble`` arrays (the same 80-bit reals); ``study`` makes many runs on
every core and gives exact statistics over them as pandas DataFrames, the same as
``orlenda-experiment`` writes; ``load`` and ``merge`` read its totals files; an observer (``study(observe=f)``) measures every run as it
goes, and ``clusters`` and ``correlation`` measure a lattice on its torus; ``wrap_crossings``
and ``plot_wrap_curves`` give the finite-size scaling of a study's wrap transition. ``exact_mean``,
``exact_sum`` and ``to_float64`` keep the exact tables exact where pandas' own arithmetic would
round them.

    >>> import orlenda
    >>> study = orlenda.study(runs=20, steps=50, seed=1, progress=False)
    >>> study.statistics[["step", "runs", "max_mean"]].head(3)
       step  runs  max_mean
    0     1    20    2.0000
    1     2    20    2.8520
    2     3    20    3.1648

Errors: TypeError and ValueError name the argument at fault; ``OutputError`` (an OSError)
names a file that cannot be written and why.
"""

from ._native import _orlenda
from ._exact import exact_mean, exact_sum, to_float64
from ._lattice import Lattice
from ._measures import clusters, correlation
from ._merging import from_bytes, load, merge
from ._make import study
from ._scaling import plot_wrap_curves, wrap_crossings
from ._study import OutputError, Study

# Shown as the package's own (help(), repr), wherever in it they are written.
for _name in ("Lattice", "Study", "study", "load", "merge", "OutputError", "clusters",
              "correlation", "exact_mean", "exact_sum", "to_float64", "from_bytes",
              "wrap_crossings", "plot_wrap_curves"):
    globals()[_name].__module__ = __name__
del _name

__version__ = _orlenda.version
version = __version__

__all__ = ["Lattice", "Study", "study", "load", "merge", "OutputError", "clusters",
           "correlation", "exact_mean", "exact_sum", "to_float64", "from_bytes",
           "wrap_crossings", "plot_wrap_curves", "__version__"]
