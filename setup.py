"""Builds the Python module orlenda's compiled part with the project's own CMake, for the
interpreter that runs this build, and puts it beside the package's Python files."""

import importlib.util
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent

# The interpreter that runs the build must have what the build needs; say so at once, with the
# command that works on Debian's packages, rather than fail deep inside setuptools or CMake.
_MISSING = [name for name in ("wheel", "numpy") if importlib.util.find_spec(name) is None]
if _MISSING and any(command.startswith(("dist_info", "bdist", "build", "install", "develop", "editable"))
                    for command in sys.argv[1:]):
    sys.exit(f"orlenda: {sys.executable} has no {' or '.join(_MISSING)}, which building the "
             "module needs. With Debian's packages (python3-dev python3-numpy python3-pandas "
             "pybind11-dev python3-venv python3-setuptools python3-wheel), build it with Debian's "
             "Python:\n  /usr/bin/python3 -m venv --system-site-packages V && "
             "V/bin/pip install --no-index --no-build-isolation .")


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(\s*\S+\s+VERSION\s+([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """The extension `orlenda._orlenda`, made by CMake's target of that name."""

    def build_extension(self, ext):
        tree = Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(ROOT), "-B", str(tree), "-DCMAKE_BUILD_TYPE=Release",
                     f"-DPython_EXECUTABLE={sys.executable}"]
        jobs = str(os.cpu_count() or 1)
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(tree), "--target", "_orlenda", "-j", jobs],
                       check=True)
        built = tree / "python" / "orlenda"
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(next(built.glob("_orlenda*.so")), target)
        shutil.copyfile(built / "_built_for.py", target.parent / "_built_for.py")


setup(
    version=project_version(),
    packages=["orlenda"],
    package_dir={"": "python"},
    package_data={"orlenda": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("orlenda._orlenda", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-pip"}},
)
