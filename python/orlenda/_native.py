"""The compiled part, loaded with a word on the interpreter it was built for when it cannot be."""

import sys

from . import _built_for

try:
    import numpy  # noqa: F401

    from . import _orlenda
except ImportError as failure:
    raise ImportError(
        f"orlenda was built for {_built_for.INTERPRETER} (Python {_built_for.VERSION}), with "
        f"numpy; this is {sys.executable} (Python {sys.version_info[0]}."
        f"{sys.version_info[1]}), where it cannot be loaded ({failure}). Start it with "
        f"{_built_for.INTERPRETER}, or build it for this interpreter: "
        "python -m pip install --no-build-isolation . in the source tree") from failure
