"""A study's progress, shown where someone watches: a tqdm bar on a terminal or in Jupyter (as
a widget where ipywidgets is installed), a line redrawn in place on a terminal without tqdm,
and nothing where standard error goes to a file or a pipe."""

from __future__ import annotations

import sys
import time


def _in_jupyter():
    shell = sys.modules.get("IPython")
    if shell is None:
        return False
    running = shell.get_ipython()
    return running is not None and hasattr(running, "kernel")


def _on_terminal():
    try:
        return sys.stderr is not None and sys.stderr.isatty()
    except (AttributeError, ValueError):
        return False


def _tqdm(in_jupyter):
    try:
        if in_jupyter:
            try:
                import ipywidgets  # noqa: F401
                from tqdm.auto import tqdm
                return tqdm
            except ImportError:
                pass
        from tqdm import tqdm
        return tqdm
    except ImportError:
        return None


class Shown:
    """Progress of `runs` runs in each of `sizes` sizes, as the compiled part reports it:
    called with (size, runs done in that size, fraction of that size done)."""

    def __init__(self, runs, sizes, in_jupyter):
        self.runs, self.sizes = runs, sizes
        self.bar = None
        self.shown_at = 0.0
        tqdm = _tqdm(in_jupyter)
        if tqdm is not None:
            self.bar = tqdm(total=runs * sizes, unit="run", desc="orlenda study")

    def __call__(self, size, runs_done, done):
        if self.bar is not None:
            self.bar.n = size * self.runs + runs_done
            if self.sizes > 1:
                self.bar.set_description(f"size {size + 1} of {self.sizes}", refresh=False)
            self.bar.refresh()
            return
        now = time.monotonic()
        if now - self.shown_at >= 0.2 or done >= 1.0:
            self.shown_at = now
            where = f"size {size + 1} of {self.sizes}: " if self.sizes > 1 else ""
            sys.stderr.write(f"\r{where}{runs_done} of {self.runs} runs, {done:.0%}   ")
            sys.stderr.flush()

    def close(self):
        if self.bar is not None:
            self.bar.close()
        elif self.shown_at:
            sys.stderr.write("\n")
            sys.stderr.flush()


class _Told:
    """Progress handed to a function of the caller's: f(runs done, runs in all), over every
    size, each time a run is done."""

    def __init__(self, tell, runs, sizes):
        self.tell, self.runs, self.sizes = tell, runs, sizes
        self.last = None

    def __call__(self, size, runs_done, _done):
        now = size * self.runs + runs_done
        if now != self.last:
            self.last = now
            self.tell(now, self.runs * self.sizes)

    def close(self):
        pass


def progress_for(progress, runs, sizes):
    """What study() calls with its progress, or None: for True a bar or a line where someone
    watches, for a function that function, for False (or None) nothing."""
    if progress is None:
        return None
    if callable(progress):
        return _Told(progress, runs, sizes)
    if not isinstance(progress, bool):
        raise TypeError("progress: True, False or a function f(runs_done, runs) is wanted, "
                        f"not {type(progress).__name__}")
    if not progress:
        return None
    in_jupyter = _in_jupyter()
    return Shown(runs, sizes, in_jupyter) if in_jupyter or _on_terminal() else None


def tell_runs_done(shown, made, runs, sizes):
    """Tells `shown` (progress_for's, or None) that `made` of a study's `runs` are done in each
    of its `sizes` sizes (a study made in pieces or parts, each over every size)."""
    if shown is not None:
        total = made * sizes
        shown(total // runs, total % runs, made / runs)
