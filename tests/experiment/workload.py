"""How much work a test's studies make: all of it, or in the sanitizer build (whose programs run
several times slower) a share of it, set by CTest in ORLENDA_WORK_SHARE, so that the same paths
are taken in a fraction of the time. Only for work whose size the test does not check."""
import os

SHARE = int(os.environ.get("ORLENDA_WORK_SHARE", "1"))


def shared(count):
    """`count` (runs or steps) as this build makes it, as text for a command line."""
    return str(max(1, count // SHARE))
