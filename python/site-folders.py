"""Prints, for the interpreter that runs it, where it looks for packages under an install
prefix: its own prefix (Debian's /usr), then the folders relative to a prefix for its own prefix,
for /usr/local and for any other prefix; separated by ';' for CMake."""

import os
import sys
import sysconfig


def under(scheme, base, prefix=None):
    path = sysconfig.get_path("platlib", scheme, {"base": base, "platbase": base})
    return os.path.relpath(path, prefix or base)


schemes = sysconfig.get_scheme_names()
other = under("posix_prefix", "/prefix")
system = under("deb_system", sys.base_prefix) if "deb_system" in schemes else other
local = under("posix_local", "/usr", "/usr/local") if "posix_local" in schemes else other
print(";".join([sys.base_prefix, system, local, other]))
